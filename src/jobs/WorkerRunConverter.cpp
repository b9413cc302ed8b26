#include "WorkerRunConverter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "MainThread.h"
#include "ztUtils.h"

extern char** environ;

namespace tessera {

namespace {

// A signal as the user reads it (the C library's texts depend on the locale).
std::string SignalText(int Signal) {
    switch (Signal) {
        case SIGABRT: return "Aborted";
        case SIGSEGV: return "Segmentation fault";
        case SIGKILL: return "Killed";
        case SIGBUS: return "Bus error";
        case SIGFPE: return "Floating point exception";
        case SIGILL: return "Illegal instruction";
        case SIGTERM: return "Terminated";
        case SIGINT: return "Interrupt";
        case SIGHUP: return "Hangup";
        case SIGPIPE: return "Broken pipe";
        default: return "signal " + std::to_string(Signal);
    }
}

std::string Unexpected(const std::string& Why) { return "The conversion process stopped unexpectedly (" + Why + ")"; }

// As the engine does with an output that received nothing.
void RemoveIfEmpty(const std::string& File) {
    std::error_code ec;
    if (!File.empty() && std::filesystem::is_regular_file(File, ec) && std::filesystem::file_size(File, ec) == 0 && !ec)
        std::filesystem::remove(File, ec);
}

}  // namespace

enum class TTaskState { tsWait, tsRunning, tsEnded };

struct TWorkerRunConverter::TTask {
    int Index = 0;  // kept equal to the list position
    std::string InputFile;
    TInputOptions Input;
    std::string OutputFile;
    TOutputOptions Output;
    bool HasOutput = false;
    int CodecThreads = 1;
    TTaskState State = TTaskState::tsWait;
    TWorker* Worker = nullptr;  // while running
    std::chrono::steady_clock::time_point RetryingSince;  // its worker could not be started, alone
};

struct TWorkerRunConverter::TWorker {
    pid_t Pid = -1;        // -1 once reaped
    int Fd = -1;           // our end of its socket; -1 once closed (by us or at its end of file)
    std::string Buffer;    // an unfinished line
    TTask* Task = nullptr; // the task in progress
    int TasksRun = 0;
    bool StopSent = false, Killed = false;  // for the task in progress
    std::chrono::steady_clock::time_point KillAt;
};

TWorkerRunConverter::TWorkerRunConverter(TWorkerSettings Settings)
    : FSettings(std::move(Settings)), FRelay(std::make_shared<TEventRelay>()) {
    if (FSettings.Program.empty()) FSettings.Program = DefaultProgram();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        FWakeRead = fds[0];
        FWakeWrite = fds[1];
    }
}

TWorkerRunConverter::~TWorkerRunConverter() {
    SetEvents(nullptr, nullptr);
    SetEventSink(nullptr);
    StopMonitor();
    KillAll();
    for (auto& t : FTasks) RemoveIfEmpty(t->OutputFile);
    if (FWakeRead >= 0) ::close(FWakeRead);
    if (FWakeWrite >= 0) ::close(FWakeWrite);
}

std::string TWorkerRunConverter::DefaultProgram() {
    return (TztUtils::GetExeFileName().parent_path() / "tessera-cli").string();
}

bool TWorkerRunConverter::LoadAVLib(const std::string& LibraryFolder) {
    // The workers load the libraries; the folder travels with every task.
    std::lock_guard<std::mutex> lock(FLock);
    FLibraryFolder = LibraryFolder;
    return true;
}

int TWorkerRunConverter::AddInput(const std::string& FileName, const TInputOptions& Options) {
    std::lock_guard<std::mutex> lock(FLock);
    std::error_code ec;
    if (!std::filesystem::exists(FileName, ec)) {
        FLastErrMsg = FileName + ": no such file or directory";
        return -1;
    }
    auto task = std::make_unique<TTask>();
    task->Index = int(FTasks.size());
    task->InputFile = FileName;
    task->Input = Options;
    task->CodecThreads = FSettings.CodecThreads;
    FTasks.push_back(std::move(task));
    return int(FTasks.size()) - 1;
}

