// Every shipped system profile against a table of small awkward sources (an MJPEG AVI with 32 kHz
// mono, 15 fps, portrait 9:16, audio only, 5.1 audio, an MP3 with a cover picture, 10-bit 4:2:2),
// each run the way the run window runs it and the output checked with the probe: size, shape,
// streams, duration and a picture players decode. One test per profile, so CTest spreads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "ComponentRunConverter.h"
#include "EntryPoints.h"
#include "FFmpegLoader.h"
#include "FixtureWriter.h"
#include "Fixtures.h"
#include "MainThread.h"
#include "TempDir.h"

using namespace tessera;
using tessera::testing::TTempDir;

// libx265 keeps one allocation of its own until process exit; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace {

std::vector<std::string> ProfileFiles() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(TESSERA_PROFILES_DIR))
        if (e.path().extension() == ".xml") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

TProfile LoadProfile(const std::string& File) {
    TProfile profile;
    profile.LoadFromFile(std::filesystem::path(TESSERA_PROFILES_DIR) / (File + ".xml"));
    return profile;
}

struct TOutcome {
    TRunRow Row;
    std::vector<TSkippedJob> Skipped;
};

// Runs one job the way the run window does and waits for the end of the run.
TOutcome Convert(const TProfile& Profile, const std::filesystem::path& Source, const std::filesystem::path& OutDir) {
    TToBeConvertedFileList jobs("");
    jobs.Add(Source.string(), Profile.Clone());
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
    if (run.Rows().empty()) return outcome;
    run.Start(1);
    EXPECT_TRUE(WaitServingMainThread([&] { return run.Finished(); }, std::chrono::seconds(120)));
    outcome.Row = run.Rows()[0];
    if (outcome.Row.Status == TRowStatus::rsFinished) {
        EXPECT_EQ(run.Position(), run.Maximum());
        EXPECT_EQ(run.CurrentProgress(), run.Totals());
    }
    return outcome;
}

// One awkward source: how it is made and what it holds.
struct TSource {
    std::string Name;  // file name; its extension picks the muxer's file type
    fixtures::TMediaRecipe Recipe;
    double Aspect = 0;  // display aspect of its video, 0 without video
    int Width = 0, Height = 0;
};

constexpr int Fps = 25;
constexpr double Seconds = 0.4;

fixtures::TMediaRecipe Clip(const char* Muxer, const char* VideoEncoder, int Width, int Height, const char* AudioEncoder) {
    fixtures::TMediaRecipe r;
    r.Muxer = Muxer;
    if (VideoEncoder) {
        r.HasVideo = true;
        r.Video.Encoder = VideoEncoder;
        r.Video.Width = Width;
        r.Video.Height = Height;
        r.Video.Fps = Fps;
        r.Video.Frames = int(Fps * Seconds);
    }
    if (AudioEncoder) {
        r.HasAudio = true;
        r.Audio.Encoder = AudioEncoder;
        r.Audio.Samples = int64_t(r.Audio.SampleRate * Seconds);
    }
    return r;
}

