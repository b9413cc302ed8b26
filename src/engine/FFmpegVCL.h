#pragma once
// The converter component: a list of conversion tasks (one engine each), run one after another or
// several at once on worker threads, with pause, resume and stop, and events for progress, the end
// of each task and of all tasks, frame hooks and preview pictures. The only door into the engine for
// the windows and the command-line front end.
//
// Use: LoadAVLib once; per job AddInput then AddOutput; StartConvert; Pause / Resume / Stop at any
// time; ClearTasks when done. AddInput and AddOutput never throw: they report -1 / false with the
// reason in LastErrMsg.
//
// Threads: operations are called on one thread (normally the main thread). OnProgress, OnBeforeHook
// and OnCustomHook run on the task's worker thread; OnTerminate runs on a thread of its own in
// threaded mode (in order: each one after the previous has returned), on the calling thread in
// non-threaded mode; OnPreviewBitmap runs on the main thread. Every wait of the calling thread
// (Stop with waiting, ClearTasks, RemoveTask, destruction) keeps serving CallInMainThread
// hand-overs, so a handler that hands work to the main thread never deadlocks a stop.
// Locks: the task list's lock; the event lock around progress and terminate handling (they never
// overlap); the scheduling lock (tasks still to start, terminated count); the preview lock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FFmpeg.h"
#include "FFmpegList.h"
#include "FFmpegRecords.h"
#include "FFmpegThreads.h"
#include "FrameBitmap.h"

namespace tessera {

using TBeforeHookEvent = std::function<void(int AIndex, int64_t APTS, THookAction& AHookAction)>;
using TCustomHookEvent = std::function<void(int AIndex, TBitmap24& ABitmap, int AFrameNumber, int64_t APTS,
                                            bool& AUpdate, bool& AStopHook)>;
using TPreviewBitmapEvent = std::function<void(int AIndex, const TBitmap24& ABitmap, int AFrameNumber, int64_t APTS)>;
using TProgressEvent = std::function<void(int AIndex, int AFrameNumber, int AFPS, int ACurrentDuration, float AQuality,
                                          float ABitRate, int64_t ACurrentSize, int ATotalOutputDuration)>;
using TTerminateEvent = std::function<void(int AIndex, bool AFinished, bool AException, const std::string& AMessage)>;

class TFFmpeg;

class TCustomFFmpegVCL {
public:
    TCustomFFmpegVCL();
    virtual ~TCustomFFmpegVCL();
    TCustomFFmpegVCL(const TCustomFFmpegVCL&) = delete;
    TCustomFFmpegVCL& operator=(const TCustomFFmpegVCL&) = delete;

    // ---- Operations ----
    // Hands the folder to the library loader and loads the engine's libraries; false leaves the
    // loader's message in LastErrMsg.
    bool LoadAVLib(const std::string& LibraryPath);
    // A task for one input; its index, or -1 with LastErrMsg.
    int AddInput(const std::string& FileName, const TInputOptions* Options = nullptr);
    // Adds an output to the task; false with LastErrMsg (the task stays in the list).
    bool AddOutput(int TaskIndex, const std::string& FileName, const TOutputOptions* Options = nullptr);
    // A task from a classic converter command line ("-name value" options, "-i FILE" inputs, bare
    // words outputs) through the engine's option table; its index, or -1 with LastErrMsg.
    int AddCommandLine(const std::vector<std::string>& Args);
    // Frees the task (stopping it first) and renumbers the following ones.
    void RemoveTask(int TaskIndex);
    // Frees all tasks, clears LastErrMsg, threaded mode off.
    void ClearTasks();
    // ThreadCount > 0: worker threads, at most ThreadCount tasks at once; 0: every task runs on the
    // calling thread before this returns.
    void StartConvert(int ThreadCount);
    // No task is started any more; every task is stopped (a task that never ran reports not finished).
    void Stop(bool WaitForStop);
    // Pauses every running task at its next safe point (it keeps its files open); Resume goes on.
    void Pause();
    void Resume();

    std::string LastErrMsg() const;
    int TaskCount() const { return Tasks.Count(); }
    // The task at Index (nullptr when none): its engine, for callers that need more than the records.
    std::shared_ptr<TFFmpeg> Task(int Index) const;