bool TWorkerRunConverter::AddOutput(int TaskIndex, const std::string& FileName, const TOutputOptions& Options) {
    std::lock_guard<std::mutex> lock(FLock);
    if (TaskIndex < 0 || TaskIndex >= int(FTasks.size()) || FTasks[size_t(TaskIndex)]->State != TTaskState::tsWait) {
        FLastErrMsg = "Invalid task index " + std::to_string(TaskIndex);
        return false;
    }
    // The output file is created now, as the engine creates it when an output is added: the run
    // names the next output seeing this one, and a folder that takes no files refuses the job.
    const int fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        FLastErrMsg = FileName + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    TTask& t = *FTasks[size_t(TaskIndex)];
    t.OutputFile = FileName;
    t.Output = Options;
    t.HasOutput = true;
    if (FStarted) Wake();  // a running run takes it on the monitor's next turn
    return true;
}

void TWorkerRunConverter::RemoveTask(int TaskIndex) {
    std::lock_guard<std::mutex> lock(FLock);
    if (TaskIndex < 0 || TaskIndex >= int(FTasks.size())) return;
    if (TWorker* w = FTasks[size_t(TaskIndex)]->Worker) {
        // Its process goes with it; the monitor reaps it.
        if (w->Pid > 0) ::kill(w->Pid, SIGKILL);
        w->Task = nullptr;
        LetGo(*w);
    }
    RemoveIfEmpty(FTasks[size_t(TaskIndex)]->OutputFile);
    SetState(*FTasks[size_t(TaskIndex)], TTaskState::tsWait);  // out of the counts
    if (size_t(TaskIndex) < FNextWait) --FNextWait;
    FTasks.erase(FTasks.begin() + TaskIndex);
    for (size_t i = 0; i < FTasks.size(); ++i) FTasks[i]->Index = int(i);
    Wake();
}

void TWorkerRunConverter::StartConvert(int ThreadCount) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FTasks.empty()) return;
        FMaxRunning = std::max(1, ThreadCount);
        FStarted = true;
    }
    EnsureMonitor();
    Wake();
}

void TWorkerRunConverter::Pause() {
    std::lock_guard<std::mutex> lock(FLock);
    FPaused = true;
    for (auto& w : FWorkers)
        if (w->Task && w->Pid > 0) ::kill(w->Pid, SIGSTOP);
}

void TWorkerRunConverter::Resume() {
    std::lock_guard<std::mutex> lock(FLock);
    FPaused = false;
    for (auto& w : FWorkers)
        if (w->Task && w->Pid > 0) ::kill(w->Pid, SIGCONT);
}

void TWorkerRunConverter::Stop(bool WaitForStop) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
        const auto now = std::chrono::steady_clock::now();
        for (auto& t : FTasks) {
            if (t->State == TTaskState::tsWait) {
                // Never started: it ends not finished, as the component reports such a task.
                SetState(*t, TTaskState::tsEnded);
                RemoveIfEmpty(t->OutputFile);
                FPending.push_back(EndEvent(t->Index, false, false));
            } else if (TWorker* w = t->Worker; w && !w->StopSent && w->Pid > 0) {
                if (FPaused) ::kill(w->Pid, SIGCONT);
                if (w->Fd >= 0) SendLine(*w, EncodeStopCommand());
                w->StopSent = true;
                w->KillAt = now + FSettings.StopGrace;
            }
        }
        FPaused = false;
        ReportEndOfAll();
    }
    EnsureMonitor();
    Wake();
    if (!WaitForStop) return;
    WaitServingMainThread([this] {
        std::lock_guard<std::mutex> lock(FLock);
        // No task at all (every job refused): nothing to wait for.
        return (FTasks.empty() || AllEnded()) && FPending.empty() && FDelivering == 0;
    });
}