std::vector<TSource> AwkwardSources() {
    std::vector<TSource> s;
    {
        TSource mjpeg{"mjpeg_200x150_32k_mono.avi", Clip("avi", "mjpeg", 200, 150, "pcm_s16le"), 4.0 / 3, 200, 150};
        mjpeg.Recipe.Video.PixelFormat = "yuvj420p";
        mjpeg.Recipe.Audio.SampleRate = 32000;
        mjpeg.Recipe.Audio.Channels = 1;
        mjpeg.Recipe.Audio.Samples = int64_t(32000 * Seconds);
        s.push_back(mjpeg);
    }
    {
        TSource slow{"rate_15.mp4", Clip("mp4", "mpeg4", 160, 120, "aac"), 4.0 / 3, 160, 120};
        slow.Recipe.Video.Fps = 15;
        slow.Recipe.Video.Frames = int(15 * Seconds);
        s.push_back(slow);
    }
    s.push_back({"portrait_9x16.mp4", Clip("mp4", "libx264", 90, 160, "aac"), 9.0 / 16, 90, 160});
    s.push_back({"audio_only.m4a", Clip("mp4", nullptr, 0, 0, "aac")});
    {
        TSource surround{"surround_5_1.mkv", Clip("matroska", "mpeg4", 160, 120, "ac3"), 4.0 / 3, 160, 120};
        surround.Recipe.Audio.Channels = 6;
        surround.Recipe.Audio.SampleRate = 48000;
        surround.Recipe.Audio.Samples = int64_t(48000 * Seconds);
        s.push_back(surround);
    }
    {
        TSource cover{"with_cover.mp3", Clip("mp3", nullptr, 0, 0, "libmp3lame")};
        cover.Recipe.Cover = true;
        s.push_back(cover);
    }
    {
        TSource camera{"camera_10bit_422.mov", Clip("mov", "libx264", 192, 108, "pcm_s16le"), 16.0 / 9, 192, 108};
        camera.Recipe.Video.PixelFormat = "yuv422p10le";
        s.push_back(camera);
    }
    return s;
}

// The sources are written once per build tree and shared by the profile tests, each of which runs
// in a process of its own: a writer renames its finished file into place, so no reader sees half a
// file, and two writers write the same bytes. Change the folder's number when a recipe changes.
std::filesystem::path SharedSource(const TSource& Source) {
    const auto dir = fixtures::Dir() / "profile-sources-1";
    const auto file = dir / Source.Name;
    if (std::filesystem::exists(file)) return file;
    std::filesystem::create_directories(dir);
    const auto part = dir / (Source.Name + "." + std::to_string(getpid()) + ".part");
    const std::string error = fixtures::WriteMedia(part, Source.Recipe);
    if (!error.empty()) {
        ADD_FAILURE() << Source.Name << ": " << error;
        return {};
    }
    std::filesystem::rename(part, file);
    return file;
}

// What the media library reads from an output beyond the probe's facts.
struct TVideoFacts {
    AVCodecID Codec = AV_CODEC_ID_NONE;
    std::string PixelFormat;
    int Profile = -99, Level = -99;
    double Aspect = 0;  // shown width / height
    int SarNum = 0, SarDen = 0;
};

TVideoFacts ReadVideoFacts(TAVProbe& Probe) {
    TVideoFacts f;
    const int index = Probe.FirstVideoStreamIndex();
    if (index < 0) return f;
    const AVStream* st = Probe.FormatContext()->streams[index];
    const AVCodecParameters* par = st->codecpar;
    if (const char* name = ff::av_get_pix_fmt_name(AVPixelFormat(par->format))) f.PixelFormat = name;
    f.Codec = par->codec_id;
    f.Profile = par->profile;
    f.Level = par->level;
    AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : par->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
    f.SarNum = sar.num;
    f.SarDen = sar.den;
    f.Aspect = double(sar.num) * par->width / (double(sar.den) * par->height);
    return f;
}

// "480x320 HVGA" -> 480, 320; false for "auto".
bool ProfileFrame(const TProfile& Profile, int& Width, int& Height) {
    return std::sscanf(Profile.FrameSize().c_str(), "%dx%d", &Width, &Height) == 2;
}

int DiscTarget(const TProfile& Profile) {
    const std::string s = Profile.SName();
    return SameTextNoCase(s, "vcd") ? 1 : SameTextNoCase(s, "svcd") ? 2 : SameTextNoCase(s, "dvd") ? 3 : 0;
}

