// The converter component's scheduling, stop, pause and events, driven with scripted tasks (no
// media): order of terminate events, threaded and non-threaded runs, concurrency limits, stops of
// running, waiting and paused tasks, the hand-over deadlock and worker thread priorities.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "FFmpegException.h"
#include "FFmpegVCL.h"
#include "MainThread.h"
#include "ServeUntil.h"

using namespace tessera;
using namespace std::chrono_literals;
using tessera::fixtures::ServeUntil;

namespace {

class TTestComponent;

// A task that "converts" for a number of steps of one millisecond each, passing a safe point and
// reporting progress at every step.
class TScriptTask : public TConvertTask {
public:
    int Inputs = 1, Outputs = 1;
    int Steps = 20;
    bool Throw = false;
    std::atomic<int> Done{0};
    std::atomic<bool> Stopped{false};
    bool Finished = false;
    std::function<void(TScriptTask&)> OnStep;
    std::thread::id RanOn;
    int Policy = -1, Nice = 0;
    int64_t Interval = 0;
    std::atomic<int> CloseCount{0}, ReleaseCount{0};

    ~TScriptTask() override { Shutdown(); }
    bool TaskFinished() const override { return Finished; }
    void TaskPrepare(int64_t Us) override { Interval = Us; }

protected:
    int TaskInputCount() const override { return Inputs; }
    int TaskOutputCount() const override { return Outputs; }
    void TaskTranscode() override {
        RanOn = std::this_thread::get_id();
        sched_param param{};
        pthread_getschedparam(pthread_self(), &Policy, &param);
        Nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        Finished = false;
        for (int i = 0; i < Steps && !Stopped; ++i) {
            CheckPause();
            if (Stopped) break;
            std::this_thread::sleep_for(1ms);
            ++Done;
            if (OnStep) OnStep(*this);
        }
        if (Throw) throw FFmpegException("Error while decoding stream #0.0 (video)");
        Finished = !Stopped;
    }
    void TaskRequestStop() override { Stopped = true; }
    void TaskCloseAll() override { ++CloseCount; }
    void TaskReleaseAll() override { ++ReleaseCount; }
    void TaskLogFailure(const std::string&) override {}
};

struct TEvent {
    int Index;
    bool Finished, Exception;
    std::string Message;
    std::thread::id Thread;
};

class TTestComponent : public TCustomFFmpegVCL {
public:
    using TCustomFFmpegVCL::DoProgress;
    std::shared_ptr<TScriptTask> Add(int Steps = 20) {
        auto task = std::make_shared<TScriptTask>();
        task->Steps = Steps;
        AddTask(task);
        return task;
    }
};

// Records terminate events and tracks how many tasks run at once.
struct TRecorder {
    std::mutex Mutex;
    std::vector<TEvent> Events;
    std::atomic<int> Running{0}, MaxRunning{0};

    void Attach(TTestComponent& C) {
        C.OnTerminate = [this](int AIndex, bool AFinished, bool AException, const std::string& AMessage) {
            std::lock_guard lock(Mutex);
            Events.push_back({AIndex, AFinished, AException, AMessage, std::this_thread::get_id()});
        };
    }
    void Track(TScriptTask& T) {
        T.OnStep = [this](TScriptTask& Task) {
            if (Task.Done == 1) {
                const int now = ++Running;
                int seen = MaxRunning;
                while (now > seen && !MaxRunning.compare_exchange_weak(seen, now)) {
                }
            }
            if (Task.Done == Task.Steps) --Running;
        };
    }
    bool Ended() {
        std::lock_guard lock(Mutex);
        return !Events.empty() && Events.back().Index == -1;
    }
    bool WaitEnd(std::chrono::milliseconds Timeout = 10s) {
        return WaitServingMainThread([this] { return Ended(); }, Timeout);
    }
    std::vector<int> Indexes() {
        std::lock_guard lock(Mutex);
        std::vector<int> out;
        for (auto& e : Events) out.push_back(e.Index);
        return out;
    }
};

TEST(Component, ProgressIntervalHasAFloorOf100) {
    TTestComponent c;
    EXPECT_EQ(c.ProgressInterval(), 500);
    for (auto [in, out] : std::vector<std::pair<int, int>>{{50, 100}, {100, 100}, {101, 101}, {-5, 100}, {2000, 2000}}) {
        c.SetProgressInterval(in);
        EXPECT_EQ(c.ProgressInterval(), out) << in;
    }
}

TEST(Component, ThreeTasksOneAfterAnotherReportInOrderThenTheEnd) {
    TTestComponent c;
    TRecorder r;
    r.Attach(c);
    c.SetProgressInterval(250);
    std::vector<std::shared_ptr<TScriptTask>> tasks;
    for (int i = 0; i < 3; ++i) {
        tasks.push_back(c.Add(15));
        r.Track(*tasks.back());
    }
    c.StartConvert(1);
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(r.Indexes(), (std::vector<int>{0, 1, 2, -1}));
    EXPECT_EQ(r.MaxRunning, 1);
    std::lock_guard lock(r.Mutex);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(r.Events[i].Finished);
        EXPECT_FALSE(r.Events[i].Exception);
        EXPECT_NE(r.Events[i].Thread, std::this_thread::get_id());
        EXPECT_NE(tasks[i]->RanOn, std::this_thread::get_id());
        EXPECT_EQ(tasks[i]->Interval, 250000);
        EXPECT_EQ(tasks[i]->CloseCount, 1);
    }
    EXPECT_TRUE(r.Events[3].Finished);
    EXPECT_EQ(r.Events[3].Message, "");
}