void TWorkerRunConverter::ClearTasks() {
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(FLock);
        for (auto& t : FTasks) running = running || t->State == TTaskState::tsRunning;
    }
    if (running) Stop(true);
    StopMonitor();
    KillAll();
    std::lock_guard<std::mutex> lock(FLock);
    for (auto& t : FTasks)
        if (t->State == TTaskState::tsWait) RemoveIfEmpty(t->OutputFile);
    FTasks.clear();
    FNextWait = FEnded = 0;
    FRunning = 0;
    FWorkers.clear();
    FPending.clear();
    FLastErrMsg.clear();
    FStarted = FStopping = FPaused = FEndReported = FQuit = FMonitorDone = FDelivererDone = false;
}

std::string TWorkerRunConverter::LastErrMsg() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FLastErrMsg;
}

void TWorkerRunConverter::SetEvents(TProgressHandler OnProgress, TTerminateHandler OnTerminate) {
    FRelay->SetEvents(std::move(OnProgress), std::move(OnTerminate));
}

void TWorkerRunConverter::SetEventSink(TEventSink Sink) {
    FRelay->SetSink(std::move(Sink));
}

void TWorkerRunConverter::SetCodecThreads(int Count) {
    std::lock_guard<std::mutex> lock(FLock);
    FSettings.CodecThreads = Count < 0 ? 0 : Count;
}

void TWorkerRunConverter::SetDeliver(TDeliver Deliver) {
    FRelay->SetDeliver(std::move(Deliver));
}

void TWorkerRunConverter::SetPreview(bool On, int Width, int Height, int TaskIndex) {
    std::lock_guard<std::mutex> lock(FLock);
    FPreview = On;
    FPreviewWidth = std::max(1, Width);
    FPreviewHeight = std::max(1, Height);
    FPreviewTask = TaskIndex < 0 ? -1 : TaskIndex;
    for (auto& w : FWorkers)
        if (w->Task && w->Fd >= 0 && !w->StopSent)
            SendLine(*w, EncodePreviewCommand(PreviewFor(*w->Task), FPreviewWidth, FPreviewHeight));
}

bool TWorkerRunConverter::PreviewFor(const TTask& Task) const {
    return FPreview && (FPreviewTask < 0 || Task.Index == FPreviewTask);
}

std::vector<pid_t> TWorkerRunConverter::WorkerPids() const {
    std::lock_guard<std::mutex> lock(FLock);
    std::vector<pid_t> pids;
    for (const auto& t : FTasks)
        if (t->Worker && t->Worker->Pid > 0) pids.push_back(t->Worker->Pid);
    return pids;
}

// ---- monitor side (FLock held unless said otherwise) ----

bool TWorkerRunConverter::AllEnded() const { return FEnded == FTasks.size(); }

void TWorkerRunConverter::SetState(TTask& Task, TTaskState State) {
    auto count = [this](TTaskState S, int Step) {
        if (S == TTaskState::tsRunning) FRunning += Step;
        if (S == TTaskState::tsEnded) FEnded = size_t(int64_t(FEnded) + Step);
    };
    count(Task.State, -1);
    Task.State = State;
    count(State, +1);
}

void TWorkerRunConverter::ReportEndOfAll() {
    // As the component: no tasks, no end of all tasks.
    if (FEndReported || FTasks.empty() || !AllEnded()) return;
    FEndReported = true;
    FPending.push_back(EndEvent(-1, true, false));
}

void TWorkerRunConverter::EnsureMonitor() {
    std::lock_guard<std::mutex> lock(FLock);
    if (FMonitor.joinable() || FQuit) return;
    FMonitorDone = FDelivererDone = false;
    FMonitor = std::thread([this] { MonitorLoop(); });
    FDeliverer = std::thread([this] { DeliverLoop(); });
}

void TWorkerRunConverter::StopMonitor() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FQuit = true;
    }
    FHandOver.notify_all();
    Wake();
    if (!FMonitor.joinable()) return;
    // The delivering thread may be handing an event to this thread: keep serving until both have left.
    WaitServingMainThread([this] {
        std::lock_guard<std::mutex> lock(FLock);
        return FMonitorDone && FDelivererDone;
    });
    FMonitor.join();
    FDeliverer.join();
}

