// The worker-process converter: crashes and kills end one task only, pause stops the processes,
// stop finalises, many jobs leave nothing behind, preview pictures come only while asked.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "AVProbe.h"
#include "ComponentRunConverter.h"
#include "FFmpegTask.h"
#include "Fixtures.h"
#include "MainThread.h"
#include "RecordFields.h"
#include "TempDir.h"
#include "WorkerRunConverter.h"

using namespace tessera;
namespace fields = tessera::testing;
using tessera::testing::TTempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;  // the sanitizer turns a segmentation fault into an exit status
#else
constexpr bool Sanitized = false;
#endif

std::string Hook(const std::string& Behaviour) { return std::string("vhook=") + TESSERA_BEHAVIOUR_HOOK + " " + Behaviour; }

TWorkerSettings Settings() {
    TWorkerSettings s;
    const char* bin = std::getenv("TESSERA_BIN_DIR");
    s.Program = (fs::path(bin ? bin : ".") / "tessera-cli").string();
    s.ProgressInterval = 100;
    s.StopGrace = 5s;
    return s;
}

// Every event the converter delivers, and the terminate calls in order.
struct TRecorder {
    std::vector<TConversionEvent> Events;
    std::map<int, TConversionEvent> Ends;
    std::vector<int> EndOrder;
    bool AllEnded = false;
    std::function<void(const TConversionEvent&)> OnEvent;

    void Attach(IRunConverter& C) {
        C.SetEventSink([this](const TConversionEvent& E) {
            Events.push_back(E);
            if (OnEvent) OnEvent(E);
        });
        C.SetEvents(nullptr, [this](int AIndex, bool AFinished, bool AException, const std::string& AMessage) {
            EndOrder.push_back(AIndex);
            if (AIndex < 0) {
                AllEnded = true;
                return;
            }
            TConversionEvent e;
            e.Finished = AFinished;
            e.Exception = AException;
            e.Message = AMessage;
            Ends[AIndex] = e;
        });
    }
    bool WaitAll(std::chrono::milliseconds Timeout = 60s) {
        return WaitServingMainThread([this] { return AllEnded; }, Timeout);
    }
    int Progresses(int Index) const {
        int n = 0;
        for (const auto& e : Events) n += e.Kind == TEventKind::ekProgress && e.Index == Index;
        return n;
    }
};

// An MPEG-4/MP2 AVI of Input; ExtOptions for hooks; RecordingMs above 0 shortens it.
void AddTask(TWorkerRunConverter& C, const fs::path& Input, const fs::path& Output, const std::string& Ext = "",
             int RecordingMs = -1) {
    TInputOptions in;
    TOutputOptions out;
    out.VideoCodec = "mpeg4";
    out.AudioCodec = "mp2";
    out.ExtOptions = Ext;
    out.RecordingTime = RecordingMs;
    const int index = C.AddInput(Input.string(), in);
    ASSERT_GE(index, 0) << C.LastErrMsg();
    ASSERT_TRUE(C.AddOutput(index, Output.string(), out));
}

// The container duration of a file that opens, else -1.
int64_t ProbedDuration(const fs::path& File) {
    TAVProbe probe;
    if (!probe.LoadAVLib("") || !probe.LoadFile(File)) return -1;
    TFileStreamInfo info;
    probe.GetFileStreamInfo(info);
    return info.Duration;
}

std::vector<pid_t> Children() {
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream f(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t ppid;
        rest >> state >> ppid;
        if (ppid == ::getpid()) pids.push_back(pid_t(std::stoi(name)));
    }
    return pids;
}

