// Profiles with a fixed picture standard on sources that do not fit it: DV from any frame and sample
// rate, MPEG-1 from a rate its standard lacks, and sources without video in the profiles that need
// a picture. Runs through the conversion run with the converter component, checked with the probe.
#include <gtest/gtest.h>

#include "ComponentRunConverter.h"
#include "FFmpegLoader.h"
#include "FixtureWriter.h"
#include "MainThread.h"
#include "TempDir.h"
#include "VideoRequirement.h"

using namespace tessera;
using tessera::testing::TTempDir;
namespace fs = std::filesystem;

// libx265 keeps allocations of its own until process exit; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace {

TProfile ShippedProfile(const char* File) {
    TProfile profile;
    profile.LoadFromFile(fs::path(TESSERA_PROFILES_DIR) / File);
    return profile;
}

struct TOutcome {
    std::vector<TRunRow> Rows;
    std::vector<TSkippedJob> Skipped;
};

// Runs the jobs the way the run window does and waits for the end of the run.
TOutcome Convert(const TProfile& Profile, const std::vector<fs::path>& Sources, const fs::path& OutDir) {
    TToBeConvertedFileList jobs("");
    for (const auto& s : Sources) jobs.Add(s.string(), Profile.Clone());
    RIRovevIRE component;
    TComponentRunConverter converter(component);
    TAVProbe probe;
    EXPECT_TRUE(probe.LoadAVLib(""));
    TRunSettings settings;
    settings.OutputPath = OutDir.string();
    settings.StopSettleMs = 0;
    TConversionRun run(converter, probe, jobs, settings);
    TOutcome outcome;
    outcome.Skipped = run.Skipped();
    if (!run.Rows().empty()) {
        run.Start(1);
        EXPECT_TRUE(WaitServingMainThread([&] { return run.Finished(); }, std::chrono::seconds(120)));
    }
    outcome.Rows = run.Rows();
    return outcome;
}

// Tiny sources: 160x120 test pattern at Fps, a tone at SampleRate (mono), 0.4 s.
fs::path Source(const fs::path& Dir, const std::string& Name, int Fps, int SampleRate, bool Video = true,
                bool Cover = false) {
    EXPECT_TRUE(FFLoader().Load(ProbeLibraries)) << FFLoader().GetLastErrMsg();  // for the writer
    fixtures::TMediaRecipe recipe;
    recipe.Muxer = Video ? "matroska" : "mp3";
    recipe.HasVideo = Video;
    recipe.Video.Encoder = "mpeg4";
    recipe.Video.Fps = Fps;
    recipe.Video.Frames = Fps * 2 / 5;
    recipe.HasAudio = SampleRate > 0;
    recipe.Audio.Encoder = Video ? "aac" : "libmp3lame";
    recipe.Audio.SampleRate = SampleRate;
    recipe.Audio.Channels = 1;
    recipe.Audio.Samples = SampleRate * 2 / 5;
    recipe.Cover = Cover;
    const fs::path file = Dir / Name;
    EXPECT_EQ(fixtures::WriteMedia(file, recipe), "");
    return file;
}

struct TVideoFacts {
    int Width = 0, Height = 0, PixelFormat = -1;
    double Rate = 0;
    int SampleRate = 0, Channels = 0;
};

TVideoFacts ProbeOutput(const std::string& File) {
    TVideoFacts f;
    TAVProbe probe;
    EXPECT_TRUE(probe.LoadFile(File)) << probe.LastErrMsg();
    if (probe.VideoStreamCount() > 0) {
        TVideoStreamInfo v;
        probe.GetVideoStreamInfo(v);
        f.Width = v.Width;
        f.Height = v.Height;
        f.PixelFormat = v.PixelFormat;
        f.Rate = double(v.FrameRateNum) / v.FrameRateDen;
    }
    if (probe.AudioStreamCount() > 0) {
        TAudioStreamInfo a;
        probe.GetAudioStreamInfo(a);
        f.SampleRate = a.SampleRate;
        f.Channels = a.Channels;
    }
    return f;
}

}  // namespace