void TWorkerRunConverter::Wake() {
    if (FWakeWrite < 0) return;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(FWakeWrite, &c, 1);  // a full pipe wakes as well
}

void TWorkerRunConverter::SendLine(TWorker& Worker, const std::string& Line) {
    const std::string text = Line + "\n";
    size_t sent = 0;
    for (int tries = 0; sent < text.size() && tries < 50; ++tries) {
        const ssize_t n = ::send(Worker.Fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{Worker.Fd, POLLOUT, 0};
            ::poll(&p, 1, 20);
        } else {
            return;  // the worker is gone; its end of file tells the rest
        }
    }
}

void TWorkerRunConverter::FillSlots() {
    // Tasks start in list order: none before FNextWait waits, so each pass starts where the last left.
    for (; FNextWait < FTasks.size() && FRunning < FMaxRunning; ++FNextWait) {
        TTask* t = FTasks[FNextWait].get();
        if (t->State != TTaskState::tsWait) continue;
        if (!t->HasOutput) {
            FailTask(*t, "At least one output file must be specified");
            continue;
        }
        TWorker* idle = nullptr;
        for (auto& w : FWorkers)
            if (!w->Task && w->Fd >= 0 && w->Pid > 0) {
                idle = w.get();
                break;
            }
        if (!idle) idle = Spawn(*t);
        if (!idle && t->State == TTaskState::tsWait) break;  // out of descriptors or processes: later
        if (!idle) continue;  // the task has ended with the reason
        Assign(*idle, *t);
    }
    // Workers with nothing left to do are let go (they leave at their end of input).
    const bool waiting = !FStopping && FEnded + size_t(FRunning) < FTasks.size();
    if (!waiting)
        for (auto& w : FWorkers)
            if (!w->Task) LetGo(*w);
    ReportEndOfAll();
}

void TWorkerRunConverter::LetGo(TWorker& Worker) {
    if (Worker.Fd >= 0) ::close(Worker.Fd);
    Worker.Fd = -1;
}

void TWorkerRunConverter::EndTask(TTask& Task, const TConversionEvent& End) {
    SetState(Task, TTaskState::tsEnded);
    Task.Worker = nullptr;
    TConversionEvent e = End;
    e.Kind = TEventKind::ekEnd;
    e.Index = Task.Index;
    FPending.push_back(e);
}

void TWorkerRunConverter::FailTask(TTask& Task, const std::string& Message) {
    TConversionEvent e;
    e.Exception = true;
    e.Message = Message;
    EndTask(Task, e);
}