// The output's video against the profile: frame size, shape, and a picture its players decode.
void CheckVideo(const TProfile& Profile, const TSource& Source, TAVProbe& Out) {
    TVideoStreamInfo v;
    Out.GetVideoStreamInfo(v);
    const TVideoFacts f = ReadVideoFacts(Out);
    int width = 0, height = 0;
    const int disc = DiscTarget(Profile);
    const bool gif = SameTextNoCase(Profile.VideoCodec(), "gif");
    if (disc) {
        // The sources are 25 fps or an odd rate: PAL frames.
        static const int Widths[] = {0, 352, 480, 720}, Heights[] = {0, 288, 576, 576};
        EXPECT_EQ(v.Width, Widths[disc]);
        EXPECT_EQ(v.Height, Heights[disc]);
        const double wide = 16.0 / 9, narrow = 4.0 / 3;
        const bool nearWide = disc != 1 && std::abs(std::log(Source.Aspect / wide)) < std::abs(std::log(Source.Aspect / narrow));
        EXPECT_NEAR(f.Aspect, nearWide ? wide : narrow, 0.02) << "disc shape";
    } else if (SameTextNoCase(Profile.SName(), "dv")) {
        // PAL for 25 fps; an odd rate takes the DV target's default norm.
        EXPECT_EQ(v.Width, 720);
        EXPECT_TRUE(v.Height == 576 || (Source.Recipe.Video.Fps != 25 && v.Height == 480)) << v.Height;
    } else if (ProfileFrame(Profile, width, height)) {
        if (gif) {
            // No bars in a palette picture: the animation takes the fitted size.
            EXPECT_TRUE((v.Width == width && v.Height <= height) || (v.Height == height && v.Width <= width))
                << v.Width << "x" << v.Height;
            EXPECT_NEAR(double(v.Width) / v.Height, Source.Aspect, 0.05);
        } else {
            EXPECT_EQ(v.Width, width);
            EXPECT_EQ(v.Height, height);
            EXPECT_EQ(f.SarNum, f.SarDen) << "square pixels on a device, bars keep the shape";
        }
    } else {
        EXPECT_EQ(v.Width, Source.Width);
        EXPECT_EQ(v.Height, Source.Height);
        EXPECT_NEAR(f.Aspect, Source.Aspect, 0.02);
    }
    if (!gif && !SameTextNoCase(Profile.SName(), "dv")) {
        EXPECT_TRUE(f.PixelFormat == "yuv420p" || f.PixelFormat == "yuvj420p") << "pixel format " << f.PixelFormat;
    }
    if (f.Codec == AV_CODEC_ID_H264) {
        EXPECT_TRUE(f.Profile == 66 || f.Profile == 578 || f.Profile == 77 || f.Profile == 100) << "H.264 profile " << f.Profile;
    }
    if (f.Codec == AV_CODEC_ID_HEVC) {
        EXPECT_EQ(f.Profile, 1) << "HEVC Main";
    }
}

// One cell of the table: Finish with an output as the profile says, or a refusal by name.
void CheckCell(const TProfile& Profile, const TSource& Source, const std::filesystem::path& File) {
    TTempDir out;
    TOutcome r = Convert(Profile, File, out.Path());
    const bool sourceVideo = Source.Recipe.HasVideo;
    if (!sourceVideo && !Profile.IsAudioOnly() && !r.Skipped.empty()) {
        // A video profile may refuse a source without pictures, by name.
        EXPECT_NE(r.Skipped[0].Reason.find("has no video stream"), std::string::npos) << r.Skipped[0].Reason;
        return;
    }
    ASSERT_TRUE(r.Skipped.empty()) << r.Skipped[0].Reason;
    ASSERT_EQ(r.Row.State, "Finish") << r.Row.Message;

    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(r.Row.OutputFile)) << probe.LastErrMsg();
    EXPECT_EQ(std::filesystem::path(r.Row.OutputFile).extension().string(), Profile.FileExt());
    const bool video = sourceVideo && !Profile.IsAudioOnly();
    // A cover picture may go along (MP4, MP3, FLAC keep covers); it is no video.
    int pictures = 0;
    for (unsigned i = 0; i < probe.FormatContext()->nb_streams; ++i) {
        const AVStream* st = probe.FormatContext()->streams[i];
        pictures += st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC);
    }
    ASSERT_EQ(pictures > 0, video);
    ASSERT_EQ(probe.AudioStreamCount() > 0, Source.Recipe.HasAudio && !Profile.AudioCodec().empty());
    if (video) CheckVideo(Profile, Source, probe);
    if (probe.AudioStreamCount() > 0) {
        TAudioStreamInfo a;
        probe.GetAudioStreamInfo(a);
        int channels = 0;
        if (std::sscanf(Profile.AudioChannels().c_str(), "%d", &channels) == 1) {
            EXPECT_EQ(a.Channels, channels);
        }
        int rate = 0;
        if (std::sscanf(Profile.AudioSampleRate().c_str(), "%d", &rate) == 1) {
            EXPECT_EQ(a.SampleRate, rate);
        }
    }
    TFileStreamInfo info;
    probe.GetFileStreamInfo(info);
    EXPECT_NEAR(double(info.Duration) / 1e6, Seconds, 0.2) << "duration";
}

