#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>

#include "EntryPoints.h"
#include "FixtureWriter.h"
#include "PlayerTestUtils.h"
#include "TempFolder.h"

using namespace tessera;
using namespace tessera::playertest;
namespace fx = tessera::fixtures;

namespace {

// ---- letter-boxing and pacing -----------------------------------------------------------------

struct TFitCase {
    const char* Name;
    double AspectRatio;
    int DisplayWidth, DisplayHeight;
    AVRational StreamSar, CodecSar;
    int CodedWidth, CodedHeight;
    TDisplayRect Expected;
};

TEST(PlayerFit, PicturesAreLetterBoxedIntoTheDisplayArea) {
    const TFitCase cases[] = {
        {"4:3 into 16:9: bars left and right", 0, 640, 360, {1, 1}, {0, 1}, 640, 480, {80, 0, 480, 360}},
        {"16:9 into 4:3: bars above and below", 0, 640, 480, {1, 1}, {0, 1}, 1280, 720, {0, 60, 640, 360}},
        {"portrait: odd width rounded and made even", 0, 640, 360, {1, 1}, {0, 1}, 720, 1280, {219, 0, 202, 360}},
        {"anamorphic PAL 4:3", 0, 640, 480, {16, 15}, {0, 1}, 720, 576, {0, 0, 640, 480}},
        {"anamorphic PAL 16:9", 0, 640, 480, {64, 45}, {0, 1}, 720, 576, {0, 60, 640, 360}},
        {"stream without ratio takes the codec's", 0, 320, 240, {0, 1}, {4, 3}, 320, 240, {0, 30, 320, 180}},
        {"no ratio anywhere is square pixels", 0, 320, 240, {0, 1}, {0, 1}, 160, 120, {0, 0, 320, 240}},
        {"negative ratio fills the area", -1, 640, 480, {1, 1}, {0, 1}, 1280, 720, {0, 0, 640, 480}},
        {"positive ratio is used as it is", 2.0, 640, 480, {1, 1}, {0, 1}, 640, 480, {0, 80, 640, 320}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitPicture(c.AspectRatio, c.DisplayWidth, c.DisplayHeight, c.StreamSar, c.CodecSar, c.CodedWidth,
                             c.CodedHeight),
                  c.Expected)
            << c.Name;
}

TEST(PlayerSync, DelayFollowsTheAudioClock) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    struct {
        const char* Name;
        double Pts, Master, Expected, LastDelayAfter;
    } cases[] = {
        {"in step: one frame interval", 1.04, 1.04, 0.04, 0.04},
        {"0.5 s behind the audio: at once", 1.04, 1.54, 0.01, 0.04},
        {"11 s behind: not corrected", 1.04, 12.04, 0.04, 0.04},
        {"ahead of the audio: twice the interval", 1.04, 0.94, 0.08, 0.04},
        {"no audio: the interval", 1.1, none, 0.1, 0.1},
        {"interval of 2 s or more: the previous one", 3.0, none, 0.04, 0.04},
        {"interval 0: the previous one", 1.0, none, 0.04, 0.04},
    };
    for (const auto& c : cases) {
        TPlaybackState s;
        s.FrameTimer = 100.0;
        s.FrameLastPts = 1.0;
        s.FrameLastDelay = 0.04;
        EXPECT_NEAR(ComputeTargetDelay(s, c.Pts, c.Master, 100.0), c.Expected, 1e-9) << c.Name;
        EXPECT_NEAR(s.FrameLastDelay, c.LastDelayAfter, 1e-9) << c.Name;
        EXPECT_EQ(s.FrameLastPts, c.Pts) << c.Name;
    }
}

// ---- playback ---------------------------------------------------------------------------------

using Player = PlayerFixture;

TEST_F(Player, PlaysAFileToItsEndWithPicturesAndPositions) {
    ASSERT_TRUE(player.Open(fx::Path(fx::H264AacMp4.Name).string(), &surface)) << player.LastErrMsg();
    EXPECT_EQ(duration, fx::H264AacMp4.DurationUs);
    ASSERT_TRUE(WaitFor([&] { return !positions.empty() && positions.back() == duration; })) << States();
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_GT(surface.PresentCount(), 20);
    // Between pictures the video clock runs on with the wall clock, so a late picture can pull the
    // position back by a little; never by more than a few frames.
    for (size_t i = 1; i < positions.size(); ++i) EXPECT_GE(positions[i], positions[i - 1] - 100000);
    // The picture (4:3 test pattern) fills the 320x240 surface; the pattern is not black.
    EXPECT_EQ(surface.LastPictureRect(), (TDisplayRect{0, 0, 320, 240}));
    int w, h;
    const auto front = surface.Front(w, h);
    ASSERT_EQ(w * h, 320 * 240);
    EXPECT_NE(front[size_t(120 * w + 160)], 0u);
    player.Stop(true);
    EXPECT_EQ(states.front(), "play");
    EXPECT_EQ(states.back(), "stop");
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(player.CurrentPosition(), -1);
}

TEST_F(Player, SeekBeyondTheEndReportsTheDurationLast) {
    ASSERT_TRUE(player.Open(fx::Path(fx::Mpeg4Mp3Avi.Name).string(), &surface)) << player.LastErrMsg();
    ASSERT_TRUE(WaitFor([&] { return !positions.empty(); }));
    player.Seek(duration * 10);
    ASSERT_TRUE(WaitFor([&] { return Ended() && !positions.empty() && positions.back() == duration; }))
        << States() << " last position " << (positions.empty() ? -1 : positions.back());
}

TEST_F(Player, StateEventsFollowTheCommands) {
    struct {
        const char* Commands;
        const char* States;
    } cases[] = {
        {"open pause resume stop", "play pause resume stop"},
        {"open toggle toggle stop", "play pause resume stop"},
        {"open pause pause resume resume stop", "play pause resume stop"},
        {"open open stop", "play stop play stop"},
        {"open stop stop pause resume", "play stop"},
        {"stop pause resume toggle seek", ""},
    };
    const std::string file = fx::Path(fx::H264AacMp4.Name).string();
    for (const auto& c : cases) {
        states.clear();
        std::istringstream commands(c.Commands);
        for (std::string command; commands >> command;) {
            if (command == "open") {
                ASSERT_TRUE(player.Open(file, &surface)) << player.LastErrMsg();
                ASSERT_TRUE(WaitFor([&] { return !states.empty() && states.back() == "play"; }));
            } else if (command == "stop") {
                player.Stop(true);
            } else if (command == "pause") {
                player.Pause();
            } else if (command == "resume") {
                player.Resume();
            } else if (command == "toggle") {
                player.TogglePause();
            } else if (command == "seek") {
                player.Seek(500000);
            }
        }
        std::erase(states, "end");
        EXPECT_EQ(States(), c.States) << c.Commands;
    }
}

TEST_F(Player, StopFromTheFileOpenHandlerEndsThePlayback) {
    player.OnFileOpen = [&](TCustomPlayer* Sender, int64_t, int, int, int&, int&) { Sender->Stop(true); };
    ASSERT_TRUE(player.Open(fx::Path(fx::H264AacMp4.Name).string(), &surface));
    ASSERT_TRUE(WaitFor([&] { return !states.empty() && states.back() == "stop"; })) << States();
    EXPECT_EQ(States(), "play stop");
}

TEST_F(Player, PauseHoldsTheVideoClockAndResumeContinuesWithoutAJump) {
    ASSERT_TRUE(player.Open(fx::Path(fx::VfrMkv.Name).string(), &surface)) << player.LastErrMsg();
    ASSERT_TRUE(WaitFor([&] { return !positions.empty() && positions.back() > 300000; }));
    player.Pause();
    // The pictures already decoded may still come; then everything stands.
    Serve(300ms);
    const int64_t paused = player.CurrentPosition();
    const int presents = surface.PresentCount();
    Serve(400ms);
    EXPECT_EQ(player.CurrentPosition(), paused) << "the clock moved while paused";
    EXPECT_EQ(surface.PresentCount(), presents);
    player.Resume();
    Serve(200ms);
    const int64_t resumed = player.CurrentPosition();
    EXPECT_GT(resumed, paused);
    EXPECT_LT(resumed - paused, 350000) << "the clock jumped by the paused time";
}

TEST_F(Player, OpenFailuresAreReportedWithoutPlayback) {
    const std::string missing = (fx::Dir() / "no such file.mp4").string();
    for (const std::string& name :
         {missing, fx::Path(fx::NotMediaMp4).string(), fx::Path(fx::EmptyAvi).string(),
          fx::Path(fx::TruncatedMp4).string()}) {
        log.clear();
        EXPECT_FALSE(player.Open(name, &surface)) << name;
        EXPECT_NE(player.LastErrMsg().find(name), std::string::npos) << player.LastErrMsg();
        Serve(20ms);
        EXPECT_NE(std::find(log.begin(), log.end(), player.LastErrMsg()), log.end()) << name;
        EXPECT_FALSE(player.Playing());
    }
    EXPECT_TRUE(states.empty()) << States();
    EXPECT_EQ(surface.PresentCount(), 0);
}

TEST_F(Player, ATruncatedFilePlaysWhatItHasAndEnds) {
    ASSERT_TRUE(player.Open(fx::Path(fx::TruncatedAvi.Name).string(), &surface)) << player.LastErrMsg();
    ASSERT_TRUE(WaitFor([&] { return Ended() && player.CurrentPosition() >= duration; })) << States();
    EXPECT_GT(surface.PresentCount(), 10);
}

TEST_F(Player, WithoutASoundDevicePicturesStillPlay) {
    const std::string driver = getenv("SDL_AUDIODRIVER") ? getenv("SDL_AUDIODRIVER") : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    struct TRestore {
        std::string Value;
        ~TRestore() { Value.empty() ? unsetenv("SDL_AUDIODRIVER") : setenv("SDL_AUDIODRIVER", Value.c_str(), 1); }
    } restore{driver};
    ASSERT_TRUE(player.Open(fx::Path(fx::H264AacMp4.Name).string(), &surface)) << player.LastErrMsg();
    ASSERT_TRUE(WaitFor([&] { return !positions.empty() && positions.back() == duration; }));
    EXPECT_GT(surface.PresentCount(), 20);
    Serve(20ms);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.starts_with("SDL_OpenAudio() failed: ");
    }));
}

