// Frame hooks and preview on the engine side: the hook-range parser, frame hook modules acting only
// inside the ranges, before and custom hooks (including handlers that raise), deinterlacing, the
// preview time text and a preview window that was closed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EntryPoints.h"
#include "FFmpegHooks.h"
#include "FFmpegLoader.h"
#include "FFmpegTask.h"

using namespace tessera;

namespace {

using TRanges = std::vector<std::pair<int64_t, int64_t>>;

TEST(HookRanges, ParserTable) {
    const struct {
        const char* Text;
        TRanges Expected;
    } cases[] = {
        {"", {}},
        {"  ", {}},
        {"1000-2000,5000-6000", {{1000000, 2000000}, {5000000, 6000000}}},
        {" 5000 - 6000 , 1000-2000 ", {{1000000, 2000000}, {5000000, 6000000}}},  // sorted by end
        {"2000-1000,3000-4000", {{3000000, 4000000}}},                             // end before start
        {"0-0", {{0, 0}}},
        {"abc-500", {{-1000, 500000}}},   // a start that is not a number reads as -1
        {"500-abc", {}},                  // so does an end, which is then before the start
        {"1500", {}},                     // no end
        {"-5-10", {}},                    // split at the first "-"
        {"100-200,,300-400", {{100000, 200000}, {300000, 400000}}},
        {"0-10000,2000-3000", {{2000000, 3000000}, {0, 10000000}}},
        {"99999999999999999999-1", {{-1000, 1000}}},  // out of range reads as -1
    };
    for (const auto& c : cases) EXPECT_EQ(ParseHookRanges(c.Text), c.Expected) << c.Text;
}

TEST(HookRanges, MatchingScansForwardAndStopsAfterTheLastRange) {
    const TRanges ranges = ParseHookRanges("1000-2000,5000-6000");
    int current = 0;
    const struct {
        int64_t PtsMs;
        THookAction Action;
        int Current;
    } steps[] = {{0, haIgnore, 0},     {1000, haContinue, 0}, {2000, haContinue, 0}, {3000, haIgnore, 0},
                 {5500, haContinue, 1}, {6000, haContinue, 1}, {1500, haIgnore, 1},  {6001, haStop, 1}};
    for (const auto& s : steps) {
        EXPECT_EQ(MatchHookRanges(ranges, current, s.PtsMs * 1000), s.Action) << s.PtsMs;
        EXPECT_EQ(current, s.Current) << s.PtsMs;
    }
}

TEST(PreviewTime, Text) {
    const struct {
        int64_t Pts;
        const char* Text;
    } cases[] = {{AV_NOPTS_VALUE, "N/A"},
                 {0, "00:00:00.000"},
                 {3723004999, "01:02:03.004"},
                 {360000000000, "100:00:00.000"},
                 {59999999, "00:00:59.999"}};
    for (const auto& c : cases) EXPECT_EQ(PreviewTimeText(c.Pts), c.Text) << c.Pts;
}

// An engine whose log lines are kept.
class TLoggedTask : public TFFmpeg {
public:
    std::vector<std::string> Lines;
    void Log(int, const std::string& Text) override { Lines.push_back(Text); }
    bool Logged(const std::string& Text) const {
        for (auto& l : Lines)
            if (l.find(Text) != std::string::npos) return true;
        return false;
    }
};

class Hooks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FFLoader().Load(EngineLibraries)) << FFLoader().GetLastErrMsg();
        Task.Reset();
    }
    void TearDown() override {
        for (AVFrame* f : Frames) ff::av_frame_free(&f);
    }
    // A grey-black 64x48 picture (Y 16, U and V 128).
    AVFrame* Frame(AVPixelFormat Format = AV_PIX_FMT_YUV420P) {
        AVFrame* f = ff::av_frame_alloc();
        f->format = Format;
        f->width = 64;
        f->height = 48;
        EXPECT_GE(ff::av_frame_get_buffer(f, 32), 0);
        for (int p = 0; p < 4 && f->data[p]; ++p)  // chroma planes of 4:2:0 have half the rows
            std::memset(f->data[p], p == 0 ? 16 : 128, size_t(f->linesize[p]) * (p == 0 ? f->height : f->height / 2));
        Frames.push_back(f);
        return f;
    }
    // Runs one frame at PtsMs through the pre-processing; the luma of its top left pixel.
    int Run(int64_t PtsMs, AVFrame* F = nullptr) {
        if (!F) F = Frame();
        TInputStream ist;
        ist.Pts = PtsMs * 1000;
        Task.PreProcessVideoFrame(ist, F);
        return F->data[0][0];
    }
    void AddDrawBox() {
        Task.ParseOption("vhook", std::string(TESSERA_DRAWBOX_HOOK) + " x=0 y=0 w=8 h=8 color=0xFFFFFF");
        ASSERT_TRUE(Task.UsingFrameHooks);
    }

    TLoggedTask Task;
    std::vector<AVFrame*> Frames;
};

TEST_F(Hooks, FrameHookModulesActOnlyInsideTheRangesAndStopAfterTheLast) {
    AddDrawBox();
    Task.HookRanges = ParseHookRanges("1000-2000,5000-6000");
    const struct {
        int64_t PtsMs;
        bool Drawn;
    } frames[] = {{0, false},    {1000, true},  {1500, true},  {2000, true}, {3000, false},
                  {5000, true},  {6000, true},  {6500, false}, {5500, false}};
    for (const auto& f : frames) EXPECT_EQ(Run(f.PtsMs) == 235, f.Drawn) << f.PtsMs;
    EXPECT_FALSE(Task.UsingFrameHooks);
    EXPECT_EQ(Task.HookFrameCounter, 9);
}

