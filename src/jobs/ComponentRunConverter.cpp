#include "ComponentRunConverter.h"

#include "ConversionEvents.h"

namespace tessera {

TComponentRunConverter::TComponentRunConverter(TCustomFFmpegVCL& Component) : FComponent(Component) {
    // The component's handlers hold the relay, never this object.
    std::shared_ptr<TEventRelay> relay = FRelay;
    FComponent.OnProgress = [relay](int AIndex, int AFrameNumber, int AFPS, int ACurrentDuration, float AQuality,
                                    float ABitRate, int64_t ACurrentSize, int ATotalOutputDuration) {
        relay->Hand(ProgressEvent(AIndex, AFrameNumber, AFPS, ACurrentDuration, AQuality, ABitRate, ACurrentSize,
                                  ATotalOutputDuration));
    };
    FComponent.OnTerminate = [relay](int AIndex, bool AFinished, bool AException, const std::string& AMessage) {
        relay->Hand(EndEvent(AIndex, AFinished, AException, AMessage));
    };
}

TComponentRunConverter::~TComponentRunConverter() {
    SetEvents(nullptr, nullptr);
    FComponent.OnProgress = nullptr;
    FComponent.OnTerminate = nullptr;
}

void TComponentRunConverter::SetEvents(TProgressHandler OnProgress, TTerminateHandler OnTerminate) {
    FRelay->SetEvents(std::move(OnProgress), std::move(OnTerminate));
}

void TComponentRunConverter::SetEventSink(TEventSink Sink) { FRelay->SetSink(std::move(Sink)); }

}  // namespace tessera
