#pragma once
// The threading half of a conversion task: its run state, its worker thread, cooperative pause and
// the stop request. The engine half (TFFmpeg) supplies the work through the virtual body below; the
// converter component (TCustomFFmpegVCL) drives tasks only through this class.
//
// Threads: Start, Stop, PauseTask, ResumeTask are called by the component (any thread). The body
// runs on the worker thread in threaded mode, else on the caller's thread. State fields are guarded
// by the task's own mutex; Stopped lives in the engine and is only ever set to true from outside.
//
// Pause is cooperative: the engine calls CheckPause at its safe points (between packets and frames);
// a paused task waits there holding its files until it is resumed or stopped.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstdint>
#include <string>
#include <thread>

namespace tessera {

enum class TConvertPriority { tpIdle, tpLowest, tpLower, tpNormal };
using enum TConvertPriority;

// Scheduling of the calling thread: SCHED_IDLE for tpIdle, niceness +10 / +5 for tpLowest / tpLower.
// Returns false when the system refused (the thread then runs at its old priority).
bool ApplyThreadPriority(TConvertPriority Priority);

// Waits until Done() holds. On the main thread it keeps serving CallInMainThread hand-overs, so a
// worker that is delivering an event to the main thread never blocks the wait.
void WaitServing(const std::function<bool()>& Done);

// Tasks of the process whose body is running, and a count of the ends of such bodies: a task that
// could not start for want of descriptors or processes waits for another to end and tries again.
int RunningTaskBodies();
uint64_t TaskBodyEnds();
// Waits until a body ended after Seen was read, Timeout passed or Cancel() holds.
void WaitForTaskBodyEnd(uint64_t Seen, std::chrono::milliseconds Timeout, const std::function<bool()>& Cancel);

// A gate a worker waits at while its task is paused.
class TPauseGate {
public:
    void Pause();
    void Resume();
    // Opens the gate for good (stop request): a waiting worker goes on and never waits again.
    void Release();
    bool Paused() const;
    // Safe point: returns at once unless paused; else waits until resumed or released.
    void Wait();

private:
    mutable std::mutex Mutex;
    std::condition_variable Changed;
    bool IsPaused = false;
    bool Released = false;
};

class TConvertTask {
public:
    using TTerminateCallback = std::function<void(TConvertTask& Task)>;

    TConvertTask() = default;
    virtual ~TConvertTask();
    TConvertTask(const TConvertTask&) = delete;
    TConvertTask& operator=(const TConvertTask&) = delete;

    // -1 until added to the component's list, then its list position.
    std::atomic<int> Index{-1};

    // Wired by the component: runs once when the task ends (threaded: on the worker thread).
    TTerminateCallback OnTaskTerminate;

    // Added, running, terminated: see the component. Start of a running or terminated task does
    // nothing. A task without files terminates at once with the reason in Message. Threaded: returns
    // true when a worker thread was started; not threaded: runs the task to its end first.
    bool Start(bool Threaded, TConvertPriority Priority);
    // Running: asks the loop to stop (a paused task is let go) and, with WaitForStop, waits until the
    // worker is gone. Never ran: terminates the task on a thread of its own (the component reports it
    // as not finished), waited for with WaitForStop. Terminated: nothing.
    void Stop(bool WaitForStop);
    // Pauses a running task at its next safe point; with BeforeStart also a task about to start.
    void PauseTask(bool BeforeStart = false);
    void ResumeTask();
    // Joins the task's worker and terminate threads once they have ended (not the calling thread).
    void JoinEndedThreads();
    // Frees the task's future: a task that never ran is marked terminated without a report; a running
    // one is stopped (it still reports). Waits until no thread of the task is left. Owners call this
    // before they destroy a task.
    void Shutdown();

    bool Running() const;
    bool Terminated() const;
    bool HasWorker() const;
    bool HasException() const;
    std::string Message() const;
    // True when the body ran to its end without a stop request (the engine's Finished).
    virtual bool TaskFinished() const = 0;

    // Safe point of the loop: waits while the task is paused.
    void CheckPause() { Gate.Wait(); }

    // Ends the task: Running off, Terminated on, no worker, then OnTaskTerminate.
    void DoTerminate();

protected:
public:
    // Called by the component just before the task starts: the interval of its progress reports.
    virtual void TaskPrepare(int64_t /*ProgressIntervalUs*/) {}

protected:
    // The work. Counts are checked before TaskTranscode runs; TaskTranscode raises on failure.
    virtual int TaskInputCount() const = 0;
    virtual int TaskOutputCount() const = 0;
    virtual void TaskTranscode() = 0;
    // Sets the loop's stop flag.
    virtual void TaskRequestStop() = 0;
    // Called at the very end of every run, also after a failure: closes what is still open.
    virtual void TaskCloseAll() = 0;
    // Releases files and contexts when the task cannot start.
    virtual void TaskReleaseAll() = 0;
    // Logs the message of a failure (at the quietest level, so it always reaches the log).
    virtual void TaskLogFailure(const std::string& Text);

private:
    enum class TState { Added, Running, Terminating, Terminated };
    void Execute();
    void Fail(const std::string& Text);
    void JoinThreads();

    mutable std::mutex Mutex;
    TState State = TState::Added;
    bool Worker = false;
    bool Exception = false;
    std::string Msg;
    bool Silent = false;  // terminated by Shutdown: no report
    std::thread WorkerThread;
    std::thread TerminateThread;
    std::atomic<bool> TerminateDone{false};
    std::atomic<bool> WorkerExited{false};  // set as the worker's last step: joining it cannot block
    std::mutex JoinMutex;                   // one joiner at a time
    TPauseGate Gate;
};

}  // namespace tessera