TEST_F(Hooks, ABeforeHookDecidesPerFrameAndOneThatRaisesStopsTheHooks) {
    AddDrawBox();
    Task.BeforeHookWired = true;
    int calls = 0;
    HookStateOf(Task).BeforeHook = [&](int64_t Pts, THookAction& Action) {
        ++calls;
        if (Pts == 2000000) throw std::runtime_error("boom");
        Action = Pts == 1000000 ? haIgnore : haContinue;
    };
    EXPECT_EQ(Run(0), 235);
    EXPECT_EQ(Run(1000), 16);
    EXPECT_EQ(Run(2000), 16);
    EXPECT_TRUE(Task.Logged("Error occurs OnBeforeHook: boom"));
    EXPECT_FALSE(Task.UsingFrameHooks);
    EXPECT_EQ(Run(3000), 16);
    EXPECT_EQ(calls, 3);
}

TEST_F(Hooks, ACustomHookThatStopsStillHasItsLastChangesApplied) {
    Task.CustomHookWired = true;
    int calls = 0;
    HookStateOf(Task).CustomHook = [&](TBitmap24& Bitmap, int FrameNumber, int64_t Pts, bool& Update, bool& Stop) {
        ++calls;
        EXPECT_EQ(FrameNumber, 1);
        EXPECT_EQ(Pts, 40000);
        EXPECT_TRUE(Update);
        for (int y = 0; y < Bitmap.Height(); ++y) std::memset(Bitmap.ScanLine(y), 255, size_t(Bitmap.Width()) * 3);
        Stop = true;
    };
    EXPECT_GE(Run(40), 230);  // white in YUV
    EXPECT_FALSE(Task.CustomHookWired);
    EXPECT_EQ(Run(80), 16);
    EXPECT_EQ(calls, 1);
}

TEST_F(Hooks, ACustomHookThatRaisesLeavesTheFrameAndGoesOn) {
    Task.CustomHookWired = true;
    int calls = 0;
    HookStateOf(Task).CustomHook = [&](TBitmap24& Bitmap, int, int64_t, bool&, bool&) {
        ++calls;
        std::memset(Bitmap.ScanLine(0), 255, size_t(Bitmap.Width()) * 3);
        throw std::runtime_error("paint failed");
    };
    EXPECT_EQ(Run(0), 16);
    EXPECT_EQ(Run(40), 16);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(Task.Logged("Error occurs OnCustomHook: paint failed"));
    EXPECT_TRUE(Task.CustomHookWired);
}

TEST_F(Hooks, DeinterlacingBlendsTheFieldsAndFailsOnPackedFormats) {
    Task.DoDeinterlace = true;
    AVFrame* f = Frame();
    for (int y = 0; y < f->height; ++y) std::memset(f->data[0] + y * f->linesize[0], y % 2 ? 200 : 16, 64);
    Run(0, f);
    for (int y = 1; y + 1 < f->height; ++y) {
        const int v = f->data[0][y * f->linesize[0] + 5];
        EXPECT_GT(v, 60) << y;
        EXPECT_LT(v, 160) << y;
    }
    EXPECT_FALSE(Task.Logged("Deinterlacing failed."));
    AVFrame* packed = Frame(AV_PIX_FMT_RGB24);
    Run(40, packed);
    EXPECT_TRUE(Task.Logged("Deinterlacing failed."));
}

// A preview window the user has closed.
class TClosedPreviewer : public IPreviewer {
public:
    static inline int Made = 0, Shown = 0, Freed = 0;
    TClosedPreviewer() { ++Made; }
    ~TClosedPreviewer() override { ++Freed; }
    bool PreviewFrame(const TBitmap24& Bitmap, int, int64_t) override {
        EXPECT_EQ(Bitmap.Width(), 64);
        return ++Shown < 2;
    }
};

TEST_F(Hooks, APreviewWindowThatWasClosedEndsThePreview) {
    SetPreviewerFactory([] { return std::make_unique<TClosedPreviewer>(); });
    Task.SetPreviewFlags(true, false);
    AVFrame* f = Frame();
    for (int i = 0; i < 3; ++i) {
        Task.LastPreviewTime = 0;  // past the throttle
        Task.PreviewEncodedFrame(f, nullptr, i * 40000);
    }
    EXPECT_EQ(TClosedPreviewer::Made, 1);
    EXPECT_EQ(TClosedPreviewer::Shown, 2);
    EXPECT_EQ(TClosedPreviewer::Freed, 1);
    EXPECT_EQ(Task.PreviewFlags, 0);
    SetPreviewerFactory(nullptr);
}

TEST_F(Hooks, PreviewsAreThrottledToOneIn100Milliseconds) {
    Task.SetPreviewFlags(false, true);
    int previews = 0;
    HookStateOf(Task).PreviewBitmap = [&](const TBitmap24&, int, int64_t) { ++previews; };
    AVFrame* f = Frame();
    const int64_t start = ff::av_gettime_relative();
    int frames = 0;
    while (ff::av_gettime_relative() - start < 350000) {
        Task.PreviewEncodedFrame(f, nullptr, int64_t(frames) * 1000);
        ++frames;
    }
    EXPECT_GT(frames, 100);
    EXPECT_GE(previews, 3);
    EXPECT_LE(previews, 4);
}

}  // namespace
