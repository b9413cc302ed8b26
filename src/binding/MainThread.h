#pragma once
// Hand-over of calls from worker threads to the main (user-interface) thread.
//
// A worker that raises an event calls CallInMainThread and waits until the main thread has run it.
// Whenever the main thread waits for a worker it must keep serving such hand-overs
// (WaitServingMainThread), so a worker that is delivering an event never blocks a stop.
// A waiting main thread sleeps until a hand-over arrives or WakeMainThread is called; it does not look
// again on its own. So whoever changes what a waiter's condition reads from another thread calls
// WakeMainThread after the change (a wake that comes between the waiter's look and its sleep is not
// lost).
// The Qt application installs its own dispatcher; the command-line front end and the tests use the
// default one, which serves hand-overs only while the main thread is inside WaitServingMainThread or
// ProcessMainThreadCalls.
#include <chrono>
#include <cstdint>
#include <functional>

namespace tessera {

class IMainThreadDispatcher {
public:
    virtual ~IMainThreadDispatcher() = default;
    virtual bool IsMainThread() const = 0;
    // Runs Call on the main thread and returns after it has run (exceptions are passed back).
    virtual void RunAndWait(const std::function<void()>& Call) = 0;
    // Main thread only: serves hand-overs until Done() is true or Timeout passed; returns Done().
    virtual bool WaitServing(const std::function<bool()>& Done, std::chrono::milliseconds Timeout) = 0;
    // Main thread only: runs the hand-overs that are waiting now.
    virtual void ProcessPending() = 0;
    // Wakes a main thread that waits in WaitServing so that it checks its condition again.
    virtual void Wake() = 0;
};

// How often a main thread waiting in WaitServing has woken up (a hand-over, a wake, its timeout),
// counted by every dispatcher since the process started: what an idle wait costs.
uint64_t MainThreadWakeUps();
// For dispatchers: one more wake-up.
void CountMainThreadWakeUp();

// nullptr restores the default dispatcher.
void SetMainThreadDispatcher(IMainThreadDispatcher* Dispatcher);
IMainThreadDispatcher& MainThreadDispatcher();

// The default dispatcher's main thread is the thread that started the process; a program whose main
// thread is another one (a test) can mark it.
void MarkCurrentThreadAsMain();

bool IsMainThread();
// Runs Call directly on the main thread, else hands it over and waits.
void CallInMainThread(const std::function<void()>& Call);
bool WaitServingMainThread(const std::function<bool()>& Done,
                           std::chrono::milliseconds Timeout = std::chrono::milliseconds::max());
void ProcessMainThreadCalls();
void WakeMainThread();

}  // namespace tessera