class SystemProfileConverts : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(SystemProfileConverts, AwkwardSourcesFinishAsTheProfileSays) {
    ASSERT_TRUE(FFLoader().Load(ProbeLibraries)) << FFLoader().GetLastErrMsg();  // for the writer
    const TProfile profile = LoadProfile(GetParam());
    for (const TSource& source : AwkwardSources()) {
        SCOPED_TRACE(source.Name);
        const std::filesystem::path file = SharedSource(source);
        ASSERT_FALSE(file.empty());
        CheckCell(profile, source, file);
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, SystemProfileConverts, ::testing::ValuesIn(ProfileFiles()),
                         [](const ::testing::TestParamInfo<std::string>& Info) { return Info.param; });

namespace {

// The first decoded picture's luma row at mid height (8-bit formats).
std::vector<uint8_t> MiddleLumaRow(TAVProbe& Probe) {
    std::vector<uint8_t> row;
    AVFormatContext* ic = Probe.FormatContext();
    const int index = Probe.FirstVideoStreamIndex();
    const AVCodec* codec = ff::avcodec_find_decoder(ic->streams[index]->codecpar->codec_id);
    AVCodecContext* dec = ff::avcodec_alloc_context3(codec);
    ff::avcodec_parameters_to_context(dec, ic->streams[index]->codecpar);
    AVPacket* pkt = ff::av_packet_alloc();
    AVFrame* frame = ff::av_frame_alloc();
    if (ff::avcodec_open2(dec, codec, nullptr) == 0) {
        bool got = false;
        while (!got && ff::av_read_frame(ic, pkt) >= 0) {
            if (pkt->stream_index == index && ff::avcodec_send_packet(dec, pkt) >= 0)
                got = ff::avcodec_receive_frame(dec, frame) >= 0;
            ff::av_packet_unref(pkt);
        }
        if (!got && ff::avcodec_send_packet(dec, nullptr) >= 0) got = ff::avcodec_receive_frame(dec, frame) >= 0;
        if (got) {
            const uint8_t* line = frame->data[0] + (frame->height / 2) * frame->linesize[0];
            row.assign(line, line + frame->width);
        }
    }
    ff::av_frame_free(&frame);
    ff::av_packet_free(&pkt);
    ff::avcodec_free_context(&dec);
    return row;
}

}  // namespace

// A portrait phone clip on a device: the picture stands upright in the middle, black bars left and
// right, in place of a frame-filling picture of stretched pixels.
TEST(SystemProfileShape, PortraitOnADeviceShowsBarsBesideAnUnstretchedPicture) {
    ASSERT_TRUE(FFLoader().Load(ProbeLibraries)) << FFLoader().GetLastErrMsg();
    TTempDir in, out;
    fixtures::TMediaRecipe recipe = Clip("mp4", "mpeg4", 90, 160, nullptr);
    recipe.FillVideo = [](AVFrame* F, int64_t) {  // mid grey everywhere
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < (p ? F->height / 2 : F->height); ++y)
                std::memset(F->data[p] + y * F->linesize[p], p ? 128 : 160, size_t(p ? F->width / 2 : F->width));
    };
    ASSERT_EQ(fixtures::WriteMedia(in.Path() / "portrait.mp4", recipe), "");
    const TOutcome r = Convert(LoadProfile("iPod_iPhone"), in.Path() / "portrait.mp4", out.Path());
    ASSERT_EQ(r.Row.State, "Finish") << r.Row.Message;
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(r.Row.OutputFile));
    const std::vector<uint8_t> row = MiddleLumaRow(probe);
    ASSERT_EQ(row.size(), 480u);
    // 180 picture columns between two bars of 150 (a few columns of slack for the encoder's edges).
    for (int x : {0, 70, 140, 340, 410, 479}) EXPECT_NEAR(row[size_t(x)], 16, 6) << "bar at " << x;
    for (int x : {160, 240, 320}) EXPECT_NEAR(row[size_t(x)], 160, 8) << "picture at " << x;
}