TEST_F(Player, AnAudioFileShowsTheOscilloscope) {
    ASSERT_TRUE(player.Open(fx::Path(fx::PcmWav.Name).string(), &surface)) << player.LastErrMsg();
    ASSERT_TRUE(WaitFor([&] { return surface.PresentCount() > 10 && player.CurrentPosition() > 300000; }));
    int w, h;
    const auto front = surface.Front(w, h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    // Two channels: two bands split by a white line; each band has trace pixels and black ones.
    for (int x = 0; x < w; ++x) EXPECT_EQ(front[size_t(120 * w + x)], 0xffffffu) << x;
    for (int band = 0; band < 2; ++band) {
        int white = 0, black = 0;
        for (int y = band * 120 + 1; y < band * 120 + 120; ++y)
            for (int x = 0; x < w; ++x) (front[size_t(y * w + x)] == 0xffffff ? white : black)++;
        EXPECT_GT(white, 500) << band;
        EXPECT_GT(black, white) << band;
    }
}

TEST_F(Player, ResizingRefitsThePicture) {
    // 320x240 with 4:3 pixels: a 16:9 picture.
    ASSERT_TRUE(player.Open(fx::Path(fx::VideoOnlyMp4.Name).string(), &surface)) << player.LastErrMsg();
    ASSERT_TRUE(WaitFor([&] { return surface.PresentCount() > 2; }));
    EXPECT_EQ(surface.LastPictureRect(), (TDisplayRect{0, 30, 320, 180}));
    player.SurfaceResized(160, 160);
    ASSERT_TRUE(WaitFor([&] {
        int w, h;
        surface.AreaSize(w, h);
        return w == 160 && surface.LastPictureRect() == TDisplayRect{0, 35, 160, 90};
    }));
    player.SetAspectRatio(-1);
    ASSERT_TRUE(WaitFor([&] { return surface.LastPictureRect() == TDisplayRect{0, 0, 160, 160}; }));
}

int ThreadCount() {
    return int(std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

TEST_F(Player, RandomCommandsNeverDeadlockAndLeaveNoThread) {
    const std::string files[] = {fx::Path(fx::H264AacMp4.Name).string(), fx::Path(fx::PcmWav.Name).string(),
                                 fx::Path(fx::Mpeg2Mp2Mpg.Name).string(), fx::Path(fx::NotMediaMp4).string()};
    const int baseline = ThreadCount();
    std::mt19937 random(20091215);
    for (int i = 0; i < 200; ++i) {
        switch (random() % 8) {
            case 0: player.Open(files[random() % 4], &surface); break;
            case 1: player.Stop(true); break;
            case 2: player.Stop(false); break;
            case 3: player.Pause(); break;
            case 4: player.Resume(); break;
            case 5: player.TogglePause(); break;
            case 6: player.Seek(int64_t(random() % 2500000)); break;
            case 7: player.SetMute(!player.Mute()); break;
        }
        Serve(std::chrono::milliseconds(random() % 15));
    }
    player.Stop(true);
    EXPECT_FALSE(player.Playing());
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= baseline; }, 3s)) << ThreadCount() << " > " << baseline;
    // Every psPlay has its psStop.
    EXPECT_EQ(std::count(states.begin(), states.end(), "play"), std::count(states.begin(), states.end(), "stop"));
}

}  // namespace