// utime + stime of a process in clock ticks, and its state letter.
std::pair<long long, char> CpuTicks(pid_t Pid) {
    std::ifstream f("/proc/" + std::to_string(Pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    char state = '?';
    rest >> state;
    std::string field;
    for (int i = 0; i < 10; ++i) rest >> field;  // ppid .. cmajflt
    long long utime = 0, stime = 0;
    rest >> utime >> stime;
    return {utime + stime, state};
}

// How often the threads of a process have gone to sleep (voluntary context switches): each wake-up
// of a sleeping thread adds one when it sleeps again.
long long Sleeps(const std::string& Pid) {
    long long n = 0;
    for (const auto& task : fs::directory_iterator("/proc/" + Pid + "/task")) {
        std::ifstream f(task.path() / "status");
        std::string line;
        while (std::getline(f, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) n += std::stoll(line.substr(line.find(':') + 1));
    }
    return n;
}

int OpenFiles() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

}  // namespace

// A task whose worker dies, by its own crash or killed from outside, ends alone with "Error" and the
// reason; the tasks before and after it finish and their outputs are complete.
TEST(WorkerRun, ADyingWorkerEndsItsTaskOnly) {
    struct TCase {
        const char* Name;
        const char* Behaviour;  // of the middle task's hook
        bool KillIt;
        const char* Reason;
    };
    const TCase cases[] = {
        {"crash", "crash 10", false, Sanitized ? "" : "Segmentation fault"},
        {"killed", "sleep 30", true, "Killed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir out;
        TWorkerRunConverter conv(Settings());
        TRecorder rec;
        rec.Attach(conv);
        bool killed = false;
        rec.OnEvent = [&](const TConversionEvent& E) {
            if (c.KillIt && !killed && E.Kind == TEventKind::ekProgress && E.Index == 1) {
                const auto pids = conv.WorkerPids();
                ASSERT_EQ(pids.size(), 1u);
                killed = ::kill(pids[0], SIGKILL) == 0;
            }
        };
        conv.LoadAVLib("");
        AddTask(conv, fixtures::Path(fixtures::H264AacMp4.Name), out / "a.avi");
        AddTask(conv, fixtures::Path(fixtures::Mpeg4Mp3Avi.Name), out / "b.avi", Hook(c.Behaviour));
        AddTask(conv, fixtures::Path(fixtures::Flv1Mp3Flv.Name), out / "c.avi");
        conv.StartConvert(1);
        ASSERT_TRUE(rec.WaitAll());

        EXPECT_EQ(rec.EndOrder, (std::vector<int>{0, 1, 2, -1}));
        EXPECT_TRUE(rec.Ends[0].Finished);
        EXPECT_FALSE(rec.Ends[1].Finished);
        EXPECT_TRUE(rec.Ends[1].Exception);
        EXPECT_EQ(rec.Ends[1].Message.rfind("The conversion process stopped unexpectedly (", 0), 0u) << rec.Ends[1].Message;
        EXPECT_NE(rec.Ends[1].Message.find(std::string(c.Reason) + ")"), std::string::npos) << rec.Ends[1].Message;
        EXPECT_TRUE(rec.Ends[2].Finished);
        EXPECT_TRUE(!c.KillIt || killed);
        EXPECT_NEAR(double(ProbedDuration(out / "a.avi")), 2e6, 1e5);
        EXPECT_NEAR(double(ProbedDuration(out / "c.avi")), 2e6, 1e5);
        conv.ClearTasks();
        EXPECT_TRUE(Children().empty());
    }
}

// Paused workers are stopped processes: no CPU time, no output growth; Resume goes on; Stop while
// paused finalises the outputs.
TEST(WorkerRun, PauseStopsTheProcessesAndStopWhilePausedFinalises) {
    TTempDir out;
    TWorkerRunConverter conv(Settings());
    TRecorder rec;
    rec.Attach(conv);
    conv.LoadAVLib("");
    // 80 ms a picture: the jobs last about 4 s, so a busy machine still stops them part-way.
    AddTask(conv, fixtures::Path(fixtures::H264AacMp4.Name), out / "a.avi", Hook("sleep 80"));
    AddTask(conv, fixtures::Path(fixtures::Mpeg4Mp3Avi.Name), out / "b.avi", Hook("sleep 80"));
    conv.StartConvert(2);
    ASSERT_TRUE(WaitServingMainThread([&] { return rec.Progresses(0) > 0 && rec.Progresses(1) > 0; }, 30s));

    const auto pids = conv.WorkerPids();
    ASSERT_EQ(pids.size(), 2u);
    conv.Pause();
    // A stop signal takes effect when the process is next scheduled, which on a loaded machine
    // may be a while.
    EXPECT_TRUE(WaitServingMainThread([&] {
        for (pid_t p : pids)
            if (CpuTicks(p).second != 'T') return false;
        return true;
    }, 10s));
    std::vector<long long> ticks;
    for (pid_t p : pids) ticks.push_back(CpuTicks(p).first);
    const auto sizeA = fs::file_size(out / "a.avi"), sizeB = fs::file_size(out / "b.avi");
    std::this_thread::sleep_for(500ms);
    ProcessMainThreadCalls();
    for (size_t i = 0; i < pids.size(); ++i) EXPECT_EQ(CpuTicks(pids[i]).first, ticks[i]);
    EXPECT_EQ(fs::file_size(out / "a.avi"), sizeA);
    EXPECT_EQ(fs::file_size(out / "b.avi"), sizeB);

    conv.Resume();
    const int before = rec.Progresses(0);
    ASSERT_TRUE(WaitServingMainThread([&] { return rec.Progresses(0) > before; }, 30s));
    EXPECT_FALSE(rec.AllEnded);

    conv.Pause();
    conv.Stop(true);
    ASSERT_TRUE(rec.AllEnded);
    for (int i : {0, 1}) {
        EXPECT_FALSE(rec.Ends[i].Finished) << i;
        EXPECT_FALSE(rec.Ends[i].Exception) << rec.Ends[i].Message;
    }
    // Stopped part-way: the files are whole containers, shorter than the sources.
    for (const char* name : {"a.avi", "b.avi"}) {
        const int64_t d = ProbedDuration(out / name);
        EXPECT_GT(d, 0) << name;
        EXPECT_LT(d, 1900000) << name;
    }
    conv.ClearTasks();
    EXPECT_TRUE(Children().empty());
}

// Many short jobs, four at once: every one finishes, and the parent keeps no process and no open
// file of them (under the sanitizer build the leak check covers its memory).
// Waiting costs nothing: a parent whose run is paused and a worker waiting for its task sleep until
// something happens, where a wait that looks again on a timer wakes hundreds of times a second.
TEST(WorkerRun, WaitingTakesNoPeriodicWakeUps) {
    constexpr auto Window = 1s;
    constexpr long long AtMost = 5;  // a handful; a 5 ms poll takes 200
    {
        TTempDir out;
        TWorkerRunConverter conv(Settings());
        TRecorder rec;
        rec.Attach(conv);
        conv.LoadAVLib("");
        AddTask(conv, fixtures::Path(fixtures::H264AacMp4.Name), out / "a.avi", Hook("sleep 80"));
        conv.StartConvert(1);
        ASSERT_TRUE(WaitServingMainThread([&] { return rec.Progresses(0) > 0; }, 30s));
        conv.Pause();
        // Events the worker wrote before it stopped are handed over first.
        WaitServingMainThread([] { return false; }, 300ms);
        const uint64_t wakeUps = MainThreadWakeUps();
        const long long sleeps = Sleeps("self");
        WaitServingMainThread([] { return false; }, Window);
        EXPECT_LE(MainThreadWakeUps() - wakeUps, uint64_t(AtMost)) << "the waiting main thread";
        EXPECT_LE(Sleeps("self") - sleeps, AtMost + 2) << "every thread of the parent (its monitor)";
        conv.Stop(true);
        EXPECT_TRUE(rec.AllEnded);
    }
    {
        // A worker whose parent has not sent its task yet.
        int input[2];
        ASSERT_EQ(::pipe(input), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        std::string program = Settings().Program, command = "worker";
        char* argv[] = {program.data(), command.data(), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        std::this_thread::sleep_for(500ms);  // started and waiting
        const long long sleeps = Sleeps(std::to_string(pid));
        std::this_thread::sleep_for(Window);
        EXPECT_LE(Sleeps(std::to_string(pid)) - sleeps, AtMost) << "every thread of the worker";
        ::close(input[1]);  // end of input: the worker leaves
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

TEST(WorkerRun, ManyJobsLeaveNothingBehind) {
    constexpr int Jobs = 50;
    TTempDir out;
    const int filesBefore = OpenFiles();
    {
        TWorkerRunConverter conv(Settings());
        TRecorder rec;
        rec.Attach(conv);
        conv.LoadAVLib("");
        for (int i = 0; i < Jobs; ++i)
            AddTask(conv, fixtures::Path(fixtures::H264AacMp4.Name), out / ("j" + std::to_string(i) + ".avi"), "", 120);
        conv.StartConvert(4);
        ASSERT_TRUE(rec.WaitAll(240s));
        int finished = 0;
        for (const auto& [i, e] : rec.Ends) finished += e.Finished;
        EXPECT_EQ(finished, Jobs);
        conv.ClearTasks();
        EXPECT_TRUE(Children().empty());
    }
    EXPECT_EQ(OpenFiles(), filesBefore);
}

// The workers go on while the owner thread takes no events: a task that ends hands its worker the
// next one at once, not after its events were taken. Then every event arrives, in order.
TEST(WorkerRun, AnOwnerSlowToTakeEventsHoldsUpNoWorker) {
    constexpr int Jobs = 3;
    TTempDir out;
    TWorkerRunConverter conv(Settings());
    TRecorder rec;
    rec.Attach(conv);
    std::mutex lock;
    std::condition_variable released;
    bool taking = false;
    conv.SetDeliver([&](const std::function<void()>& Call) {
        {
            std::unique_lock<std::mutex> l(lock);
            released.wait(l, [&] { return taking; });
        }
        CallInMainThread(Call);
    });
    conv.LoadAVLib("");
    for (int i = 0; i < Jobs; ++i)
        AddTask(conv, fixtures::Path(fixtures::H264AacMp4.Name), out / ("j" + std::to_string(i) + ".avi"), "", 120);
    conv.StartConvert(1);
    // One at a time: the last task writes only after the ones before it ended in their worker.
    const fs::path last = out / ("j" + std::to_string(Jobs - 1) + ".avi");
    std::error_code ec;
    const bool lastStarted = WaitServingMainThread([&] { return fs::file_size(last, ec) > 0 && !ec; }, 30s);
    EXPECT_TRUE(lastStarted) << "the tasks waited for their events to be taken";
    EXPECT_TRUE(rec.Events.empty());
    {
        std::lock_guard<std::mutex> l(lock);
        taking = true;
    }
    released.notify_all();
    ASSERT_TRUE(rec.WaitAll());
    EXPECT_EQ(rec.EndOrder, (std::vector<int>{0, 1, 2, -1}));
    for (int i = 0; i < Jobs; ++i) EXPECT_TRUE(rec.Ends[i].Finished) << i << ": " << rec.Ends[i].Message;
    // Each task's progress comes before its end.
    std::vector<bool> ended(Jobs, false);
    for (const auto& e : rec.Events) {
        if (e.Index < 0) continue;
        if (e.Kind == TEventKind::ekProgress) {
            EXPECT_FALSE(ended[size_t(e.Index)]) << e.Index;
        }
        if (e.Kind == TEventKind::ekEnd) ended[size_t(e.Index)] = true;
    }
}

// A worker takes the next task when its task ended, up to TasksPerWorker tasks; then a fresh one.
TEST(WorkerRun, AWorkerServesTasksInTurnUpToItsLimit) {
    TTempDir out;
    const fs::path pids = out / "pids.txt";
    TWorkerSettings settings = Settings();
    settings.TasksPerWorker = 2;
    TWorkerRunConverter conv(settings);
    TRecorder rec;
    rec.Attach(conv);
    conv.LoadAVLib("");
    for (int i = 0; i < 5; ++i)
        AddTask(conv, fixtures::Path(fixtures::H264AacMp4.Name), out / ("j" + std::to_string(i) + ".avi"),
                Hook("pid " + pids.string()), 120);
    conv.StartConvert(1);
    ASSERT_TRUE(rec.WaitAll());
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(rec.Ends[i].Finished) << i << ": " << rec.Ends[i].Message;
    std::ifstream in(pids);
    std::vector<long> lines, byTask;
    for (long pid; in >> pid;) lines.push_back(pid);
    // The hook is configured the same number of times for each task, each time in its worker.
    ASSERT_TRUE(!lines.empty() && lines.size() % 5 == 0) << lines.size();
    const size_t each = lines.size() / 5;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i % each == 0) byTask.push_back(lines[i]);
        EXPECT_EQ(lines[i], byTask.back()) << i;
    }
    EXPECT_EQ(byTask[0], byTask[1]);
    EXPECT_NE(byTask[1], byTask[2]);
    EXPECT_EQ(byTask[2], byTask[3]);
    EXPECT_NE(byTask[3], byTask[4]);
    EXPECT_NE(byTask[4], long(::getpid()));
}

// A task that cannot be set up, and a worker program that cannot be started, end their task with
// the reason; a missing input is refused when it is added.
TEST(WorkerRun, SetupFailuresEndTheTaskWithTheReason) {
    TTempDir out;
    {
        // A run whose jobs were all skipped has no task: stopping it returns at once.
        TWorkerRunConverter conv(Settings());
        conv.Stop(true);
        conv.ClearTasks();
    }
    {
        TWorkerRunConverter conv(Settings());
        TRecorder rec;
        rec.Attach(conv);
        conv.LoadAVLib("");
        EXPECT_EQ(conv.AddInput((out / "missing.mp4").string(), TInputOptions{}), -1);
        EXPECT_NE(conv.LastErrMsg().find("missing.mp4"), std::string::npos);
        TOutputOptions bad;
        bad.VideoCodec = "no-such-encoder";
        const int i = conv.AddInput(fixtures::Path(fixtures::H264AacMp4.Name).string(), TInputOptions{});
        ASSERT_TRUE(conv.AddOutput(i, (out / "x.avi").string(), bad));
        conv.StartConvert(1);
        ASSERT_TRUE(rec.WaitAll());
        EXPECT_TRUE(rec.Ends[0].Exception);
        EXPECT_NE(rec.Ends[0].Message.find("no-such-encoder"), std::string::npos) << rec.Ends[0].Message;
        bool errorEvent = false;
        for (const auto& e : rec.Events) errorEvent = errorEvent || e.Kind == TEventKind::ekError;
        EXPECT_TRUE(errorEvent);
    }
    {
        TWorkerSettings s = Settings();
        s.Program = (out / "no-such-program").string();
        TWorkerRunConverter conv(s);
        TRecorder rec;
        rec.Attach(conv);
        AddTask(conv, fixtures::Path(fixtures::H264AacMp4.Name), out / "y.avi");
        conv.StartConvert(1);
        ASSERT_TRUE(rec.WaitAll());
        EXPECT_TRUE(rec.Ends[0].Exception);
        EXPECT_NE(rec.Ends[0].Message.find("could not be started"), std::string::npos) << rec.Ends[0].Message;
    }
}

// Every field of both records, each away from its default, reaches the engine of a real worker
// process as it was set: the worker notes the records it hands to its engine (the task fails
// there: the values are not meant to convert).
TEST(WorkerRun, EveryRecordFieldReachesTheWorkersEngine) {
    TTempDir out;
    const fs::path noted = out / "records.jsonl";
    TInputOptions in;
    TOutputOptions output;
    int seed = 0;
    fields::FillEveryField(in, seed);
    fields::FillEveryField(output, seed);
    ::setenv("TESSERA_WORKER_RECORDS", noted.c_str(), 1);
    {
        TWorkerRunConverter conv(Settings());
        TRecorder rec;
        rec.Attach(conv);
        conv.LoadAVLib("");
        const int i = conv.AddInput(fixtures::Path(fixtures::H264AacMp4.Name).string(), in);
        ASSERT_GE(i, 0) << conv.LastErrMsg();
        ASSERT_TRUE(conv.AddOutput(i, (out / "x.avi").string(), output));
        conv.StartConvert(1);
        EXPECT_TRUE(rec.WaitAll());
    }
    ::unsetenv("TESSERA_WORKER_RECORDS");
    std::ifstream file(noted, std::ios::binary);
    std::string line;
    ASSERT_TRUE(std::getline(file, line)) << "the worker noted no task";
    std::string why;
    const std::optional<TWorkerTask> task = DecodeWorkerTask(line, &why);
    ASSERT_TRUE(task) << why;
    EXPECT_EQ(fields::Differences(fields::FieldTexts(in), fields::FieldTexts(task->Input)), "");
    EXPECT_EQ(fields::Differences(fields::FieldTexts(output), fields::FieldTexts(task->Output)), "");
    EXPECT_EQ(fields::SameFields(fields::FieldTexts(output), fields::FieldTexts(TOutputOptions{})), "");
    EXPECT_FALSE(std::getline(file, line));  // one task, noted once
}

// Preview pictures arrive only after a previewer asked, scaled to fit its size.
TEST(WorkerRun, PreviewPicturesOnlyWhileAsked) {
    TTempDir out;
    TWorkerRunConverter conv(Settings());
    TRecorder rec;
    rec.Attach(conv);
    size_t askedAt = 0;
    rec.OnEvent = [&](const TConversionEvent& E) {
        if (!askedAt && E.Kind == TEventKind::ekProgress) {
            askedAt = rec.Events.size();
            conv.SetPreview(true, 40, 40);
        }
    };
    conv.LoadAVLib("");
    AddTask(conv, fixtures::Path(fixtures::H264AacMp4.Name), out / "p.avi", Hook("sleep 25"));
    conv.StartConvert(1);
    ASSERT_TRUE(rec.WaitAll());
    ASSERT_GT(askedAt, 0u);
    int previews = 0;
    for (size_t i = 0; i < rec.Events.size(); ++i) {
        const auto& e = rec.Events[i];
        if (e.Kind != TEventKind::ekPreview) continue;
        ++previews;
        EXPECT_GE(i, askedAt);
        EXPECT_EQ(e.Width, 40);   // 160x120 fitted into 40x40
        EXPECT_EQ(e.Height, 30);
        EXPECT_EQ(e.Pixels.size(), size_t(40 * 30 * 3));
    }
    // About one picture per 100 ms over a run of more than a second.
    EXPECT_GE(previews, 3);
    EXPECT_TRUE(rec.Ends[0].Finished);
}

// A previewer may ask at any moment of a task's start: before the run starts, or while the worker
// process is still starting and loading the libraries for the task it was just given. Either way
// the pictures come for the whole task.
TEST(WorkerRun, PreviewAskedAsTheTaskStartsIsKept) {
    enum class TWhen { wBeforeStart, wAsTheWorkerTakesTheTask };
    for (TWhen when : {TWhen::wBeforeStart, TWhen::wAsTheWorkerTakesTheTask}) {
        SCOPED_TRACE(when == TWhen::wBeforeStart ? "before start" : "as the worker takes the task");
        TTempDir out;
        TWorkerRunConverter conv(Settings());
        TRecorder rec;
        rec.Attach(conv);
        conv.LoadAVLib("");
        AddTask(conv, fixtures::Path(fixtures::H264AacMp4.Name), out / "p.avi", Hook("sleep 25"));
        if (when == TWhen::wBeforeStart) conv.SetPreview(true, 40, 40);
        const auto start = std::chrono::steady_clock::now();
        conv.StartConvert(1);
        if (when == TWhen::wAsTheWorkerTakesTheTask) {
            ASSERT_TRUE(WaitServingMainThread([&] { return !conv.WorkerPids().empty(); }, 10s));
            conv.SetPreview(true, 40, 40);
        }
        ASSERT_TRUE(rec.WaitAll());
        const auto elapsed = std::chrono::steady_clock::now() - start;
        int previews = 0;
        for (const auto& e : rec.Events) previews += e.Kind == TEventKind::ekPreview;
        EXPECT_GE(previews, 5);
        // At most one picture per 100 ms.
        EXPECT_LE(previews, int(elapsed / 100ms) + 1);
        EXPECT_TRUE(rec.Ends[0].Finished);
    }
}

// A stop that reaches the worker before its task has started stops that task.
TEST(WorkerRun, StopAsTheWorkerTakesTheTaskStopsIt) {
    TTempDir out;
    TWorkerRunConverter conv(Settings());
    TRecorder rec;
    rec.Attach(conv);
    conv.LoadAVLib("");
    AddTask(conv, fixtures::Path(fixtures::H264AacMp4.Name), out / "s.avi", Hook("sleep 40"));
    conv.StartConvert(1);
    ASSERT_TRUE(WaitServingMainThread([&] { return !conv.WorkerPids().empty(); }, 10s));
    conv.Stop(false);
    ASSERT_TRUE(rec.WaitAll());
    EXPECT_FALSE(rec.Ends[0].Finished);
    EXPECT_FALSE(rec.Ends[0].Exception) << rec.Ends[0].Message;
}

// A previewer that closes turns the pictures off: at most those already on their way follow,
// while the task goes on for about a second.
TEST(WorkerRun, PreviewTurnedOffStopsThePictures) {
    TTempDir out;
    TWorkerRunConverter conv(Settings());
    TRecorder rec;
    rec.Attach(conv);
    int previews = 0, afterOff = -1;
    size_t offAt = 0;
    rec.OnEvent = [&](const TConversionEvent& E) {
        if (E.Kind != TEventKind::ekPreview) return;
        if (afterOff >= 0) {
            ++afterOff;
        } else if (++previews == 3) {
            conv.SetPreview(false, 40, 40);
            afterOff = 0;
            offAt = rec.Events.size();
        }
    };
    conv.LoadAVLib("");
    AddTask(conv, fixtures::Path(fixtures::H264AacMp4.Name), out / "p.avi", Hook("sleep 25"));
    conv.SetPreview(true, 40, 40);
    conv.StartConvert(1);
    ASSERT_TRUE(rec.WaitAll());
    ASSERT_EQ(previews, 3);
    int progressAfterOff = 0;
    for (size_t i = offAt; i < rec.Events.size(); ++i) progressAfterOff += rec.Events[i].Kind == TEventKind::ekProgress;
    EXPECT_GE(progressAfterOff, 3);  // the task went on long enough for several pictures
    EXPECT_LE(afterOff, 2);
    EXPECT_TRUE(rec.Ends[0].Finished);
}

// With several tasks converting at once, only the previewed task's worker makes pictures.
TEST(WorkerRun, PreviewOfOneTaskLeavesTheOthersWithout) {
    TTempDir out;
    TWorkerRunConverter conv(Settings());
    TRecorder rec;
    rec.Attach(conv);
    conv.LoadAVLib("");
    AddTask(conv, fixtures::Path(fixtures::H264AacMp4.Name), out / "a.avi", Hook("sleep 25"));
    AddTask(conv, fixtures::Path(fixtures::Mpeg4Mp3Avi.Name), out / "b.avi", Hook("sleep 25"));
    conv.SetPreview(true, 40, 40, 1);
    conv.StartConvert(2);
    ASSERT_TRUE(rec.WaitAll());
    std::map<int, int> previews;
    for (const auto& e : rec.Events)
        if (e.Kind == TEventKind::ekPreview) ++previews[e.Index];
    EXPECT_EQ(previews[0], 0);
    EXPECT_GE(previews[1], 5);
    EXPECT_TRUE(rec.Ends[0].Finished);
    EXPECT_TRUE(rec.Ends[1].Finished);
}

// Out of descriptors or processes as a job starts, once or twice: the job waits and is tried again,
// in a worker process and in process alike; every job finishes. Another error fails its job at once.
TEST(WorkerRun, AStartOutOfDescriptorsIsTriedAgain) {
    struct TCase {
        bool Workers;
        std::vector<int> Faults;  // errno of the starts in order, then none
        int Finished;             // of 3 jobs
    };
    const TCase cases[] = {
        {true, {EMFILE}, 3},        {true, {EMFILE, ENFILE}, 3},  {true, {EAGAIN}, 3},
        {false, {EMFILE}, 3},       {false, {EMFILE, ENFILE}, 3}, {false, {EAGAIN}, 3},
        {true, {ENOENT}, 2},        {false, {ENOENT}, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Workers ? "workers" : "in process") + ", faults " + std::to_string(c.Faults.size()) +
                     ", first " + std::strerror(c.Faults[0]));
        std::mutex lock;
        size_t asked = 0;
        auto fault = [&] {
            std::lock_guard<std::mutex> guard(lock);
            const size_t call = asked++;
            return call < c.Faults.size() ? c.Faults[call] : 0;
        };
        TTempDir dir;
        RIRovevIRE component;
        std::unique_ptr<IRunConverter> conv;
        TWorkerSettings settings = Settings();
        settings.StartFault = fault;
        if (c.Workers)
            conv = std::make_unique<TWorkerRunConverter>(settings);
        else
            conv = std::make_unique<TComponentRunConverter>(component);
        TFFmpeg::StartFault = c.Workers ? std::function<int()>() : std::function<int()>(fault);
        TRecorder rec;
        rec.Attach(*conv);
        ASSERT_TRUE(conv->LoadAVLib(""));
        for (int i = 0; i < 3; ++i) {
            TInputOptions in;
            TOutputOptions out;
            out.AudioCodec = "pcm_s16le";
            out.DisableVideo = true;
            out.RecordingTime = 200;
            const int index = conv->AddInput(fixtures::Path(fixtures::H264AacMp4.Name).string(), in);
            ASSERT_GE(index, 0) << conv->LastErrMsg();
            ASSERT_TRUE(conv->AddOutput(index, (dir / ("j" + std::to_string(i) + ".wav")).string(), out))
                << conv->LastErrMsg();
        }
        conv->StartConvert(2);
        ASSERT_TRUE(rec.WaitAll(60s));
        TFFmpeg::StartFault = nullptr;
        int finished = 0;
        for (const auto& [i, e] : rec.Ends) {
            finished += e.Finished;
            if (!e.Finished) {
                EXPECT_NE(e.Message.find(std::strerror(ENOENT)), std::string::npos) << e.Message;
            }
        }
        EXPECT_EQ(finished, c.Finished);
        EXPECT_GT(asked, c.Faults.size());  // tried again after the faults
        conv->ClearTasks();
    }
}