// Camera footage in 10-bit 4:2:2 and screen captures in 4:4:4 through the H.264 and HEVC playback
// profiles: 8-bit 4:2:0 with a profile and level their players decode.
TEST(SystemProfilePicture, HighFormatSourcesComeOutPlayable) {
    ASSERT_TRUE(FFLoader().Load(ProbeLibraries)) << FFLoader().GetLastErrMsg();
    TTempDir in;
    struct TExpected {
        const char* Profile;
        std::vector<int> H264Profiles;  // accepted profile numbers (578: constrained Baseline)
        int Level;                      // -1: not checked
    };
    const TExpected expected[] = {
        {"iPod_iPhone", {578, 66}, 30},
        {"MP4_H264", {77, 100}, -1},
        {"YouTube_HD", {100}, 31},
        {"MP4_HEVC", {1}, -1},  // HEVC Main
    };
    for (const char* format : {"yuv422p10le", "yuv444p"}) {
        fixtures::TMediaRecipe recipe = Clip("mov", "libx264", 160, 120, nullptr);
        recipe.Video.PixelFormat = format;
        const auto file = in.Path() / (std::string(format) + ".mov");
        ASSERT_EQ(fixtures::WriteMedia(file, recipe), "");
        for (const TExpected& e : expected) {
            SCOPED_TRACE(std::string(format) + " through " + e.Profile);
            TTempDir out;
            const TOutcome r = Convert(LoadProfile(e.Profile), file, out.Path());
            ASSERT_EQ(r.Row.State, "Finish") << r.Row.Message;
            TAVProbe probe;
            ASSERT_TRUE(probe.LoadFile(r.Row.OutputFile));
            const TVideoFacts f = ReadVideoFacts(probe);
            EXPECT_EQ(f.PixelFormat, "yuv420p");
            EXPECT_NE(std::find(e.H264Profiles.begin(), e.H264Profiles.end(), f.Profile), e.H264Profiles.end())
                << "profile " << f.Profile;
            if (e.Level >= 0) {
                EXPECT_EQ(f.Level, e.Level);
            }
        }
    }
}

