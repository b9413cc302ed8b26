#include "FFmpegThreads.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <exception>

#include "FFmpegLogger.h"
#include "MainThread.h"

namespace tessera {

bool ApplyThreadPriority(TConvertPriority Priority) {
    switch (Priority) {
        case tpIdle: {
            sched_param param{};
            param.sched_priority = 0;
            return pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0;
        }
        case tpLowest:
        case tpLower: {
            // Linux keeps a niceness per thread; the thread id addresses just this one.
            const int nice = Priority == tpLowest ? 10 : 5;
            return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0;
        }
        case tpNormal:
            return true;
    }
    return false;
}

void WaitServing(const std::function<bool()>& Done) {
    if (IsMainThread()) {
        WaitServingMainThread(Done);
        return;
    }
    while (!Done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

namespace {
struct TBodyEnds {
    std::mutex Mutex;
    std::condition_variable Changed;
    int Running = 0;
    uint64_t Ends = 0;
};
TBodyEnds& BodyEnds() {
    static TBodyEnds ends;
    return ends;
}
}  // namespace

int RunningTaskBodies() {
    std::lock_guard lock(BodyEnds().Mutex);
    return BodyEnds().Running;
}

uint64_t TaskBodyEnds() {
    std::lock_guard lock(BodyEnds().Mutex);
    return BodyEnds().Ends;
}

void WaitForTaskBodyEnd(uint64_t Seen, std::chrono::milliseconds Timeout, const std::function<bool()>& Cancel) {
    const auto until = std::chrono::steady_clock::now() + Timeout;
    std::unique_lock lock(BodyEnds().Mutex);
    // A stop sets only a flag: look at it every little while.
    while (BodyEnds().Ends == Seen && !Cancel() && std::chrono::steady_clock::now() < until)
        BodyEnds().Changed.wait_for(lock, std::chrono::milliseconds(50));
}

// ---------------------------------------------------------------------------------------------

void TPauseGate::Pause() {
    std::lock_guard lock(Mutex);
    if (!Released) IsPaused = true;
}

void TPauseGate::Resume() {
    {
        std::lock_guard lock(Mutex);
        IsPaused = false;
    }
    Changed.notify_all();
}

void TPauseGate::Release() {
    {
        std::lock_guard lock(Mutex);
        IsPaused = false;
        Released = true;
    }
    Changed.notify_all();
}

bool TPauseGate::Paused() const {
    std::lock_guard lock(Mutex);
    return IsPaused;
}

void TPauseGate::Wait() {
    std::unique_lock lock(Mutex);
    Changed.wait(lock, [&] { return !IsPaused; });
}

// ---------------------------------------------------------------------------------------------

TConvertTask::~TConvertTask() { JoinThreads(); }

void TConvertTask::TaskLogFailure(const std::string& Text) { LogMessage(this, llQuiet, Text); }

bool TConvertTask::Start(bool Threaded, TConvertPriority Priority) {
    {
        std::lock_guard lock(Mutex);
        if (State != TState::Added) return false;
    }
    if (TaskOutputCount() <= 0) {
        Fail("At least one output file must be specified");
        return false;
    }
    if (TaskInputCount() <= 0) {
        Fail("At least one input file must be specified");
        return false;
    }
    {
        std::lock_guard lock(Mutex);
        // A stop may have claimed the task meanwhile.
        if (State != TState::Added) return false;
        State = TState::Running;
        Exception = false;
        Msg.clear();
        Worker = Threaded;
    }
    if (!Threaded) {
        Execute();
        return false;
    }
    WorkerExited = false;
    {
        std::lock_guard join(JoinMutex);
        WorkerThread = std::thread([this, Priority] {
            ApplyThreadPriority(Priority);
            Execute();
            WorkerExited = true;
        });
    }
    return true;
}

void TConvertTask::Fail(const std::string& Text) {
    {
        std::lock_guard lock(Mutex);
        if (State != TState::Added) return;
        State = TState::Running;
        Exception = true;
        Msg = Text;
    }
    TaskReleaseAll();
    TaskLogFailure(Text);
    DoTerminate();
}

void TConvertTask::Execute() {
    {
        std::lock_guard lock(BodyEnds().Mutex);
        ++BodyEnds().Running;
    }
    try {
        TaskTranscode();
    } catch (const std::exception& e) {
        TaskLogFailure(e.what());
        std::lock_guard lock(Mutex);
        Exception = true;
        Msg = e.what();
    } catch (...) {
        std::lock_guard lock(Mutex);
        Exception = true;
        Msg = "Unknown error";
    }
    try {
        TaskCloseAll();
    } catch (const std::exception& e) {
        TaskLogFailure(e.what());
    }
    {
        std::lock_guard lock(BodyEnds().Mutex);
        --BodyEnds().Running;
        ++BodyEnds().Ends;
    }
    BodyEnds().Changed.notify_all();
    // What the task freed stays in this thread's heap otherwise, and memory grows with every task run.
    // Under AddressSanitizer the C library's heap is never set up (the sanitizer allocates), and two
    // threads trimming it first at once race in its set-up: nothing to trim there anyway.
#ifndef __SANITIZE_ADDRESS__
    malloc_trim(0);
#endif
    // A task paused after its loop waits here, like a suspended thread, so that a paused run does
    // not move on to its next task.
    Gate.Wait();
    DoTerminate();
}

void TConvertTask::DoTerminate() {
    bool silent;
    {
        std::lock_guard lock(Mutex);
        State = TState::Terminated;
        Worker = false;
        silent = Silent;
    }
    WakeMainThread();  // a stop or a shutdown may be waiting for this
    if (!silent && OnTaskTerminate) OnTaskTerminate(*this);
}

void TConvertTask::Stop(bool WaitForStop) {
    std::unique_lock lock(Mutex);
    switch (State) {
        case TState::Running:
            lock.unlock();
            TaskRequestStop();
            Gate.Release();
            if (WaitForStop) WaitServing([this] { return !HasWorker(); });
            return;
        case TState::Added:
            State = TState::Terminating;
            TerminateThread = std::thread([this] {
                DoTerminate();
                TerminateDone = true;
                WakeMainThread();
            });
            lock.unlock();
            if (WaitForStop) WaitServing([this] { return TerminateDone.load(); });
            return;
        case TState::Terminating:
            lock.unlock();
            if (WaitForStop) WaitServing([this] { return TerminateDone.load(); });
            return;
        case TState::Terminated:
            return;
    }
}

void TConvertTask::PauseTask(bool BeforeStart) {
    if (BeforeStart || HasWorker()) Gate.Pause();
}

void TConvertTask::JoinEndedThreads() {
    std::lock_guard join(JoinMutex);
    const auto self = std::this_thread::get_id();
    if (WorkerThread.joinable() && WorkerExited && WorkerThread.get_id() != self) WorkerThread.join();
    if (TerminateThread.joinable() && TerminateDone && TerminateThread.get_id() != self) TerminateThread.join();
}

void TConvertTask::ResumeTask() { Gate.Resume(); }

void TConvertTask::Shutdown() {
    {
        std::lock_guard lock(Mutex);
        if (State == TState::Added) {
            State = TState::Terminated;
            Silent = true;
        }
    }
    Stop(true);
    WaitServing([this] {
        std::lock_guard lock(Mutex);
        return State == TState::Terminated && !Worker;
    });
    JoinThreads();
}

void TConvertTask::JoinThreads() {
    std::lock_guard join(JoinMutex);
    for (std::thread* t : {&WorkerThread, &TerminateThread}) {
        if (!t->joinable()) continue;
        if (t->get_id() == std::this_thread::get_id())
            t->detach();
        else
            t->join();
    }
}

bool TConvertTask::Running() const {
    std::lock_guard lock(Mutex);
    return State == TState::Running;
}

bool TConvertTask::Terminated() const {
    std::lock_guard lock(Mutex);
    return State == TState::Terminated;
}

bool TConvertTask::HasWorker() const {
    std::lock_guard lock(Mutex);
    return Worker;
}

bool TConvertTask::HasException() const {
    std::lock_guard lock(Mutex);
    return Exception;
}

std::string TConvertTask::Message() const {
    std::lock_guard lock(Mutex);
    return Msg;
}

}  // namespace tessera