TEST(VideoProfiles, DvTakesAnySourceRateAndForcesTheFrameOfItsNorm) {
    TTempDir in;
    // 15 fps with 32 kHz and 25 fps with 44.1 kHz: DV wants its own rate, size and 48 kHz stereo, and
    // audio that fills every frame (resampled audio used to leave holes the muxer stumbled on).
    const fs::path slow = Source(in.Path(), "slow.mkv", 15, 32000), pal = Source(in.Path(), "pal.mkv", 25, 44100);
    struct {
        const char* Norm;
        fs::path Input;
        int Height;
        double Rate;
        AVPixelFormat Format;
    } rows[] = {
        {"auto", slow, 480, 30000.0 / 1001, AV_PIX_FMT_YUV411P},  // no norm in 15 fps: NTSC, the option's default
        {"auto", pal, 576, 25, AV_PIX_FMT_YUV420P},
        {"pal", slow, 576, 25, AV_PIX_FMT_YUV420P},
        {"ntsc", pal, 480, 30000.0 / 1001, AV_PIX_FMT_YUV411P},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.Norm) + " " + r.Input.filename().string());
        TProfile dv = ShippedProfile("DV.xml");
        dv.SetNormType(r.Norm);
        dv.SetFrameSize("640x480");  // a user's edit: the norm's frame still wins
        TTempDir out;
        TOutcome o = Convert(dv, {r.Input}, out.Path());
        ASSERT_TRUE(o.Skipped.empty()) << o.Skipped[0].Reason;
        ASSERT_EQ(o.Rows.at(0).Status, TRowStatus::rsFinished) << o.Rows[0].Message;
        const TVideoFacts f = ProbeOutput(o.Rows[0].OutputFile);
        EXPECT_EQ(f.Width, 720);
        EXPECT_EQ(f.Height, r.Height);
        EXPECT_NEAR(f.Rate, r.Rate, 0.01);
        EXPECT_EQ(f.PixelFormat, r.Format);
        EXPECT_EQ(f.SampleRate, 48000);
        EXPECT_EQ(f.Channels, 2);
    }
}

TEST(VideoProfiles, Mpeg1TakesTheNearestRateOfItsStandard) {
    TTempDir in, out;
    TOutcome o = Convert(ShippedProfile("MPEG1.xml"), {Source(in.Path(), "slow.mkv", 15, 32000)}, out.Path());
    ASSERT_EQ(o.Rows.size(), 1u);
    ASSERT_EQ(o.Rows[0].Status, TRowStatus::rsFinished) << o.Rows[0].Message;
    EXPECT_NEAR(ProbeOutput(o.Rows[0].OutputFile).Rate, 24000.0 / 1001, 0.001);
}

TEST(VideoProfiles, SourcesWithoutVideoAreRefusedByProfilesThatNeedAPicture) {
    TTempDir in;
    const fs::path sound = Source(in.Path(), "sound.mp3", 0, 44100, false);
    const fs::path withCover = Source(in.Path(), "cover.mp3", 0, 44100, false, true);
    struct {
        const char* File;
        bool Refused;
    } rows[] = {
        {"GIF.xml", true},  {"DV.xml", true},        {"DVD.xml", true},        {"SVCD.xml", true},
        {"VCD.xml", true},  {"PSP.xml", true},
        {"MP4_MPEG4.xml", false},  // an MP4 with sound only plays like an M4A file
        {"MP3.xml", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.File);
        const TProfile profile = ShippedProfile(r.File);
        TTempDir out;
        TOutcome o = Convert(profile, {sound, withCover}, out.Path());
        if (!r.Refused) {
            ASSERT_TRUE(o.Skipped.empty()) << o.Skipped[0].Reason;
            for (const auto& row : o.Rows) EXPECT_EQ(row.Status, TRowStatus::rsFinished) << row.Message;
            continue;
        }
        EXPECT_TRUE(o.Rows.empty());
        ASSERT_EQ(o.Skipped.size(), 2u);
        for (const auto& s : o.Skipped)
            EXPECT_EQ(s.Reason, "has no video stream, and \"" + profile.DisplayName() + "\" needs one");
        EXPECT_TRUE(fs::is_empty(out.Path()));  // nothing written, not even an empty file
    }
}