namespace {

struct TColourFacts {
    std::string PixelFormat, Primaries, Transfer, Matrix, Range;
    double MeanLuma = -1;  // of the first picture, 8-bit outputs
};

TColourFacts ReadColourFacts(TAVProbe& Probe) {
    TColourFacts f;
    const int index = Probe.FirstVideoStreamIndex();
    if (index < 0) return f;
    const AVCodecParameters* par = Probe.FormatContext()->streams[index]->codecpar;
    auto text = [](const char* Name) { return std::string(Name ? Name : "?"); };
    f.PixelFormat = text(ff::av_get_pix_fmt_name(AVPixelFormat(par->format)));
    f.Primaries = text(ff::av_color_primaries_name(par->color_primaries));
    f.Transfer = text(ff::av_color_transfer_name(par->color_trc));
    f.Matrix = text(ff::av_color_space_name(par->color_space));
    f.Range = text(ff::av_color_range_name(par->color_range));
    const std::vector<uint8_t> row = MiddleLumaRow(Probe);
    if (!row.empty()) {
        double sum = 0;
        for (uint8_t v : row) sum += v;
        f.MeanLuma = sum / double(row.size());
    }
    return f;
}

// A flat picture of one 10-bit luma code (neutral chroma).
fixtures::TMediaRecipe FlatTenBitClip(int Luma, int Transfer) {
    fixtures::TMediaRecipe r = Clip("mp4", "libx265", 160, 120, nullptr);
    r.Video.PixelFormat = "yuv420p10le";
    r.Video.Primaries = AVCOL_PRI_BT2020;
    r.Video.Transfer = Transfer;
    r.Video.Matrix = AVCOL_SPC_BT2020_NCL;
    r.Video.Range = AVCOL_RANGE_MPEG;
    r.FillVideo = [Luma](AVFrame* F, int64_t) {
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < (p ? F->height / 2 : F->height); ++y) {
                auto* line = reinterpret_cast<uint16_t*>(F->data[p] + y * F->linesize[p]);
                for (int x = 0; x < (p ? F->width / 2 : F->width); ++x) line[x] = uint16_t(p ? 512 : Luma);
            }
    };
    return r;
}

}  // namespace

// The colour description reaches the output wherever the pixels keep their meaning; HDR sources
// into the 8-bit playback profiles are tone-mapped to BT.709. The PQ source is a flat 10-bit code of
// 700 (779 nits): linear light at a 100-nit reference (7.79), Hable's curve against the peak the
// tonemap filter assumes for linear pictures without mastering data (10, so 0.935), and the BT.709
// transfer (0.967) give luma 228 in 8 bits, where cutting the code to 8 bits gives 175. Limited
// range may be written ("tv") or left to the default ("unknown"); full-range sources decode as JPEG
// formats, which the scaler takes to limited range.
TEST(SystemProfilePicture, ColourDescriptionAndHdrToneMapping) {
    ASSERT_TRUE(FFLoader().Load(ProbeLibraries)) << FFLoader().GetLastErrMsg();
    TTempDir in;
    fixtures::TMediaRecipe bt709 = Clip("mov", "libx264", 160, 120, nullptr);
    bt709.Video.Primaries = AVCOL_PRI_BT709;
    bt709.Video.Transfer = AVCOL_TRC_BT709;
    bt709.Video.Matrix = AVCOL_SPC_BT709;
    fixtures::TMediaRecipe phoneFullRange = Clip("mp4", "libx264", 160, 120, nullptr);
    phoneFullRange.Video.Range = AVCOL_RANGE_JPEG;
    phoneFullRange.Video.Matrix = AVCOL_SPC_SMPTE170M;
    // 8-bit full range decodes as a JPEG format; 10-bit keeps its format and a full-range tag.
    fixtures::TMediaRecipe fullRangeHevc = Clip("mp4", "libx265", 160, 120, nullptr);
    fullRangeHevc.Video.PixelFormat = "yuv420p10le";
    fullRangeHevc.Video.Range = AVCOL_RANGE_JPEG;
    const struct {
        const char* Name;
        fixtures::TMediaRecipe Recipe;
        TColourFacts Expected;  // "" fields are not checked
        double LumaLow, LumaHigh;
    } sources[] = {
        {"pq.mp4", FlatTenBitClip(700, AVCOL_TRC_SMPTE2084), {"yuv420p", "bt709", "bt709", "bt709", "tv"}, 224, 232},
        {"hlg.mp4", FlatTenBitClip(700, AVCOL_TRC_ARIB_STD_B67), {"yuv420p", "bt709", "bt709", "bt709", "tv"}, 0, 255},
        {"bt709.mov", bt709, {"yuv420p", "bt709", "bt709", "bt709", "tv"}, 0, 255},
        {"untagged.avi", Clip("avi", "mpeg4", 160, 120, nullptr), {"yuv420p", "unknown", "unknown", "unknown", "tv"}, 0, 255},
        {"full_range_phone.mp4", phoneFullRange, {"yuv420p", "unknown", "unknown", "smpte170m", "tv"}, 0, 255},
        {"camera.avi", Clip("avi", "mjpeg", 160, 120, nullptr), {"yuv420p", "unknown", "unknown", "", "tv"}, 0, 255},
        {"full_range_hevc.mp4", fullRangeHevc, {"yuv420p", "unknown", "unknown", "", "pc"}, 0, 255},
    };
    for (const auto& s : sources) {
        const auto file = in.Path() / s.Name;
        ASSERT_EQ(fixtures::WriteMedia(file, s.Recipe), "") << s.Name;
        for (const char* profile : {"MP4_H264", "MP4_HEVC", "iPad", "WebM_VP9"}) {
            SCOPED_TRACE(std::string(s.Name) + " through " + profile);
            TTempDir out;
            const TOutcome r = Convert(LoadProfile(profile), file, out.Path());
            ASSERT_EQ(r.Row.State, "Finish") << r.Row.Message;
            TAVProbe probe;
            ASSERT_TRUE(probe.LoadFile(r.Row.OutputFile));
            const TColourFacts f = ReadColourFacts(probe);
            const TColourFacts& e = s.Expected;
            EXPECT_EQ(f.PixelFormat == "yuvj420p" && f.Range == "pc" ? "yuv420p" : f.PixelFormat, e.PixelFormat);
            EXPECT_EQ(f.Primaries, e.Primaries);
            EXPECT_EQ(f.Transfer, e.Transfer);
            if (!e.Matrix.empty()) {
                EXPECT_EQ(f.Matrix, e.Matrix);
            }
            EXPECT_EQ(f.Range == "unknown" ? "tv" : f.Range, e.Range);
            EXPECT_GE(f.MeanLuma, s.LumaLow);
            EXPECT_LE(f.MeanLuma, s.LumaHigh);
        }
    }
}

