#include "EventRelay.h"

#include "MainThread.h"

namespace tessera {

void TEventRelay::SetEvents(IRunConverter::TProgressHandler OnProgress, IRunConverter::TTerminateHandler OnTerminate) {
    std::lock_guard<std::mutex> lock(FLock);
    FProgress = std::move(OnProgress);
    FTerminate = std::move(OnTerminate);
}

void TEventRelay::SetSink(IRunConverter::TEventSink Sink) {
    std::lock_guard<std::mutex> lock(FLock);
    FSink = std::move(Sink);
}

void TEventRelay::SetDeliver(TDeliver Deliver) {
    std::lock_guard<std::mutex> lock(FLock);
    FDeliver = std::move(Deliver);
}

void TEventRelay::Hand(const TConversionEvent& Event) {
    TDeliver deliver;
    {
        std::lock_guard<std::mutex> lock(FLock);
        deliver = FDeliver;
    }
    auto call = [self = shared_from_this(), Event] {
        IRunConverter::TEventSink sink;
        IRunConverter::TProgressHandler progress;
        IRunConverter::TTerminateHandler terminate;
        {
            std::lock_guard<std::mutex> lock(self->FLock);
            sink = self->FSink;
            progress = self->FProgress;
            terminate = self->FTerminate;
        }
        if (sink) sink(Event);
        if (Event.Kind == TEventKind::ekProgress && progress)
            progress(Event.Index, Event.CurrentDuration, Event.TotalOutputDuration);
        else if (Event.Kind == TEventKind::ekEnd && terminate)
            terminate(Event.Index, Event.Finished, Event.Exception, Event.Message);
    };
    if (deliver)
        deliver(call);
    else
        CallInMainThread(call);
}

}  // namespace tessera
