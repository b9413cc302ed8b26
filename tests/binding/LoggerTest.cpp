#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "EntryPoints.h"
#include "FFmpegLoader.h"
#include "FFmpegLogger.h"
#include "MainThread.h"

using namespace tessera;

namespace {

struct TLine {
    const void* Sender;
    uint32_t ThreadID;
    TLogLevel Level;
    std::string Msg;
    bool OnMainThread;
};

// avutil bound (which installs the bridge) and every delivery recorded. The test body runs on the main
// thread and serves hand-overs whenever it waits for a worker.
class LogBridge : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FFLoader().Load({lkMyUtil, lkAVUtil})) << FFLoader().GetLastErrMsg();
        GetLogger().OnLog = [this](const void* Sender, uint32_t ThreadID, TLogLevel Level, const std::string& Msg) {
            Lines.push_back({Sender, ThreadID, Level, Msg, IsMainThread()});
        };
    }
    void TearDown() override {
        GetLogger().OnLog = nullptr;
        SetLogLevel(llInfo);
    }

    // Runs Body on a worker thread while this thread serves its hand-overs.
    static void OnWorker(const std::function<void()>& Body) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            Body();
            done = true;
            WakeMainThread();
        });
        WaitServingMainThread([&] { return done.load(); });
        worker.join();
    }

    std::vector<std::string> Messages() const {
        std::vector<std::string> result;
        for (const auto& line : Lines) result.push_back(line.Msg);
        return result;
    }

    std::vector<TLine> Lines;
};

// A context object whose class names itself "tester".
struct TTestContext {
    const AVClass* Class;
};
const char* TesterName(void*) { return "tester"; }
const AVClass TesterClass = [] {
    AVClass c{};
    c.class_name = "TesterClass";
    c.item_name = TesterName;
    c.version = LIBAVUTIL_VERSION_INT;
    return c;
}();

}  // namespace

TEST_F(LogBridge, FragmentsOfOneThreadMakeOneLineWhateverOthersLogInBetween) {
    const uint32_t mainId = CurrentThreadID();
    uint32_t workerId = 0;
    ff::av_log(nullptr, AV_LOG_INFO, "a");
    OnWorker([&] {
        workerId = CurrentThreadID();
        ff::av_log(nullptr, AV_LOG_INFO, "x");
        ff::av_log(nullptr, AV_LOG_INFO, "%s\n", "y");
    });
    ff::av_log(nullptr, AV_LOG_INFO, "b\n");
    ff::av_log(nullptr, AV_LOG_INFO, "c\n");

    const struct {
        uint32_t ThreadID;
        const char* Msg;
    } expected[] = {{workerId, "xy"}, {mainId, "ab"}, {mainId, "c"}};
    ASSERT_EQ(Lines.size(), std::size(expected));
    for (size_t i = 0; i < Lines.size(); ++i) {
        EXPECT_EQ(Lines[i].Msg, expected[i].Msg);
        EXPECT_EQ(Lines[i].ThreadID, expected[i].ThreadID);
        EXPECT_EQ(Lines[i].Level, llInfo);
        EXPECT_EQ(Lines[i].Sender, &GetLogger());
        EXPECT_TRUE(Lines[i].OnMainThread);
    }
}

TEST_F(LogBridge, ManyThreadsLoggingInFragmentsNeverMix) {
    constexpr int ThreadCount = 8, LinesPerThread = 200;
    std::atomic<int> running{ThreadCount};
    std::vector<std::thread> workers;
    for (int t = 0; t < ThreadCount; ++t) {
        workers.emplace_back([t, &running] {
            for (int i = 0; i < LinesPerThread; ++i) {
                ff::av_log(nullptr, AV_LOG_INFO, "t%d", t);
                ff::av_log(nullptr, AV_LOG_WARNING, "-%d", i);
                ff::av_log(nullptr, AV_LOG_ERROR, "\n");
            }
            --running;
            WakeMainThread();
        });
    }
    WaitServingMainThread([&] { return running == 0; });
    for (auto& w : workers) w.join();

    ASSERT_EQ(Lines.size(), size_t(ThreadCount * LinesPerThread));
    std::map<int, int> nextOfThread;
    std::map<int, uint32_t> idOfThread;
    for (const auto& line : Lines) {
        int t = -1, i = -1;
        char rest = 0;
        ASSERT_EQ(std::sscanf(line.Msg.c_str(), "t%d-%d%c", &t, &i, &rest), 2) << line.Msg;
        EXPECT_EQ(i, nextOfThread[t]++) << line.Msg;
        if (!idOfThread.count(t)) idOfThread[t] = line.ThreadID;
        EXPECT_EQ(line.ThreadID, idOfThread[t]);
        EXPECT_EQ(line.Level, llError);  // the level of the fragment that ended the line
    }
    EXPECT_EQ(idOfThread.size(), size_t(ThreadCount));
}