// The constant-quality profiles: x264 codes at the profile's rate factor (its settings, which it
// writes into the stream, say so); the AV1 profiles give AV1 in MP4 and WebM.
TEST(SystemProfileQuality, ConstantQualityProfilesCodeAtTheirQuality) {
    ASSERT_TRUE(FFLoader().Load(ProbeLibraries)) << FFLoader().GetLastErrMsg();
    TTempDir in;
    const auto file = in.Path() / "clip.mp4";
    ASSERT_EQ(fixtures::WriteMedia(file, Clip("mp4", "libx264", 160, 120, "aac")), "");
    const struct {
        const char* Profile;
        const char* Codec;
        const char* Setting;  // text the encoder writes into the stream, "" none
    } rows[] = {
        {"MP4_H264_Quality", "h264", "crf=23.0"},
        {"MP4_AV1", "av1", ""},
        {"WebM_AV1", "av1", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Profile);
        const TProfile profile = LoadProfile(row.Profile);
        ASSERT_FALSE(profile.VideoQuality().empty());
        TTempDir out;
        const TOutcome r = Convert(profile, file, out.Path());
        ASSERT_EQ(r.Row.State, "Finish") << r.Row.Message;
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(r.Row.OutputFile));
        const TVideoFacts f = ReadVideoFacts(probe);
        EXPECT_STREQ(ff::avcodec_get_name(f.Codec), row.Codec);
        probe.CloseFile();
        if (*row.Setting) {
            std::ifstream stream(r.Row.OutputFile, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
            EXPECT_NE(bytes.find(row.Setting), std::string::npos);
        }
    }
}