TEST(VideoProfiles, OnlyPictureProfilesNeedVideo) {
    TProfile p;
    p.SetName("Mine");
    p.SetVideoCodec("mpeg4");
    EXPECT_FALSE(ProfileNeedsVideo(p));
    for (const char* format : {"dv", "VCD", "svcd", "dvd", "pspext"}) {
        p.SetFormat(format);
        EXPECT_TRUE(ProfileNeedsVideo(p)) << format;
    }
    p.SetFormat("mp4");
    p.SetSName("dvd");
    EXPECT_TRUE(ProfileNeedsVideo(p));
    p.SetVideoCodec("");  // a sound-only profile never needs a picture
    EXPECT_FALSE(ProfileNeedsVideo(p));
}

// The other way round: a sound profile and a source without sound (a silent clip), and any profile
// and a source with neither sound nor picture (subtitles only), are refused with the reason before
// anything is written, where the engine would fail with "does not contain any stream".
TEST(VideoProfiles, SourcesWithoutWhatTheProfileKeepsAreRefused) {
    TTempDir in;
    const fs::path silent = Source(in.Path(), "silent.mkv", 25, 0);
    fixtures::TMediaRecipe subtitles;
    subtitles.Muxer = "matroska";
    subtitles.SubtitleFirst = true;
    const fs::path textOnly = in.Path() / "text.mkv";
    ASSERT_EQ(fixtures::WriteMedia(textOnly, subtitles), "");
    struct {
        const char* Profile;
        fs::path Source;
        const char* Reason;  // "" when it converts
    } rows[] = {
        {"MP3.xml", silent, "has no audio stream, and \"MP3 (.mp3)\" needs one"},
        {"WAV.xml", silent, "has no audio stream, and \"WAV (.wav)\" needs one"},
        {"MP4_MPEG4.xml", silent, ""},
        {"MP4_MPEG4.xml", textOnly, "has no audio or video stream"},
        {"MP3.xml", textOnly, "has no audio stream, and \"MP3 (.mp3)\" needs one"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.Profile) + " " + r.Source.filename().string());
        TTempDir out;
        TOutcome o = Convert(ShippedProfile(r.Profile), {r.Source}, out.Path());
        if (*r.Reason == 0) {
            ASSERT_TRUE(o.Skipped.empty()) << o.Skipped[0].Reason;
            ASSERT_EQ(o.Rows.size(), 1u);
            EXPECT_EQ(o.Rows[0].Status, TRowStatus::rsFinished) << o.Rows[0].Message;
            continue;
        }
        EXPECT_TRUE(o.Rows.empty());
        ASSERT_EQ(o.Skipped.size(), 1u);
        EXPECT_EQ(o.Skipped[0].Reason, r.Reason);
        EXPECT_TRUE(fs::is_empty(out.Path()));
    }
}

// An odd-sized source (GIFs and screen recordings often are) converts with the H.264 and HEVC
// profiles, whose encoders refuse an odd frame, one column and row smaller.
TEST(VideoProfiles, OddSizedSourcesConvertToAnEvenFrame) {
    TTempDir in;
    EXPECT_TRUE(FFLoader().Load(ProbeLibraries)) << FFLoader().GetLastErrMsg();
    fixtures::TMediaRecipe recipe;
    recipe.Muxer = "matroska";
    recipe.HasVideo = true;
    recipe.Video.Encoder = "mpeg4";
    recipe.Video.Width = 161;
    recipe.Video.Height = 91;
    recipe.Video.Frames = 3;
    const fs::path odd = in.Path() / "odd.mkv";
    ASSERT_EQ(fixtures::WriteMedia(odd, recipe), "");
    for (const char* file : {"MP4_H264.xml", "MP4_HEVC.xml"}) {
        SCOPED_TRACE(file);
        TTempDir out;
        TOutcome o = Convert(ShippedProfile(file), {odd}, out.Path());
        ASSERT_EQ(o.Rows.size(), 1u);
        ASSERT_EQ(o.Rows[0].Status, TRowStatus::rsFinished) << o.Rows[0].Message;
        const TVideoFacts f = ProbeOutput(o.Rows[0].OutputFile);
        EXPECT_EQ(f.Width, 160);
        EXPECT_EQ(f.Height, 90);
    }
}