TEST_F(LogBridge, ContextPrefixComesOnceAtTheStartOfALine) {
    TTestContext context{&TesterClass};
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "[tester @ %p]", static_cast<void*>(&context));

    ff::av_log(&context, AV_LOG_INFO, "hello ");
    ff::av_log(&context, AV_LOG_INFO, "world\n");
    ff::av_log(&context, AV_LOG_INFO, "again\n");
    ff::av_log(nullptr, AV_LOG_INFO, "plain\n");
    ff::av_log(&context, AV_LOG_INFO, "one\ntwo\n");

    const std::vector<std::string> expected = {std::string(prefix) + "hello world", std::string(prefix) + "again",
                                               "plain", std::string(prefix) + "one", "two"};
    EXPECT_EQ(Messages(), expected);
}

TEST_F(LogBridge, LevelFiltersLibraryLinesUntilRaised) {
    EXPECT_EQ(CurrentLogLevel.load(), AV_LOG_INFO);
    ff::av_log(nullptr, AV_LOG_VERBOSE, "verbose 1\n");
    EXPECT_TRUE(Lines.empty());

    SetLogLevel(llVerbose);
    EXPECT_EQ(CurrentLogLevel.load(), AV_LOG_VERBOSE);
    EXPECT_EQ(ff::av_log_get_level(), AV_LOG_VERBOSE);
    ff::av_log(nullptr, AV_LOG_VERBOSE, "verbose 2\n");
    ff::av_log(nullptr, AV_LOG_DEBUG, "debug\n");
    ASSERT_EQ(Messages(), std::vector<std::string>{"verbose 2"});
    EXPECT_EQ(Lines[0].Level, llVerbose);
}

TEST_F(LogBridge, AMuteDropsTheLibraryLinesOfItsOwnThreadOnly) {
    {
        TLibraryLogMute mute;
        ff::av_log(nullptr, AV_LOG_ERROR, "muted\n");
        OnWorker([] { ff::av_log(nullptr, AV_LOG_ERROR, "other thread\n"); });
        LogMessage(nullptr, llError, "engine's own");
    }
    ff::av_log(nullptr, AV_LOG_ERROR, "after\n");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"other thread", "engine's own", "after"}));
}

TEST_F(LogBridge, OverlongLinesAreCutNotOverrun) {
    const std::string longText(5000, 'x');
    ff::av_log(nullptr, AV_LOG_INFO, "%s", longText.c_str());
    ff::av_log(nullptr, AV_LOG_INFO, "%s\n", longText.c_str());
    ff::av_log(nullptr, AV_LOG_INFO, "short\n");
    ff::av_log(nullptr, AV_LOG_INFO, "ab");
    ff::av_log(nullptr, AV_LOG_INFO, "%s\n", longText.c_str());
    const std::vector<std::string> expected = {std::string(2047, 'x'), std::string(2047, 'x'), "short",
                                               "ab" + std::string(2045, 'x')};
    EXPECT_EQ(Messages(), expected);
}

