#pragma once
// The hand-over of a converter's events to the run's owner thread, shared by the in-process and the
// worker-process converters: each event goes to the event sink with all its values, then a progress
// event to the progress handler and an end event to the terminate handler.
//
// Delivery: with CallInMainThread by default (the calling thread waits until the main thread has run
// the handlers; the main thread must keep serving hand-overs while it waits, as
// WaitServingMainThread does), or through an installed Deliver (e.g. a queued call of a window).
// Handlers are read when the call runs on the owner thread, so after SetEvents(nullptr, nullptr)
// no event reaches the old handlers, even one already on its way.
// Threading: Hand from any thread; the setters from any thread (a lock guards the handlers). Keep
// the relay in a std::shared_ptr: every call on its way holds it.
#include <functional>
#include <memory>
#include <mutex>

#include "ConversionEvents.h"
#include "ConversionRun.h"

namespace tessera {

class TEventRelay : public std::enable_shared_from_this<TEventRelay> {
public:
    using TDeliver = std::function<void(const std::function<void()>&)>;

    void SetEvents(IRunConverter::TProgressHandler OnProgress, IRunConverter::TTerminateHandler OnTerminate);
    void SetSink(IRunConverter::TEventSink Sink);
    // How a call reaches the owner thread; CallInMainThread when empty.
    void SetDeliver(TDeliver Deliver);

    // Hands Event over to the owner thread's handlers.
    void Hand(const TConversionEvent& Event);

private:
    std::mutex FLock;  // the members below
    IRunConverter::TProgressHandler FProgress;
    IRunConverter::TTerminateHandler FTerminate;
    IRunConverter::TEventSink FSink;
    TDeliver FDeliver;
};

}  // namespace tessera
