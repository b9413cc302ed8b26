// What the player sends to the sound device, read back from SDL's disk audio driver.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "EntryPoints.h"
#include "FixtureWriter.h"
#include "PlayerTestUtils.h"
#include "TempFolder.h"

using namespace tessera;
using namespace tessera::playertest;
namespace fx = tessera::fixtures;

namespace {

constexpr int Rate = 44100;
constexpr int Fps = 50;
// White pictures and a 1 kHz beep start together at these times and last 0.2 s.
constexpr double Flashes[] = {1.0, 6.0};
constexpr double FlashLength = 0.2;
// Allowed distance between picture and sound: 40 ms, plus one device buffer because the disk driver
// tells the sound's position only to within a buffer. A sanitizer build runs several times slower and
// only checks that they stay roughly together.
#if defined(__SANITIZE_ADDRESS__)
constexpr double Tolerance = 0.200;
#else
constexpr double Tolerance = 0.040 + 1024.0 / Rate;
#endif

bool InFlash(double Time) {
    for (double start : Flashes)
        if (Time >= start - 1e-9 && Time < start + FlashLength - 1e-9) return true;
    return false;
}

class PlayerAudio : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        setenv("SDL_AUDIODRIVER", "disk", 1);
    }
    void TearDown() override {
        PlayerFixture::TearDown();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    std::filesystem::path Output(const std::string& Name) {
        const auto path = temp.Path() / Name;
        setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
        return path;
    }
    static std::vector<int16_t> ReadSamples(const std::filesystem::path& Path) {
        std::ifstream in(Path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }
    fx::TTempFolder temp;
};

int Peak(const std::vector<int16_t>& Samples) {
    int peak = 0;
    for (int16_t s : Samples) peak = std::max(peak, std::abs(int(s)));
    return peak;
}

TEST_F(PlayerAudio, MuteAndVolumeChangeTheOutput) {
    // The wave fixture is a tone at 0.3 of full scale.
    const int full = int(0.3 * 32767);
    struct {
        const char* Name;
        int Volume;
        bool Mute;
        int Low, High;
    } cases[] = {
        {"full volume", 128, false, full - 200, full + 200},
        {"half volume", 64, false, full / 2 - 200, full / 2 + 200},
        {"volume 0", 0, false, 0, 0},
        {"muted at full volume", 128, true, 0, 0},
    };
    for (const auto& c : cases) {
        const auto file = Output(std::string("out-") + std::to_string(c.Volume) + (c.Mute ? "m" : "") + ".raw");
        player.SetAudioVolume(c.Volume);
        player.SetMute(c.Mute);
        ASSERT_TRUE(player.Open(fx::Path(fx::PcmWav.Name).string(), nullptr)) << player.LastErrMsg();
        ASSERT_TRUE(WaitFor([&] { return player.CurrentPosition() > 300000; })) << c.Name;
        player.Stop(true);
        const auto samples = ReadSamples(file);
        ASSERT_GT(samples.size(), size_t(Rate / 2)) << c.Name;
        const int peak = Peak(samples);
        EXPECT_GE(peak, c.Low) << c.Name;
        EXPECT_LE(peak, c.High) << c.Name;
    }
}

// The sample position where the output first turns loud at or after From; -1 when it never does.
int64_t OnsetAfter(const std::vector<int16_t>& Samples, int64_t From) {
    for (int64_t i = From; i < int64_t(Samples.size()); ++i)
        if (std::abs(int(Samples[size_t(i)])) > 3000) return i;
    return -1;
}

TEST_F(PlayerAudio, FlashAndBeepAgreeBeforeAndAfterASeek) {
    const auto clip = temp.Path() / "flash_beep.mkv";
    fx::TMediaRecipe recipe;
    recipe.Muxer = "matroska";
    recipe.HasVideo = true;
    recipe.Video.Encoder = "mpeg4";
    recipe.Video.Width = 64;
    recipe.Video.Height = 48;
    recipe.Video.Fps = Fps;
    recipe.Video.Frames = 7 * Fps;
    recipe.HasAudio = true;
    recipe.Audio.Encoder = "pcm_s16le";
    recipe.Audio.SampleRate = Rate;
    recipe.Audio.Samples = 7 * Rate;
    recipe.FillVideo = [](AVFrame* F, int64_t Index) {
        const uint8_t luma = InFlash(double(Index) / Fps) ? 235 : 16;
        for (int y = 0; y < F->height; ++y) std::memset(F->data[0] + y * F->linesize[0], luma, size_t(F->width));
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < F->height / 2; ++y) std::memset(F->data[p] + y * F->linesize[p], 128, size_t(F->width / 2));
    };
    recipe.FillAudio = [](AVFrame* F, int64_t First, int64_t) {
        auto* out = reinterpret_cast<int16_t*>(F->data[0]);
        for (int i = 0; i < F->nb_samples; ++i) {
            const double t = double(First + i) / Rate;
            const int16_t v = InFlash(t) ? int16_t(std::lrint(16000 * std::sin(2 * std::numbers::pi * 1000 * t))) : 0;
            out[2 * i] = out[2 * i + 1] = v;
        }
    };
    ASSERT_EQ(fx::WriteMedia(clip, recipe), "");

    const auto file = Output("sync.raw");
    // When a white picture is presented, note how much sound the device has written. The disk driver
    // writes one buffer of 1024 frames at a time, so this position is known to within one buffer.
    std::vector<double> flashTimes;
    std::atomic<bool> white{false};
    surface.OnPresent = [&] {
        int w, h;
        const auto front = surface.Front(w, h);
        const bool nowWhite = !front.empty() && (front[front.size() / 2] & 0xff) > 200;
        if (nowWhite && !white) {
            std::error_code error;
            flashTimes.push_back(double(std::filesystem::file_size(file, error)) / 4 / Rate);
        }
        white = nowWhite;
    };
    ASSERT_TRUE(player.Open(clip.string(), &surface)) << player.LastErrMsg();
    ASSERT_TRUE(WaitFor([&] { return player.CurrentPosition() > 1300000; }));
    player.Seek(5000000);
    ASSERT_TRUE(WaitFor([&] { return player.CurrentPosition() > 5000000 && player.CurrentPosition() < 5500000; }));
    ASSERT_TRUE(WaitFor([&] { return player.CurrentPosition() > 6300000; }));
    player.Stop(true);

    const auto samples = ReadSamples(file);  // stereo: two samples per frame
    const int64_t beep1 = OnsetAfter(samples, 0);
    ASSERT_GE(beep1, 0);
    const int64_t beep2 = OnsetAfter(samples, beep1 + int64_t(FlashLength * Rate * 2) + Rate);
    ASSERT_GE(beep2, 0);
    ASSERT_EQ(flashTimes.size(), 2u);
    const double beepTimes[] = {double(beep1) / 2 / Rate, double(beep2) / 2 / Rate};
    for (int i = 0; i < 2; ++i) {
        const double flashTime = flashTimes[size_t(i)];
        EXPECT_NEAR(flashTime, beepTimes[i], Tolerance) << "flash " << i;
    }
}

}  // namespace
