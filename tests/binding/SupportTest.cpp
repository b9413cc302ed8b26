#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "BindingTestUtils.h"
#include "CodecLock.h"
#include "FFmpegLoader.h"
#include "MainThread.h"
#include "MyUtils.h"

using namespace tessera;

TEST(MyUtils, SplitAtSeparator) {
    const struct {
        const char* Text;
        const char* Separator;
        bool RemoveHead;
        const char* Head;
        const char* Rest;
    } rows[] = {
        {"ab\ncd\n", "\n", true, "ab", "cd\n"},
        {"ab\ncd", "\n", false, "ab", "ab\ncd"},
        {"abc", "\n", true, "abc", ""},
        {"abc", "\n", false, "abc", "abc"},
        {"\n", "\n", true, "", ""},
        {"", "\n", true, "", ""},
        {"a::b::c", "::", true, "a", "b::c"},
    };
    for (const auto& row : rows) {
        std::string text = row.Text, head = "stale";
        SplitAtSeparator(text, row.Separator, row.RemoveHead, head);
        EXPECT_EQ(head, row.Head) << row.Text;
        EXPECT_EQ(text, row.Rest) << row.Text;
    }
}

TEST(MyUtils, GetFileSize64) {
    tessera::test::TTempDir dir;
    tessera::test::WriteFile(dir / "five.bin", "12345");
    tessera::test::WriteFile(dir / "empty.bin", "");
    std::filesystem::create_symlink(dir / "five.bin", dir.Path() / "link.bin");
    const struct {
        std::string Name;
        int64_t Size;
    } rows[] = {{dir / "five.bin", 5},
                {dir / "empty.bin", 0},
                {dir / "link.bin", 5},
                {dir.Path().string(), -1},
                {dir / "missing.bin", -1}};
    for (const auto& row : rows) EXPECT_EQ(GetFileSize64(row.Name), row.Size) << row.Name;
}

TEST(MyUtils, PathHelpers) {
    const struct {
        const char* Name;
        const char* Path;
        const char* File;
    } rows[] = {{"/a/b/c.so", "/a/b/", "c.so"}, {"c.so", "", "c.so"}, {"/a/b/", "/a/b/", ""}};
    for (const auto& row : rows) {
        EXPECT_EQ(ExtractFilePath(row.Name), row.Path);
        EXPECT_EQ(ExtractFileName(row.Name), row.File);
    }
    EXPECT_EQ(IncludeTrailingPathDelimiter("/x"), "/x/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/x/"), "/x/");
}

TEST(MyUtils, ClipIntAndRationalToDouble) {
    const struct {
        int A, Min, Max, Result;
    } rows[] = {{5, 0, 10, 5}, {-1, 0, 10, 0}, {11, 0, 10, 10}, {INT_MIN, -3, 3, -3}, {INT_MAX, -3, 3, 3}};
    for (const auto& row : rows) EXPECT_EQ(ClipInt(row.A, row.Min, row.Max), row.Result);
    EXPECT_DOUBLE_EQ(RationalToDouble({30000, 1001}), 30000.0 / 1001.0);
    EXPECT_TRUE(std::isinf(RationalToDouble({1, 0})));
}

TEST(MyUtils, DoubleToRational) {
    ASSERT_TRUE(FFLoader().Load({lkAVUtil})) << FFLoader().GetLastErrMsg();
    const struct {
        double D;
        int64_t Max;
        AVRational Result;
    } rows[] = {
        {25.0, 1000, {25, 1}},
        {30000.0 / 1001.0, 100000, {30000, 1001}},
        {30000.0 / 1001.0, 1000, {989, 33}},  // the limit holds for both terms
        {0.5, 10, {1, 2}},
        {-2.5, 10, {-5, 2}},
        {1.0 / 3.0, 100, {1, 3}},
        {0.0, 100, {0, 1}},
        {1e-9, 1000, {0, 1}},
        {3e9, INT_MAX, {INT_MAX, 1}},
        {1e300, INT_MAX, {INT_MAX, 1}},
        {-1e300, INT_MAX, {-INT_MAX, 1}},
        {INFINITY, INT_MAX, {1, 0}},
        {-INFINITY, INT_MAX, {-1, 0}},
        {NAN, INT_MAX, {0, 0}},
    };
    for (const auto& row : rows) {
        const AVRational r = DoubleToRational(row.D, row.Max);
        EXPECT_EQ(r.num, row.Result.num) << row.D;
        EXPECT_EQ(r.den, row.Result.den) << row.D;
    }
}

TEST(MainThread, CallsFromWorkersRunOnTheMainThreadWhileItWaits) {
    std::atomic<bool> done{false};
    std::thread::id ranOn;
    int result = 0;
    std::thread worker([&] {
        CallInMainThread([&] {
            ranOn = std::this_thread::get_id();
            result = 42;
        });
        done = true;
        WakeMainThread();
    });
    EXPECT_TRUE(WaitServingMainThread([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(result, 42);
}

TEST(MainThread, ExceptionsComeBackToTheCaller) {
    std::string caught;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        try {
            CallInMainThread([] { throw std::runtime_error("handler failed"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        finished = true;
    });
    // The hand-over waits until the main thread looks.
    while (!finished) {
        ProcessMainThreadCalls();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(caught, "handler failed");
    // On the main thread itself the call is direct and throws straight through.
    EXPECT_THROW(CallInMainThread([] { throw std::logic_error("direct"); }), std::logic_error);
}

TEST(MainThread, WaitServingGivesUpAfterTheTimeout) {
    EXPECT_TRUE(IsMainThread());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitServingMainThread([] { return false; }, std::chrono::milliseconds(30)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    std::thread worker([] { EXPECT_FALSE(IsMainThread()); });
    worker.join();
}

// A waiting main thread sleeps until it is woken or its time is up; a wake that comes between its
// look at the condition and its sleep is not lost (a lost one would cost the whole timeout).
TEST(MainThread, WaitSleepsUntilWokenAndLosesNoWake) {
    MarkCurrentThreadAsMain();
    const uint64_t idle = MainThreadWakeUps();
    EXPECT_FALSE(WaitServingMainThread([] { return false; }, std::chrono::milliseconds(300)));
    EXPECT_LE(MainThreadWakeUps() - idle, 2u);

    std::atomic<int> flag{0};
    for (int round = 1; round <= 300; ++round) {
        std::thread setter([&] {
            flag = round;
            WakeMainThread();
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(WaitServingMainThread([&] { return flag.load() == round; }, std::chrono::seconds(5)));
        setter.join();
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << "round " << round;
    }
}

// A worker that holds the codec lock and hands a call (a codec's log line) to the main thread, while
// the main thread waits for the lock: the main thread serves the call, so neither waits for ever.
TEST(CodecLock, MainThreadServesHandOversWhileWaiting) {
    MarkCurrentThreadAsMain();
    std::atomic<bool> held{false}, served{false}, done{false};
    // A hang fails the test instead of stopping the suite.
    std::thread watchdog([&] {
        for (int i = 0; i < 2000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done) {
            std::fprintf(stderr, "deadlock between the codec lock and a hand-over to the main thread\n");
            std::_Exit(1);
        }
    });
    std::thread worker([&] {
        TCodecLockGuard lock(CodecLock());
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the main thread is waiting by now
        CallInMainThread([&] { served = true; });
    });
    while (!held) std::this_thread::yield();
    {
        TCodecLockGuard lock(CodecLock());
        EXPECT_TRUE(served);
    }
    worker.join();
    done = true;
    watchdog.join();
}