TEST(Component, NonThreadedRunsEverythingOnTheCallersThreadBeforeReturning) {
    TTestComponent c;
    TRecorder r;
    r.Attach(c);
    auto a = c.Add(5), b = c.Add(5);
    c.StartConvert(0);
    EXPECT_EQ(r.Indexes(), (std::vector<int>{0, 1, -1}));
    EXPECT_EQ(a->RanOn, std::this_thread::get_id());
    EXPECT_EQ(b->RanOn, std::this_thread::get_id());
    for (auto& e : r.Events) EXPECT_EQ(e.Thread, std::this_thread::get_id());
}

TEST(Component, NoTasksNoEvents) {
    TTestComponent c;
    TRecorder r;
    r.Attach(c);
    c.StartConvert(1);
    c.StartConvert(0);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(r.Indexes().empty());
}

TEST(Component, AtMostThreadCountTasksRunAtOnce) {
    for (int n : {2, 4}) {
        TTestComponent c;
        TRecorder r;
        r.Attach(c);
        for (int i = 0; i < 7; ++i) r.Track(*c.Add(30));
        c.StartConvert(n);
        ASSERT_TRUE(r.WaitEnd()) << n;
        EXPECT_EQ(r.MaxRunning, n);
        auto indexes = r.Indexes();
        ASSERT_EQ(indexes.size(), 8u);
        std::sort(indexes.begin(), indexes.end() - 1);
        EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, -1}));
    }
}

TEST(Component, TasksWithoutFilesFailAtOnceAndTheRunGoesOn) {
    TTestComponent c;
    TRecorder r;
    r.Attach(c);
    c.Add()->Outputs = 0;
    c.Add()->Inputs = 0;
    c.Add(3)->Throw = true;
    c.Add(3);
    c.StartConvert(1);
    ASSERT_TRUE(r.WaitEnd());
    std::lock_guard lock(r.Mutex);
    ASSERT_EQ(r.Events.size(), 5u);
    const std::vector<std::tuple<int, bool, bool, std::string>> expected = {
        {0, false, true, "At least one output file must be specified"},
        {1, false, true, "At least one input file must be specified"},
        {2, false, true, "Error while decoding stream #0.0 (video)"},
        {3, true, false, ""},
        {-1, true, false, ""}};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(std::make_tuple(r.Events[i].Index, r.Events[i].Finished, r.Events[i].Exception, r.Events[i].Message),
                  expected[i])
            << i;
}

TEST(Component, StopWithOneRunningAndOneWaitingTask) {
    TTestComponent c;
    TRecorder r;
    r.Attach(c);
    auto running = c.Add(100000), waiting = c.Add(10);
    c.StartConvert(1);
    ASSERT_TRUE(ServeUntil([&] { return running->Done > 2; }, 5s));
    c.Stop(true);
    EXPECT_FALSE(running->HasWorker());
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(waiting->Done, 0);
    std::lock_guard lock(r.Mutex);
    ASSERT_EQ(r.Events.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r.Events[i].Index, i);
        EXPECT_FALSE(r.Events[i].Finished);
        EXPECT_FALSE(r.Events[i].Exception);
    }
    EXPECT_TRUE(r.Events[2].Finished);
}

TEST(Component, StopWithoutWaitingReturnsAtOnceAndTheTaskStillEnds) {
    TTestComponent c;
    TRecorder r;
    r.Attach(c);
    auto task = c.Add(100000);
    c.StartConvert(1);
    ASSERT_TRUE(ServeUntil([&] { return task->Done > 0; }, 5s));
    c.Stop(false);
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(r.Indexes(), (std::vector<int>{0, -1}));
}

