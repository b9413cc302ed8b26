#pragma once
// IRunConverter on worker processes: the tasks run in processes apart from this one
// (`tessera-cli worker`), so a codec library or frame hook that crashes, aborts or is killed ends the
// task in progress in that process only.
//
// A task is handed to a worker as one JSON line (TWorkerTask); the worker answers with the event
// stream of ConversionEvents.h on the same socket. At most ThreadCount tasks run at once, each in a
// worker of its own; the next waiting task starts when one ends. A worker whose task ended takes the
// next waiting task (loading the libraries once per worker, not per task), up to TasksPerWorker
// tasks; a worker with nothing left to do is let go. After a worker died, the next task gets a new
// one. Pause and Resume stop and continue the worker processes (SIGSTOP/SIGCONT); Stop asks each
// worker to stop (its output is finalised) and kills it when it has not ended after the grace
// period; the destructor kills what is still running. A worker that ends without its end event ends
// its task with "Error" and the reason ("The conversion process stopped unexpectedly (Aborted)").
//
// Unlike the component, AddInput and AddOutput only record the task (AddOutput creates the output
// file, as the engine does): a file or option the worker's engine refuses ends that task at run time
// with "Error" and the engine's message, where the component refuses it when it is added (the run
// has probed every source already). Outputs that received nothing are deleted, as the engine does.
//
// Threading: operations on the owner thread; one monitor thread starts the workers, reads their
// events and reaps them; a second thread hands the events to the owner thread through Deliver
// (CallInMainThread by default), in the order the workers wrote them, so that an owner thread slow
// to take them never keeps an idle worker from its next task. Workers are started from the monitor
// thread, which lives until ClearTasks or destruction (a worker's parent-death signal follows its
// starting thread).
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConversionEvents.h"
#include "ConversionRun.h"
#include "EventRelay.h"

namespace tessera {

enum class TTaskState;  // a task's: waiting, running, ended

struct TWorkerSettings {
    // The worker program and the arguments before nothing else: {Program, "worker"} by default.
    std::string Program;
    std::vector<std::string> Arguments{"worker"};
    int CodecThreads = 1;
    int ProgressInterval = 500;  // ms
    TLogLevel LogLevel = llWarning;
    std::chrono::milliseconds StopGrace{5000};
    // Then a fresh process, which bounds what a library may leak (none seen over 64 tasks); a start
    // with the libraries costs about 55 ms of CPU, about 0.4 ms a task at this count. 0 no limit.
    int TasksPerWorker = 128;
    // Tests: asked before each worker is started; an errno other than 0 fails the start with it.
    std::function<int()> StartFault;
};

class TWorkerRunConverter : public IRunConverter {
public:
    explicit TWorkerRunConverter(TWorkerSettings Settings);
    ~TWorkerRunConverter() override;
    TWorkerRunConverter(const TWorkerRunConverter&) = delete;
    TWorkerRunConverter& operator=(const TWorkerRunConverter&) = delete;

    // `tessera-cli` beside the running executable.
    static std::string DefaultProgram();

    bool LoadAVLib(const std::string& LibraryFolder) override;
    int AddInput(const std::string& FileName, const TInputOptions& Options) override;
    bool AddOutput(int TaskIndex, const std::string& FileName, const TOutputOptions& Options) override;
    void RemoveTask(int TaskIndex) override;
    void StartConvert(int ThreadCount) override;
    void Pause() override;
    void Resume() override;
    void Stop(bool WaitForStop) override;
    void ClearTasks() override;
    std::string LastErrMsg() const override;
    void SetEvents(TProgressHandler OnProgress, TTerminateHandler OnTerminate) override;
    void SetEventSink(TEventSink Sink) override;
    // Codec threads of the tasks added after this call.
    void SetCodecThreads(int Count) override;

    using TDeliver = TEventRelay::TDeliver;
    void SetDeliver(TDeliver Deliver);

    // Encoded pictures as preview events (to the event sink) while On, scaled to fit Width x Height:
    // of the task TaskIndex only (the others' workers make none), or of every task when it is -1.
    void SetPreview(bool On, int Width, int Height, int TaskIndex = -1);

    // The process ids of the workers running now, in task order.
    std::vector<pid_t> WorkerPids() const;

private:
    struct TTask;
    struct TWorker;

    void MonitorLoop();
    void DeliverLoop();
    void EnsureMonitor();
    void StopMonitor();  // both threads, serving the owner thread meanwhile
    void Wake();
    void Deliver(std::vector<TConversionEvent>& Events);
    void KillAll();
    // With FLock held:
    void FillSlots();
    TWorker* Spawn(TTask& Task);
    void Assign(TWorker& Worker, TTask& Task);
    void EndTask(TTask& Task, const TConversionEvent& End);
    void FailTask(TTask& Task, const std::string& Message);
    void ReadWorker(TWorker& Worker);
    void Reap(TWorker& Worker);
    void LetGo(TWorker& Worker);
    void SendLine(TWorker& Worker, const std::string& Line);
    bool AllEnded() const;
    // Every change of a task's state, so that the counts below stay true.
    void SetState(TTask& Task, TTaskState State);
    void ReportEndOfAll();

    TWorkerSettings FSettings;
    std::string FLibraryFolder;
    std::shared_ptr<TEventRelay> FRelay;  // events to the owner thread

    mutable std::mutex FLock;  // everything below
    std::vector<std::unique_ptr<TTask>> FTasks;
    size_t FNextWait = 0;  // no task before it waits
    int FRunning = 0;      // tasks running
    size_t FEnded = 0;     // tasks ended
    std::vector<std::unique_ptr<TWorker>> FWorkers;
    std::string FLastErrMsg;
    int FMaxRunning = 1;
    bool FStarted = false;
    bool FStopping = false;
    bool FPaused = false;
    bool FEndReported = false;
    bool FPreview = false;
    int FPreviewWidth = 160, FPreviewHeight = 120;
    int FPreviewTask = -1;  // -1 every task
    bool PreviewFor(const TTask& Task) const;
    std::vector<TConversionEvent> FPending;  // events for the delivering thread to hand over, in order
    int FDelivering = 0;                     // events taken by the delivering thread but not yet handed over
    std::condition_variable FHandOver;       // events pending, or quit
    bool FQuit = false;
    bool FMonitorDone = false, FDelivererDone = false;
    std::thread FMonitor, FDeliverer;
    int FWakeRead = -1, FWakeWrite = -1;
};

}  // namespace tessera