TEST(LogLevels, MapBothWays) {
    const struct {
        int LibraryLevel;
        TLogLevel Level;
    } back[] = {{-100, llQuiet}, {-8, llQuiet},    {0, llPanic},    {7, llPanic},     {8, llFatal},
                {16, llError},   {24, llWarning},  {32, llInfo},    {40, llVerbose},  {47, llVerbose},
                {48, llDebug},   {AV_LOG_TRACE, llDebug}};
    for (const auto& row : back) EXPECT_EQ(LogLevelOfLibrary(row.LibraryLevel), row.Level) << row.LibraryLevel;
    for (int ordinal = 0; ordinal <= int(llDebug); ++ordinal) {
        EXPECT_EQ(LibraryLogLevel(TLogLevel(ordinal)), (ordinal - 1) * 8);
        EXPECT_EQ(LogLevelOfLibrary(LibraryLogLevel(TLogLevel(ordinal))), TLogLevel(ordinal));
    }
}

TEST(LogLevels, SetByName) {
    ASSERT_TRUE(FFLoader().Load({lkAVUtil})) << FFLoader().GetLastErrMsg();
    const struct {
        const char* Text;
        TLogLevel Level;
    } rows[] = {{"Debug", llDebug}, {"24", llWarning}, {"QUIET", llQuiet}, {"error", llError},
                {"-8", llQuiet},    {" 40 ", llVerbose}, {"56", llDebug},  {"info", llInfo}};
    for (const auto& row : rows) {
        SetLogLevelByName(row.Text);
        EXPECT_EQ(GetLogger().LogLevel.load(), row.Level) << row.Text;
        EXPECT_EQ(CurrentLogLevel.load(), LibraryLogLevel(row.Level)) << row.Text;
        EXPECT_EQ(ff::av_log_get_level(), LibraryLogLevel(row.Level)) << row.Text;
    }
    for (const char* bad : {"x", "", "12abc", "4 2", "verbos"}) {
        EXPECT_THROW(SetLogLevelByName(bad), std::invalid_argument) << bad;
        EXPECT_EQ(GetLogger().LogLevel.load(), llInfo) << "level changed by " << bad;
    }
}

TEST_F(LogBridge, ComponentMessagesPassByLevelWithVerboseAsException) {
    const struct {
        TLogLevel LoggerLevel, MessageLevel;
        bool Delivered;
    } rows[] = {
        {llError, llVerbose, true},  {llQuiet, llVerbose, false}, {llError, llError, true},
        {llError, llWarning, false}, {llInfo, llDebug, false},    {llDebug, llDebug, true},
        {llQuiet, llPanic, false},   {llPanic, llPanic, true},
    };
    int sender = 0;
    for (const auto& row : rows) {
        Lines.clear();
        GetLogger().LogLevel = row.LoggerLevel;
        LogMessage(&sender, row.MessageLevel, "message");
        ASSERT_EQ(Lines.size(), row.Delivered ? 1u : 0u)
            << int(row.LoggerLevel) << " / " << int(row.MessageLevel);
        if (row.Delivered) {
            EXPECT_EQ(Lines[0].Sender, &sender);
            EXPECT_EQ(Lines[0].Level, row.MessageLevel);
            EXPECT_EQ(Lines[0].ThreadID, CurrentThreadID());
        }
    }
}

TEST_F(LogBridge, WorkerMessagesArriveOnTheMainThreadWithTheWorkersId) {
    uint32_t workerId = 0;
    OnWorker([&] {
        workerId = CurrentThreadID();
        LogMessage(nullptr, llError, "from worker");
    });
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0].Msg, "from worker");
    EXPECT_EQ(Lines[0].ThreadID, workerId);
    EXPECT_NE(workerId, CurrentThreadID());
    EXPECT_TRUE(Lines[0].OnMainThread);
}

// Without a handler nothing is handed over, so a worker never waits for a main thread that does not serve.
TEST(LogBridgeWithoutHandler, WorkersDoNotWaitForTheMainThread) {
    ASSERT_TRUE(FFLoader().Load({lkAVUtil})) << FFLoader().GetLastErrMsg();
    std::thread worker([] {
        ff::av_log(nullptr, AV_LOG_ERROR, "unheard\n");
        LogMessage(nullptr, llError, "unheard");
    });
    worker.join();
}

TEST(LogBridgeSetup, OnlyOneLoggerAndCallbackNeedsAVUtil) {
    EXPECT_THROW(InstallLogCallback(), std::logic_error);
    GetLogger();
    try {
        TFFLogger second;
        FAIL() << "a second logger was created";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Allow creating only one instance of TFFLogger.");
    }
}