TEST(Component, PauseHoldsATaskResumeGoesOnStopEndsAPausedTask) {
    TTestComponent c;
    TRecorder r;
    r.Attach(c);
    auto task = c.Add(100000);
    c.StartConvert(1);
    ASSERT_TRUE(ServeUntil([&] { return task->Done > 2; }, 5s));
    c.Pause();
    std::this_thread::sleep_for(20ms);  // the step in flight ends
    const int paused = task->Done;
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(task->Done, paused);
    EXPECT_TRUE(task->Running());
    c.Resume();
    ASSERT_TRUE(ServeUntil([&] { return task->Done > paused + 3; }, 5s));
    c.Pause();
    std::this_thread::sleep_for(20ms);
    c.Stop(true);
    EXPECT_TRUE(task->Terminated());
    ASSERT_TRUE(r.WaitEnd());
    std::lock_guard lock(r.Mutex);
    EXPECT_FALSE(r.Events[0].Finished);
}

TEST(Component, StopBeforeStartReportsEveryTaskAsNotFinished) {
    TTestComponent c;
    TRecorder r;
    r.Attach(c);
    c.Add();
    c.Add();
    c.Stop(true);
    ASSERT_TRUE(r.WaitEnd());
    auto indexes = r.Indexes();
    std::sort(indexes.begin(), indexes.end() - 1);
    EXPECT_EQ(indexes, (std::vector<int>{0, 1, -1}));
    std::lock_guard lock(r.Mutex);
    EXPECT_FALSE(r.Events[0].Finished);
    EXPECT_FALSE(r.Events[1].Finished);
}

// A worker that hands its event over to the main thread while the main thread stops the run: the
// stop must keep serving the hand-over instead of waiting for a worker that waits for it.
TEST(Component, StopServesHandOversOfHandlersThatWaitForTheMainThread) {
    TTestComponent c;
    std::atomic<int> served{0};
    auto task = c.Add(100000);
    task->OnStep = [&](TScriptTask& T) {
        c.DoProgress(T, T.Done, 0, 0, 0, 0, 0, -1);
    };
    c.OnProgress = [&](int, int, int, int, float, float, int64_t, int) {
        CallInMainThread([&] { ++served; });
    };
    std::atomic<int> terminated{0};
    c.OnTerminate = [&](int, bool, bool, const std::string&) { CallInMainThread([&] { ++terminated; }); };
    c.StartConvert(1);
    ASSERT_TRUE(WaitServingMainThread([&] { return served > 2; }, 5s));
    const auto start = std::chrono::steady_clock::now();
    c.Stop(true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    ASSERT_TRUE(WaitServingMainThread([&] { return terminated == 2; }, 5s));
}

TEST(Component, DestructionStopsARunningTaskWhichStillReports) {
    TRecorder r;
    std::shared_ptr<TScriptTask> task;
    {
        TTestComponent c;
        r.Attach(c);
        task = c.Add(100000);
        c.Add(10);
        c.StartConvert(1);
        ASSERT_TRUE(ServeUntil([&] { return task->Done > 1; }, 5s));
    }
    EXPECT_TRUE(task->Terminated());
    auto indexes = r.Indexes();
    ASSERT_FALSE(indexes.empty());
    EXPECT_EQ(indexes[0], 0);
}

TEST(Component, RemoveTaskRenumbersAndClearTasksEmptiesTheList) {
    TTestComponent c;
    auto a = c.Add(), b = c.Add(), d = c.Add();
    c.RemoveTask(0);
    EXPECT_EQ(c.TaskCount(), 2);
    EXPECT_EQ(b->Index, 0);
    EXPECT_EQ(d->Index, 1);
    EXPECT_TRUE(a->Terminated());
    c.RemoveTask(7);
    EXPECT_EQ(c.TaskCount(), 2);
    c.ClearTasks();
    EXPECT_EQ(c.TaskCount(), 0);
    EXPECT_EQ(c.LastErrMsg(), "");
}

TEST(Component, WorkerThreadsRunAtTheChosenPriority) {
    struct TCase {
        TConvertPriority Priority;
        int Policy;
        int Nice;
    };
    for (const TCase& k : {TCase{tpNormal, SCHED_OTHER, 0}, TCase{tpLower, SCHED_OTHER, 5},
                           TCase{tpLowest, SCHED_OTHER, 10}, TCase{tpIdle, SCHED_IDLE, 0}}) {
        const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        TTestComponent c;
        TRecorder r;
        r.Attach(c);
        c.SetThreadPriority(k.Priority);
        auto task = c.Add(1);
        c.StartConvert(1);
        ASSERT_TRUE(r.WaitEnd());
        EXPECT_EQ(task->Policy, k.Policy) << int(k.Priority);
        if (k.Policy == SCHED_OTHER && base + k.Nice <= 19) {
            EXPECT_EQ(task->Nice, base + k.Nice) << int(k.Priority);
        }
        // The caller's own thread keeps its priority.
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), base);
    }
}

}  // namespace