TWorkerRunConverter::TWorker* TWorkerRunConverter::Spawn(TTask& Task) {
    // Out of descriptors or processes is passing while other workers run: the task waits and is
    // tried again when one ends (the monitor fills the slots again); alone, it fails after a minute.
    auto retry = [&](int Error) {
        if (Error != EMFILE && Error != ENFILE && Error != EAGAIN && Error != ENOMEM) return false;
        const auto now = std::chrono::steady_clock::now();
        const bool others = FRunning > 0;
        if (others) Task.RetryingSince = {};
        if (Task.RetryingSince == std::chrono::steady_clock::time_point{}) Task.RetryingSince = now;
        return others || now - Task.RetryingSince < std::chrono::seconds(60);
    };
    int sv[2];
    const int fault = FSettings.StartFault ? FSettings.StartFault() : 0;
    if (fault != 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        const int error = fault != 0 ? fault : errno;
        if (!retry(error))
            FailTask(Task, "The conversion process could not be started (" + std::string(std::strerror(error)) + ")");
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sv[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, sv[1], STDOUT_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> words{FSettings.Program};
    words.insert(words.end(), FSettings.Arguments.begin(), FSettings.Arguments.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, FSettings.Program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(sv[1]);
    if (rc != 0) {
        ::close(sv[0]);
        if (retry(rc)) return nullptr;
        FailTask(Task, "The conversion process could not be started (" + FSettings.Program + ": " +
                           std::string(std::strerror(rc)) + ")");
        return nullptr;
    }
    ::fcntl(sv[0], F_SETFL, ::fcntl(sv[0], F_GETFL) | O_NONBLOCK);
    auto worker = std::make_unique<TWorker>();
    worker->Pid = pid;
    worker->Fd = sv[0];
    FWorkers.push_back(std::move(worker));
    return FWorkers.back().get();
}

void TWorkerRunConverter::Assign(TWorker& Worker, TTask& Task) {
    SetState(Task, TTaskState::tsRunning);
    Task.Worker = &Worker;
    Worker.Task = &Task;
    Worker.StopSent = Worker.Killed = false;

    TWorkerTask w;
    w.Index = Task.Index;
    w.LibraryFolder = FLibraryFolder;
    w.CodecThreads = Task.CodecThreads;
    w.ProgressInterval = FSettings.ProgressInterval;
    w.LogLevel = FSettings.LogLevel;
    w.Preview = PreviewFor(Task);
    w.PreviewWidth = FPreviewWidth;
    w.PreviewHeight = FPreviewHeight;
    w.InputFile = Task.InputFile;
    w.Input = Task.Input;
    w.OutputFile = Task.OutputFile;
    w.Output = Task.Output;
    SendLine(Worker, EncodeWorkerTask(w));
    if (FPaused) ::kill(Worker.Pid, SIGSTOP);
}

void TWorkerRunConverter::ReadWorker(TWorker& Worker) {
    char chunk[65536];
    const ssize_t n = ::read(Worker.Fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        // End of file: the worker is leaving (or gone); it is reaped by the monitor.
        LetGo(Worker);
        Reap(Worker);
        return;
    }
    Worker.Buffer.append(chunk, size_t(n));
    size_t start = 0, end;
    while ((end = Worker.Buffer.find('\n', start)) != std::string::npos) {
        std::optional<TConversionEvent> e = DecodeEvent(std::string_view(Worker.Buffer).substr(start, end - start));
        start = end + 1;
        if (!e || !Worker.Task) continue;  // not an event, or no task it could belong to
        e->Index = Worker.Task->Index;
        switch (e->Kind) {
            case TEventKind::ekEnd: {
                TTask& task = *Worker.Task;
                Worker.Task = nullptr;
                ++Worker.TasksRun;
                EndTask(task, *e);
                if (FSettings.TasksPerWorker > 0 && Worker.TasksRun >= FSettings.TasksPerWorker) LetGo(Worker);
                break;
            }
            case TEventKind::ekProgress:
            case TEventKind::ekLog:
            case TEventKind::ekError:
            case TEventKind::ekPreview:
                FPending.push_back(std::move(*e));
                break;
            default: break;
        }
    }
    Worker.Buffer.erase(0, start);
    ReportEndOfAll();  // the monitor starts the next waiting task on its next turn
}

void TWorkerRunConverter::Reap(TWorker& Worker) {
    int status = 0;
    const pid_t r = ::waitpid(Worker.Pid, &status, WNOHANG);
    if (r == 0) return;  // still there
    Worker.Pid = -1;
    if (TTask* task = Worker.Task) {
        // Ended without its end event.
        Worker.Task = nullptr;
        TConversionEvent e;
        if (Worker.Killed) {
            e.Message = "The conversion process did not stop in time and was ended";
        } else {
            e.Exception = true;
            if (r < 0)
                e.Message = Unexpected(std::strerror(errno));
            else if (WIFSIGNALED(status))
                e.Message = Unexpected(SignalText(WTERMSIG(status)));
            else
                e.Message = Unexpected("exit status " + std::to_string(WEXITSTATUS(status)));
        }
        RemoveIfEmpty(task->OutputFile);
        EndTask(*task, e);
    }
    ReportEndOfAll();  // the monitor starts the next waiting task on its next turn
}

void TWorkerRunConverter::Deliver(std::vector<TConversionEvent>& Events) {
    for (const auto& e : Events) {
        FRelay->Hand(e);
        std::lock_guard<std::mutex> lock(FLock);
        --FDelivering;
    }
    WakeMainThread();
    Events.clear();
}

void TWorkerRunConverter::DeliverLoop() {
    std::vector<TConversionEvent> events;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(FLock);
            FHandOver.wait(lock, [this] { return FQuit || !FPending.empty(); });
            if (FQuit) {
                FDelivering = 0;
                FDelivererDone = true;
                break;
            }
            events.swap(FPending);
            FDelivering += int(events.size());
        }
        Deliver(events);
    }
    WakeMainThread();
}

void TWorkerRunConverter::MonitorLoop() {
    std::vector<pollfd> fds;
    std::vector<TWorker*> owners;
    for (;;) {
        int timeout = -1;  // nothing timed: sleep until a worker writes or an operation wakes us
        const auto atMost = [&timeout](int Ms) { timeout = timeout < 0 ? Ms : std::min(timeout, Ms); };
        fds.clear();
        owners.clear();
        {
            std::lock_guard<std::mutex> lock(FLock);
            if (FQuit) {
                FMonitorDone = true;
                break;
            }
            // Workers that have left are reaped first: a task they leave ends and frees its slot now.
            for (auto& w : FWorkers)
                if (w->Fd < 0 && w->Pid > 0) Reap(*w);
            FWorkers.erase(std::remove_if(FWorkers.begin(), FWorkers.end(),
                                          [](const auto& w) { return w->Pid <= 0 && w->Fd < 0; }),
                           FWorkers.end());
            if (FStarted && !FStopping) {
                FillSlots();
                // Tasks left waiting with none running (a worker could not be started for now): no
                // worker's end will wake us to try again, so look again after a while.
                if (FRunning == 0 && FEnded < FTasks.size()) atMost(200);
            }
            if (FStopping)
                for (auto& w : FWorkers)
                    if (!w->Task) LetGo(*w);
            const auto now = std::chrono::steady_clock::now();
            for (size_t i = 0; i < FWorkers.size(); ++i) {
                TWorker* w = FWorkers[i].get();
                if (w->Task && w->StopSent && !w->Killed && w->Pid > 0) {
                    if (now >= w->KillAt) {
                        ::kill(w->Pid, SIGKILL);
                        w->Killed = true;
                    } else {
                        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(w->KillAt - now);
                        atMost(int(left.count()) + 1);
                    }
                }
                if (w->Fd >= 0) {
                    fds.push_back({w->Fd, POLLIN, 0});
                    owners.push_back(w);
                } else if (w->Pid > 0) {
                    atMost(10);  // let go or at its end of file: reaped as soon as it has exited
                }
            }
            if (!FPending.empty()) FHandOver.notify_one();
        }
        // Also without events: a waiter may read what this turn changed (a worker started, a task ended).
        WakeMainThread();
        {
            std::lock_guard<std::mutex> lock(FLock);
            if (FQuit) continue;
        }
        fds.push_back({FWakeRead, POLLIN, 0});
        ::poll(fds.data(), fds.size(), timeout);
        char drain[64];
        while (::read(FWakeRead, drain, sizeof drain) > 0) {
        }
        std::lock_guard<std::mutex> lock(FLock);
        for (size_t i = 0; i + 1 < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            TWorker* w = owners[i];
            const bool alive = std::any_of(FWorkers.begin(), FWorkers.end(), [&](const auto& p) { return p.get() == w; });
            if (alive && w->Fd == fds[i].fd) ReadWorker(*w);
        }
    }
    WakeMainThread();
}

void TWorkerRunConverter::KillAll() {
    std::lock_guard<std::mutex> lock(FLock);
    for (auto& w : FWorkers) {
        if (w->Pid > 0) {
            ::kill(w->Pid, SIGKILL);
            ::waitpid(w->Pid, nullptr, 0);
            w->Pid = -1;
        }
        LetGo(*w);
        w->Task = nullptr;
    }
    FWorkers.clear();
    for (auto& t : FTasks) {
        t->Worker = nullptr;
        if (t->State == TTaskState::tsRunning) SetState(*t, TTaskState::tsEnded);
    }
}

}  // namespace tessera
