#include "ComponentRunConverter.h"

#include "MainThread.h"

namespace tessera {

TComponentRunConverter::TComponentRunConverter(TCustomFFmpegVCL& Component) : FComponent(Component) {
    // The component's handlers hold the shared handler block, never this object.
    std::shared_ptr<THandlers> h = FHandlers;
    FComponent.OnProgress = [h](int AIndex, int, int, int ACurrentDuration, float, float, int64_t,
                                int ATotalOutputDuration) {
        h->Hand([h, AIndex, ACurrentDuration, ATotalOutputDuration] {
            TProgressHandler handler;
            {
                std::lock_guard<std::mutex> lock(h->Lock);
                handler = h->Progress;
            }
            if (handler) handler(AIndex, ACurrentDuration, ATotalOutputDuration);
        });
    };
    FComponent.OnTerminate = [h](int AIndex, bool AFinished, bool AException, const std::string& AMessage) {
        h->Hand([h, AIndex, AFinished, AException, AMessage] {
            TTerminateHandler handler;
            {
                std::lock_guard<std::mutex> lock(h->Lock);
                handler = h->Terminate;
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