    // ---- Properties ----
    bool Preview() const { return FPreview; }
    void SetPreview(bool Value);
    bool PreviewBitmap() const { return FPreviewBitmap; }
    void SetPreviewBitmap(bool Value);
    int ProgressInterval() const { return FProgressInterval; }
    // Milliseconds; values of 100 or less become 100.
    void SetProgressInterval(int Value) { FProgressInterval = Value <= 100 ? 100 : Value; }
    TConvertPriority ThreadPriority() const { return FThreadPriority; }
    void SetThreadPriority(TConvertPriority Value) { FThreadPriority = Value; }
    // Codec threads of every new task's encoders and decoders; 0 lets the libraries choose.
    int CodecThreads() const { return FCodecThreads; }
    void SetCodecThreads(int Value) { FCodecThreads = Value < 0 ? 0 : Value; }
    // Waiting tasks close their files until they start, so that a long list holds no descriptors;
    // a caller that starts each task as soon as it is set up (a worker process) turns this off, and
    // the files are opened once instead of once per set-up step and again at the start.
    bool ParkWaitingTasks() const { return FParkWaitingTasks; }
    void SetParkWaitingTasks(bool Value) { FParkWaitingTasks = Value; }
    std::string About;
    static constexpr const char* Version = "2.5";

    // ---- Events (no sender parameter) ----
    TBeforeHookEvent OnBeforeHook;
    TCustomHookEvent OnCustomHook;
    TPreviewBitmapEvent OnPreviewBitmap;
    TProgressEvent OnProgress;
    TTerminateEvent OnTerminate;

protected:
    virtual void DoBeforeHook(int AIndex, int64_t APTS, THookAction& AHookAction);
    virtual void DoCustomHook(int AIndex, TBitmap24& ABitmap, int AFrameNumber, int64_t APTS, bool& AUpdate,
                              bool& AStopHook);
    virtual void DoPreviewBitmap(int AIndex, const TBitmap24& ABitmap, int AFrameNumber, int64_t APTS);
    virtual void DoProgress(TConvertTask& Task, int AFrameNumber, int AFPS, int ACurrentDuration, float AQuality,
                            float ABitRate, int64_t ACurrentSize, int ATotalOutputDuration);
    virtual void DoTerminate(TConvertTask& Task);

    // Adds a prepared task (wires its end-of-task callback); its index.
    int AddTask(std::shared_ptr<TConvertTask> Task);

    // The last preview handed over (kept as the original component keeps it).
    int PreviewIndex = -1;
    const TBitmap24* PreviewBitmapValue = nullptr;
    int PreviewFrameNumber = 0;
    int64_t PreviewPTS = 0;

private:
    // A new task, reset, with the component's settings and its preview callback.
    std::shared_ptr<TFFmpeg> MakeTask();
    void WireProgress(TFFmpeg& Task);
    void SetError(const std::string& Text);
    void StartNext();
    void FireTerminate(int AIndex, bool AFinished, bool AException, const std::string& AMessage);
    void FreeTasks(std::vector<TFFmpegList::TTaskPtr> Removed);
    void WaitEventThreads();

    TFFmpegList Tasks;
    mutable std::mutex ErrMutex;
    std::string FLastErrMsg;

    // Scheduling (guarded by SchedLock).
    std::recursive_mutex SchedLock;
    int NextIndex = 0;
    int ToStart = 0;
    int TerminatedCount = 0;
    std::atomic<bool> Threaded{false};
    bool EndReported = false;
    std::atomic<bool> RunPaused{false};  // Pause was called: tasks that start later start paused

    std::recursive_mutex EventLock;
    // Terminate event threads; each waits for the one before it.
    std::mutex EventThreadsLock;
    struct TEventThread {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Exited;  // set as the thread's last step: joining it cannot block
    };
    std::vector<TEventThread> EventThreads;
    std::shared_future<void> LastEvent;

    bool FPreview = false;
    bool FPreviewBitmap = false;
    int FProgressInterval = 500;
    TConvertPriority FThreadPriority = tpNormal;
    int FCodecThreads = 1;
    bool FParkWaitingTasks = true;
};

// The component as the windows place it.
class RIRovevIRE : public TCustomFFmpegVCL {
public:
    using TCustomFFmpegVCL::TCustomFFmpegVCL;
};

}  // namespace tessera