// The scaler's vector code writes pictures in blocks of pixels: rows of a width that is no multiple
// of 16 (a 650x650 cover picture, a 170-pixel clip) need room up to the next block, or the last
// row runs past the picture's buffer (and the hook's bitmap picture) into the heap.
class TStrideRecorder : public TMemoryDisplaySurface {
public:
    using TMemoryDisplaySurface::TMemoryDisplaySurface;
    void ShowPicture(const uint8_t* Pixels, int Stride, int Width, int Height, const TDisplayRect& Rect) override {
        Strides.store(Stride);
        Widths.store(Width);
        TMemoryDisplaySurface::ShowPicture(Pixels, Stride, Width, Height, Rect);
    }
    std::atomic<int> Strides{0}, Widths{0};
};

TEST_F(Player, PicturesOfAnyWidthHaveRoomForWholeBlocks) {
    fx::TTempFolder temp;
    int hooked = 0, wanted = 0;
    player.OnHook = [&](TCustomPlayer*, TBitmap24& Bitmap, int64_t) {
        ++hooked;
        EXPECT_EQ(Bitmap.Width(), wanted);
    };
    // Each size plain and through a hook (which converts the picture to a bitmap and back).
    for (const bool hook : {false, true})
        for (const auto& [width, height] : {std::pair{170, 96}, std::pair{162, 122}, std::pair{650, 64}}) {
            SCOPED_TRACE(std::to_string(width) + (hook ? " hooked" : ""));
            fixtures::TMediaRecipe recipe;
            recipe.Muxer = "matroska";
            recipe.HasVideo = true;
            recipe.Video.Encoder = "mpeg4";
            recipe.Video.Width = width;
            recipe.Video.Height = height;
            recipe.Video.Frames = 5;
            const std::string file = (temp.Path() / (std::to_string(width) + ".mkv")).string();
            if (!hook) {
                ASSERT_EQ(fixtures::WriteMedia(file, recipe), "");
            }
            player.Hook = hook;
            wanted = width;
            TStrideRecorder recorder(320, 240);
            ASSERT_TRUE(player.Open(file, &recorder)) << player.LastErrMsg();
            ASSERT_TRUE(WaitFor([&] { return recorder.PresentCount() > 3; }));
            EXPECT_EQ(recorder.Widths.load(), width);
            EXPECT_GE(recorder.Strides.load(), (width + 15) / 16 * 16 * 4);
            EXPECT_EQ(recorder.Strides.load() % 4, 0);
            player.Stop(true);
        }
    EXPECT_GT(hooked, 0);
}
