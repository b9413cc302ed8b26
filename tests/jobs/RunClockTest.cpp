// The run's clock (converting time, estimate, speed) and the choice of conversions at once.
#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "Concurrency.h"
#include "RunClock.h"

using namespace tessera;
using namespace std::chrono_literals;

TEST(RunClock, StopwatchLeavesPausesOut) {
    const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
    TRunStopwatch w;
    EXPECT_EQ(w.ElapsedMs(t0 + 5s), 0);  // not started
    w.Resume(t0);                         // resume before start does nothing
    EXPECT_EQ(w.ElapsedMs(t0 + 5s), 0);
    w.Start(t0);
    EXPECT_EQ(w.ElapsedMs(t0 + 3s), 3000);
    w.Pause(t0 + 3s);
    w.Pause(t0 + 4s);  // a second pause moves nothing
    EXPECT_EQ(w.ElapsedMs(t0 + 60s), 3000);
    w.Resume(t0 + 10s);
    w.Start(t0 + 11s);  // a second start does not reset
    EXPECT_EQ(w.ElapsedMs(t0 + 12s), 5000);
    w.Stop(t0 + 13s);
    w.Resume(t0 + 20s);  // the run has ended: stays stopped
    EXPECT_EQ(w.ElapsedMs(t0 + 99s), 6000);
}

TEST(RunClock, RemainingAndItsText) {
    struct Case {
        int64_t Elapsed, Done, Total, Remaining;
        const char* Text;
    };
    const Case cases[] = {
        {10000, 0, 600000, -1, "Elapsed 00:00:10 \u00b7 about --:-- left"},       // nothing done yet
        {10000, 29999, 600000, -1, "Elapsed 00:00:10 \u00b7 about --:-- left"},   // just under 5 %
        {10000, 30000, 600000, 190000, "Elapsed 00:00:10 \u00b7 about 00:03:10 left"},
        {400, 300000, 600000, -1, "Elapsed 00:00:00 \u00b7 about --:-- left"},  // too soon for a rate
        {192000, 600000, 1800000, 384000, "Elapsed 00:03:12 \u00b7 about 00:06:24 left"},
        {5000, 600000, 600000, 0, "Elapsed 00:00:05 \u00b7 about 00:00:00 left"},  // done
        {5000, 700000, 600000, 0, "Elapsed 00:00:05 \u00b7 about 00:00:00 left"},  // beyond the total
        {5000, 1000, 0, -1, "Elapsed 00:00:05 \u00b7 about --:-- left"},           // durations unknown
        // A long run: hours are not wrapped and nothing overflows.
        {int64_t(30) * 3600000, int64_t(50) * 3600000, int64_t(100) * 3600000, int64_t(30) * 3600000,
         "Elapsed 30:00:00 \u00b7 about 30:00:00 left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const int64_t left = TRunClock::RemainingMs(c.Elapsed, c.Done, c.Total);
        EXPECT_EQ(left, c.Remaining);
        EXPECT_EQ(TRunClock::EstimateText(c.Elapsed, left), c.Text);
    }
}

TEST(RunClock, SpeedText) {
    EXPECT_EQ(TRunClock::SpeedText(24000, 10000), "2.4x");
    EXPECT_EQ(TRunClock::SpeedText(1000, 10000), "0.1x");
    EXPECT_EQ(TRunClock::SpeedText(1000, 499), "");  // too early to say
    EXPECT_EQ(TRunClock::SpeedText(0, 10000), "");   // nothing known yet
}

TEST(Concurrency, AutomaticAndFixedChoices) {
    struct Case {
        const char* What;
        int Cores, Jobs, Simultaneous, Threads;
        int WantSimultaneous, WantThreads;
    };
    const Case cases[] = {
        {"one long job gets every core", 8, 1, 0, 0, 1, 8},
        {"a batch runs side by side", 8, 16, 0, 0, 8, 1},
        {"three jobs share eight cores, rounded up", 8, 3, 0, 0, 3, 3},
        {"one core", 1, 5, 0, 0, 1, 1},
        {"no jobs counts as one", 4, 0, 0, 0, 1, 4},
        {"the classic run", 8, 16, 1, 1, 1, 1},
        {"one at a time, automatic threads", 8, 16, 1, 0, 1, 8},
        {"fixed conversions, more than the jobs", 8, 2, 6, 0, 6, 4},
        {"fixed threads", 8, 16, 0, 3, 8, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TConcurrency got = ChooseConcurrency(c.Cores, c.Jobs, c.Simultaneous, c.Threads);
        EXPECT_EQ(got.Simultaneous, c.WantSimultaneous);
        EXPECT_EQ(got.CodecThreads, c.WantThreads);
    }
    const TConcurrency machine = ChooseConcurrency(0, 1, 0, 0);
    EXPECT_EQ(machine.CodecThreads, MachineCores());
}

// Under `taskset` or in a container the process may use fewer cores than the machine has; more
// codec threads than that only make the encoders wait for each other.
TEST(Concurrency, MachineCoresFollowsTheCpuAffinity) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "needs at least two usable cores";
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    int seen = 0;
    std::thread pinned([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof(one), &one) == 0) seen = MachineCores();
    });
    pinned.join();
    EXPECT_EQ(seen, 1);
    EXPECT_LE(MachineCores(), CPU_COUNT(&all));
}
