// tessera-cli worker: runs conversion tasks in this process for a parent that keeps each conversion
// apart from its own process (a crash or abort here ends the task in progress only).
//
// Input (standard input), one JSON line each: a task (TWorkerTask), run to its end before the next
// is read; while a task runs, commands: {"command":"stop"} stops it (its output is finalised),
// {"command":"preview","on":true,"width":W,"height":H} turns encoded pictures on or off.
// A command is for the task whose line came before it, even when it arrives while that task is
// still being set up (the libraries loading, the files opening): it is kept for the task, not lost.
// End of input ends the worker once the task in progress has ended. The worker is killed when its
// parent dies.
// Output (standard output): the event stream (progress, log, error, preview, end), one JSON line
// each; every task ends with exactly one end event.
// Exit status: 0 every task finished, 1 a task did not, 2 a line was not a task.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "ConversionEvents.h"
#include "EventOutput.h"
#include "FFmpegLogger.h"
#include "FFmpegVCL.h"
#include "JsonLine.h"
#include "MainThread.h"

namespace tessera::cli {
namespace {

void PrintWorkerUsage(std::FILE* Out) {
    std::fprintf(Out,
                 "Usage: tessera-cli worker\n"
                 "\n"
                 "Runs conversion tasks read as JSON lines from standard input, one after another,\n"
                 "and writes their events as JSON lines to standard output (see the README,\n"
                 "\"Event stream\"). Used by the conversion run to keep conversions out of its own\n"
                 "process.\n");
}

// Standard input, split into lines; the first line is the task, the rest are commands.
class TLineReader {
public:
    // The next line without its end; false at end of input.
    bool Next(std::string& Line) {
        for (;;) {
            const size_t end = FBuffer.find('\n');
            if (end != std::string::npos) {
                Line = FBuffer.substr(0, end);
                FBuffer.erase(0, end + 1);
                return true;
            }
            if (FEof) return false;
            pollfd p{STDIN_FILENO, POLLIN, 0};
            const int r = ::poll(&p, 1, -1);
            if (r <= 0) {
                if (r < 0 && errno != EINTR) FEof = true;
                continue;
            }
            char chunk[4096];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                FEof = true;
                continue;
            }
            FBuffer.append(chunk, size_t(n));
        }
    }

private:
    std::string FBuffer;
    bool FEof = false;
};

TConversionEvent Event(TEventKind Kind, int Index) {
    TConversionEvent e;
    e.Kind = Kind;
    e.Index = Index;
    return e;
}

// The failure of a task that could not be set up: its error and its end.
int SetupFailed(int Index, const std::string& Message) {
    TConversionEvent e = Event(TEventKind::ekError, Index);
    e.Message = Message;
    WriteEvent(e);
    e = Event(TEventKind::ekEnd, Index);
    e.Exception = true;
    e.Message = Message;
    WriteEvent(e);
    return 1;
}

// The picture scaled (nearest pixel) to fit Width x Height, never enlarged; packed BGR rows.
TConversionEvent PreviewEvent(int Index, const TBitmap24& Bitmap, int Width, int Height) {
    TConversionEvent e = Event(TEventKind::ekPreview, Index);
    const int w = Bitmap.Width(), h = Bitmap.Height();
    if (w <= 0 || h <= 0) return e;
    const double scale = std::min({1.0, double(Width) / w, double(Height) / h});
    e.Width = std::max(1, int(w * scale));
    e.Height = std::max(1, int(h * scale));
    e.Pixels.resize(size_t(e.Width) * size_t(e.Height) * 3);
    for (int y = 0; y < e.Height; ++y) {
        const uint8_t* row = Bitmap.ScanLine(int(int64_t(y) * h / e.Height));
        char* out = e.Pixels.data() + size_t(y) * size_t(e.Width) * 3;
        for (int x = 0; x < e.Width; ++x) {
            const uint8_t* p = row + size_t(int64_t(x) * w / e.Width) * 3;
            out[x * 3] = char(p[0]);
            out[x * 3 + 1] = char(p[1]);
            out[x * 3 + 2] = char(p[2]);
        }
    }
    return e;
}

// What the commands asked of one task so far.
struct TTaskControl {
    bool StopRequested = false;
    bool PreviewOn = false, PreviewChanged = false;
    int PreviewWidth = 160, PreviewHeight = 120;
};

struct TQueuedTask {
    TWorkerTask Task;
    std::shared_ptr<TTaskControl> Control;
};

// Commands and tasks as they arrive; the reader thread fills it, the main thread takes from it.
// Every member (and every task's control) under Lock.
struct TInbox {
    std::mutex Lock;
    std::vector<TQueuedTask> Tasks;
    std::shared_ptr<TTaskControl> Latest;  // the control of the task read last: commands go there
    std::string BadTask;  // why a line was neither a command nor a task
    bool Ended = false;   // end of input
};

void ReadInput(TLineReader& Input, TInbox& Inbox) {
    std::string line;
    while (Input.Next(line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::optional<TJsonValue> v = TJsonValue::Parse(line);
        std::string command;
        if (v && v->Get("command", command)) {
            std::lock_guard<std::mutex> lock(Inbox.Lock);
            TTaskControl* control = Inbox.Latest.get();
            if (!control) {
                // No task yet: nothing to stop or preview.
            } else if (command == "stop") {
                control->StopRequested = true;
            } else if (command == "preview") {
                v->Get("on", control->PreviewOn);
                v->Get("width", control->PreviewWidth);
                v->Get("height", control->PreviewHeight);
                control->PreviewWidth = std::max(1, control->PreviewWidth);
                control->PreviewHeight = std::max(1, control->PreviewHeight);
                control->PreviewChanged = true;
            }
        } else {
            std::string why;
            std::optional<TWorkerTask> task = DecodeWorkerTask(line, &why);
            std::lock_guard<std::mutex> lock(Inbox.Lock);
            if (task) {
                auto control = std::make_shared<TTaskControl>();
                control->PreviewOn = task->Preview;
                control->PreviewWidth = std::max(1, task->PreviewWidth);
                control->PreviewHeight = std::max(1, task->PreviewHeight);
                Inbox.Latest = control;
                Inbox.Tasks.push_back({std::move(*task), std::move(control)});
            } else {
                Inbox.BadTask = "Invalid task: " + why;
            }
        }
        WakeMainThread();
    }
    std::lock_guard<std::mutex> lock(Inbox.Lock);
    Inbox.Ended = true;
    WakeMainThread();
}

// Tests: with TESSERA_WORKER_RECORDS naming a file, every task is added to it as one task line,
// with the records exactly as they are handed to the engine, so a test can compare each field with
// what the parent sent.
void NoteRecords(const TWorkerTask& Task) {
    const char* file = std::getenv("TESSERA_WORKER_RECORDS");
    if (!file || !*file) return;
    const std::string line = EncodeWorkerTask(Task) + "\n";
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (::write(fd, line.data(), line.size()) != ssize_t(line.size())) std::fprintf(stderr, "worker: record note cut short\n");
    ::close(fd);
}

// Runs one task to its end on this (the main) thread; true when it finished.
bool RunTask(const TWorkerTask& Task, TTaskControl& Control, TInbox& Inbox) {
    const int index = Task.Index;
    RIRovevIRE component;
    if (!component.LoadAVLib(Task.LibraryFolder)) return SetupFailed(index, component.LastErrMsg()) == 0;
    component.SetCodecThreads(Task.CodecThreads);
    component.SetProgressInterval(Task.ProgressInterval);
    component.SetParkWaitingTasks(false);  // the task starts at once: its files are opened once

    component.OnProgress = [index](int, int AFrameNumber, int AFPS, int ACurrentDuration, float AQuality,
                                   float ABitRate, int64_t ACurrentSize, int ATotalOutputDuration) {
        WriteEvent(ProgressEvent(index, AFrameNumber, AFPS, ACurrentDuration, AQuality, ABitRate, ACurrentSize, ATotalOutputDuration));
    };
    std::atomic<bool> ended{false}, finished{false};
    component.OnTerminate = [&](int AIndex, bool AFinished, bool AException, const std::string& AMessage) {
        if (AIndex < 0) {
            ended = true;
            WakeMainThread();
            return;
        }
        finished = AFinished;
        TConversionEvent e = Event(TEventKind::ekEnd, index);
        e.Finished = AFinished;
        e.Exception = AException;
        e.Message = AMessage;
        WriteEvent(e);
    };
    component.OnPreviewBitmap = [&](int, const TBitmap24& ABitmap, int AFrameNumber, int64_t APTS) {
        int w, h;
        {
            std::lock_guard<std::mutex> lock(Inbox.Lock);
            if (!Control.PreviewOn) return;
            w = Control.PreviewWidth;
            h = Control.PreviewHeight;
        }
        TConversionEvent e = PreviewEvent(index, ABitmap, w, h);
        e.FrameNumber = AFrameNumber;
        e.PTS = APTS;
        WriteEvent(e);
    };
    // The preview as asked by now: the task's line or a command read since.
    bool previewOn;
    {
        std::lock_guard<std::mutex> lock(Inbox.Lock);
        previewOn = Control.PreviewOn;
        Control.PreviewChanged = false;
    }
    component.SetPreviewBitmap(previewOn);

    NoteRecords(Task);
    const int taskIndex = component.AddInput(Task.InputFile, &Task.Input);
    if (taskIndex < 0) return SetupFailed(index, component.LastErrMsg()) == 0;
    if (!component.AddOutput(taskIndex, Task.OutputFile, &Task.Output)) {
        const std::string message = component.LastErrMsg();
        component.ClearTasks();
        return SetupFailed(index, message) == 0;
    }

    component.StartConvert(1);
    bool stopped = false;
    while (!ended) {
        bool stop = false, previewChanged = false;
        // The reader and the end of the task wake this wait.
        WaitServingMainThread([&] {
            std::lock_guard<std::mutex> lock(Inbox.Lock);
            return ended.load() || (Control.StopRequested && !stopped) || Control.PreviewChanged;
        });
        {
            std::lock_guard<std::mutex> lock(Inbox.Lock);
            stop = Control.StopRequested;
            previewChanged = Control.PreviewChanged;
            previewOn = Control.PreviewOn;
            Control.PreviewChanged = false;
        }
        if (previewChanged) component.SetPreviewBitmap(previewOn);
        if (stop && !stopped) {
            stopped = true;
            component.Stop(false);
        }
    }
    component.ClearTasks();
    return finished;
}

}  // namespace

int RunWorkerCommand(const std::vector<std::string>& Args) {
    for (const auto& a : Args) {
        if (a == "--help" || a == "-h") {
            PrintWorkerUsage(stdout);
            return 0;
        }
        std::fprintf(stderr, "tessera-cli worker: unknown argument '%s'\n", a.c_str());
        return 2;
    }
    // The parent stops the tasks; a terminal's Ctrl+C reaches the parent, which asks us to stop.
    // Should the parent die, so does the worker (even while stopped by a pause).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);

    // Log lines go to the task in progress (its index and level).
    std::atomic<int> logIndex{0};
    std::atomic<TLogLevel> logLevel{llWarning};
    GetLogger().OnLog = [&](const void*, uint32_t, TLogLevel Level, const std::string& Msg) {
        if (Level > logLevel.load()) return;
        TConversionEvent e = Event(TEventKind::ekLog, logIndex);
        e.Level = Level;
        e.Message = Msg;
        while (!e.Message.empty() && (e.Message.back() == '\n' || e.Message.back() == '\r')) e.Message.pop_back();
        if (!e.Message.empty()) WriteEvent(e);
    };

    TLineReader input;
    TInbox inbox;
    std::thread reader([&] { ReadInput(input, inbox); });
    int status = 0;
    for (;;) {
        std::optional<TQueuedTask> task;
        WaitServingMainThread([&] {
            std::lock_guard<std::mutex> lock(inbox.Lock);
            return !inbox.Tasks.empty() || inbox.Ended || !inbox.BadTask.empty();
        });
        {
            std::lock_guard<std::mutex> lock(inbox.Lock);
            if (!inbox.BadTask.empty()) {
                SetupFailed(0, inbox.BadTask);
                inbox.BadTask.clear();
                status = 2;
                continue;
            }
            if (inbox.Tasks.empty()) break;  // end of input
            task = std::move(inbox.Tasks.front());
            inbox.Tasks.erase(inbox.Tasks.begin());
        }
        logIndex = task->Task.Index;
        logLevel = task->Task.LogLevel;
        if (!RunTask(task->Task, *task->Control, inbox) && status == 0) status = 1;
    }
    reader.join();
    GetLogger().OnLog = nullptr;
    return status;
}

}  // namespace tessera::cli
