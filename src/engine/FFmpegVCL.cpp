// The converter component: task list, scheduling, stop, pause and the events. The operations that
// need the engine itself (AddInput, AddOutput, preview flags) are in FFmpegTask.cpp.
#include "FFmpegVCL.h"

#include <sys/resource.h>

#include <exception>

#include "CodecLock.h"
#include "FFmpegLoader.h"
#include "FFmpegLogger.h"
#include "MainThread.h"

namespace tessera {
namespace {
// Set on terminate event threads: a handler that starts a new run must not wait for itself.
thread_local bool InEventThread = false;

// A batch keeps many files open at once: the soft descriptor limit is raised to the hard one.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}
}  // namespace

TCustomFFmpegVCL::TCustomFFmpegVCL() { RaiseDescriptorLimit(); }

TCustomFFmpegVCL::~TCustomFFmpegVCL() {
    {
        std::lock_guard lock(SchedLock);
        ToStart = 0;
    }
    // A running task freed here still ends its loop and reports; one that never ran reports nothing.
    FreeTasks(Tasks.ExtractAll());
    WaitServing([this] {
        if (!EventLock.try_lock()) return false;
        EventLock.unlock();
        return true;
    });
    WaitEventThreads();
}

bool TCustomFFmpegVCL::LoadAVLib(const std::string& LibraryPath) {
    TFFmpegLoader& loader = FFLoader();
    loader.SetLibraryPath(LibraryPath);
    if (loader.Load(EngineLibraries)) return true;
    SetError(loader.GetLastErrMsg());
    return false;
}

void TCustomFFmpegVCL::SetError(const std::string& Text) {
    std::lock_guard lock(ErrMutex);
    FLastErrMsg = Text;
}

std::string TCustomFFmpegVCL::LastErrMsg() const {
    std::lock_guard lock(ErrMutex);
    return FLastErrMsg;
}

int TCustomFFmpegVCL::AddTask(std::shared_ptr<TConvertTask> Task) {
    Task->OnTaskTerminate = [this](TConvertTask& T) { DoTerminate(T); };
    return Tasks.Add(std::move(Task));
}

void TCustomFFmpegVCL::RemoveTask(int TaskIndex) {
    auto task = Tasks.Extract(TaskIndex);
    if (!task) return;
    {
        // Keep the run's bookkeeping in step with the renumbered list.
        std::lock_guard lock(SchedLock);
        if (TaskIndex < NextIndex)
            --NextIndex;
        else if (ToStart > 0)
            --ToStart;
    }
    FreeTasks({task});
}

void TCustomFFmpegVCL::ClearTasks() {
    {
        std::lock_guard lock(SchedLock);
        ToStart = 0;
        NextIndex = 0;
        TerminatedCount = 0;
        Threaded = false;
        EndReported = false;
    }
    FreeTasks(Tasks.ExtractAll());
    std::lock_guard lock(ErrMutex);
    FLastErrMsg.clear();
}

void TCustomFFmpegVCL::FreeTasks(std::vector<TFFmpegList::TTaskPtr> Removed) {
    for (auto& task : Removed) {
        task->Shutdown();
        task.reset();
    }
}

void TCustomFFmpegVCL::StartConvert(int ThreadCount) {
    WaitEventThreads();
    {
        std::lock_guard lock(SchedLock);
        NextIndex = 0;
        TerminatedCount = 0;
        Threaded = ThreadCount > 0;
        ToStart = Tasks.Count();
        EndReported = false;
    }
    for (;;) {
        {
            std::lock_guard lock(SchedLock);
            if (ToStart <= 0) break;
        }
        StartNext();
        if (Threaded) {
            if (ThreadCount <= 1) break;
            --ThreadCount;
        }
    }
}

void TCustomFFmpegVCL::StartNext() {
    TFFmpegList::TTaskPtr task;
    {
        std::lock_guard lock(SchedLock);
        if (ToStart <= 0) return;
        --ToStart;
        task = Tasks.Get(NextIndex++);
    }
    if (!task) return;
    // The worker threads of tasks that have ended are joined as the run goes on: a long run of small
    // tasks would otherwise keep one thread (and its stack and heap) per task until the next run.
    for (auto& other : Tasks.Snapshot())
        if (other != task) other->JoinEndedThreads();
    task->TaskPrepare(int64_t(FProgressInterval) * 1000);
    if (RunPaused) task->PauseTask(true);
    task->Start(Threaded, FThreadPriority);
}

void TCustomFFmpegVCL::Stop(bool WaitForStop) {
    {
        std::lock_guard lock(SchedLock);
        ToStart = 0;
    }
    for (auto& task : Tasks.Snapshot()) task->Stop(WaitForStop);
}

void TCustomFFmpegVCL::Pause() {
    RunPaused = true;  // tasks that start later start paused
    for (auto& task : Tasks.Snapshot()) task->PauseTask();
}

void TCustomFFmpegVCL::Resume() {
    RunPaused = false;
    for (auto& task : Tasks.Snapshot()) task->ResumeTask();
}

// ---- Events ----------------------------------------------------------------------------------

void TCustomFFmpegVCL::DoBeforeHook(int AIndex, int64_t APTS, THookAction& AHookAction) {
    if (OnBeforeHook) OnBeforeHook(AIndex, APTS, AHookAction);
}

void TCustomFFmpegVCL::DoCustomHook(int AIndex, TBitmap24& ABitmap, int AFrameNumber, int64_t APTS, bool& AUpdate,
                                    bool& AStopHook) {
    if (OnCustomHook) OnCustomHook(AIndex, ABitmap, AFrameNumber, APTS, AUpdate, AStopHook);
}

void TCustomFFmpegVCL::DoPreviewBitmap(int AIndex, const TBitmap24& ABitmap, int AFrameNumber, int64_t APTS) {
    if (!OnPreviewBitmap) return;
    CallInMainThread([&] {
        PreviewIndex = AIndex;
        PreviewBitmapValue = &ABitmap;
        PreviewFrameNumber = AFrameNumber;
        PreviewPTS = APTS;
        if (OnPreviewBitmap) OnPreviewBitmap(AIndex, ABitmap, AFrameNumber, APTS);
        PreviewBitmapValue = nullptr;
    });
}

void TCustomFFmpegVCL::DoProgress(TConvertTask& Task, int AFrameNumber, int AFPS, int ACurrentDuration,
                                  float AQuality, float ABitRate, int64_t ACurrentSize, int ATotalOutputDuration) {
    if (!OnProgress) return;
    TCodecLockGuard lock(EventLock);  // serves the main thread while it waits, wakes it when done
    OnProgress(Task.Index, AFrameNumber, AFPS, ACurrentDuration, AQuality, ABitRate, ACurrentSize,
               ATotalOutputDuration);
}

void TCustomFFmpegVCL::DoTerminate(TConvertTask& Task) {
    TCodecLockGuard lock(EventLock);  // serves the main thread while it waits, wakes it when done
    const bool threaded = Threaded;
    if (OnTerminate) {
        if (threaded)
            FireTerminate(Task.Index, Task.TaskFinished(), Task.HasException(), Task.Message());
        else
            OnTerminate(Task.Index, Task.TaskFinished(), Task.HasException(), Task.Message());
    }
    bool reportEnd = false, startNext = false;
    {
        std::lock_guard sched(SchedLock);
        ++TerminatedCount;
        if (ToStart <= 0) {
            if (TerminatedCount >= Tasks.Count() && !EndReported) {
                EndReported = true;
                reportEnd = true;
            }
        } else if (threaded) {
            startNext = true;
        }
    }
    if (reportEnd && OnTerminate) {
        if (threaded)
            FireTerminate(-1, true, false, "");
        else
            OnTerminate(-1, true, false, "");
    }
    if (startNext) StartNext();
}

void TCustomFFmpegVCL::FireTerminate(int AIndex, bool AFinished, bool AException, const std::string& AMessage) {
    std::lock_guard lock(EventThreadsLock);
    std::shared_future<void> previous = LastEvent;
    auto done = std::make_shared<std::promise<void>>();
    LastEvent = done->get_future().share();
    TTerminateEvent handler = OnTerminate;
    // Threads of earlier events that are gone are joined now, not at the end of the run.
    std::erase_if(EventThreads, [](TEventThread& T) {
        if (!T.Exited->load() || T.Thread.get_id() == std::this_thread::get_id()) return false;
        T.Thread.join();
        return true;
    });
    auto exited = std::make_shared<std::atomic<bool>>(false);
    EventThreads.push_back({std::thread([=, this] {
        InEventThread = true;
        if (previous.valid()) previous.wait();
        try {
            handler(AIndex, AFinished, AException, AMessage);
        } catch (const std::exception& e) {
            LogMessage(this, llError, e.what());
        } catch (...) {
        }
        done->set_value();
        WakeMainThread();
        exited->store(true);
    }), exited});
}

void TCustomFFmpegVCL::WaitEventThreads() {
    if (InEventThread) return;
    std::shared_future<void> last;
    {
        std::lock_guard lock(EventThreadsLock);
        last = LastEvent;
    }
    if (last.valid())
        WaitServing([&] { return last.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    std::vector<TEventThread> threads;
    {
        std::lock_guard lock(EventThreadsLock);
        threads.swap(EventThreads);
    }
    for (auto& t : threads) {
        if (t.Thread.get_id() == std::this_thread::get_id())
            t.Thread.detach();
        else
            t.Thread.join();
    }
}

}  // namespace tessera
