#include "ComponentRunConverter.h"

#include "ConversionEvents.h"
#include "MainThread.h"

namespace tessera {

TComponentRunConverter::TComponentRunConverter(TCustomFFmpegVCL& Component) : FComponent(Component) {
    // The component's handlers hold the shared handler block, never this object.
    std::shared_ptr<THandlers> h = FHandlers;
    FComponent.OnProgress = [h](int AIndex, int AFrameNumber, int AFPS, int ACurrentDuration, float AQuality,
                                float ABitRate, int64_t ACurrentSize, int ATotalOutputDuration) {
        const TConversionEvent e = ProgressEvent(AIndex, AFrameNumber, AFPS, ACurrentDuration, AQuality, ABitRate, ACurrentSize, ATotalOutputDuration);
        h->Hand([h, e] {
            TProgressHandler handler;
            TEventSink sink;
            {
                std::lock_guard<std::mutex> lock(h->Lock);
                handler = h->Progress;
                sink = h->Sink;
            }
            if (sink) sink(e);
            if (handler) handler(e.Index, e.CurrentDuration, e.TotalOutputDuration);
        });
    };
    FComponent.OnTerminate = [h](int AIndex, bool AFinished, bool AException, const std::string& AMessage) {
        h->Hand([h, AIndex, AFinished, AException, AMessage] {
            TTerminateHandler handler;
            TEventSink sink;
            {
                std::lock_guard<std::mutex> lock(h->Lock);
                handler = h->Terminate;
                sink = h->Sink;
            }
            if (sink) {
                TConversionEvent e;
                e.Kind = TEventKind::ekEnd;
                e.Index = AIndex;
                e.Finished = AFinished;
                e.Exception = AException;
                e.Message = AMessage;
                sink(e);
            }
            if (handler) handler(AIndex, AFinished, AException, AMessage);
        });
    };
}

TComponentRunConverter::~TComponentRunConverter() {
    SetEvents(nullptr, nullptr);
    FComponent.OnProgress = nullptr;
    FComponent.OnTerminate = nullptr;
}

void TComponentRunConverter::SetEvents(TProgressHandler OnProgress, TTerminateHandler OnTerminate) {
    std::lock_guard<std::mutex> lock(FHandlers->Lock);
    FHandlers->Progress = std::move(OnProgress);
    FHandlers->Terminate = std::move(OnTerminate);
}

void TComponentRunConverter::SetEventSink(TEventSink Sink) {
    std::lock_guard<std::mutex> lock(FHandlers->Lock);
    FHandlers->Sink = std::move(Sink);
}

void TComponentRunConverter::SetDeliver(TDeliver Deliver) {
    std::lock_guard<std::mutex> lock(FHandlers->Lock);
    FHandlers->Deliver = std::move(Deliver);
}

void TComponentRunConverter::THandlers::Hand(const std::function<void()>& Call) {
    TDeliver deliver;
    {
        std::lock_guard<std::mutex> lock(Lock);
        deliver = Deliver;
    }
    if (deliver)
        deliver(Call);
    else
        CallInMainThread(Call);
}

}  // namespace tessera
