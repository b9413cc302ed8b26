// Profile to engine options: ParseBitrate, FillOutputOptions rule by rule, the picture's shape in
// fixed frames and its format, profile and level, FillInputOptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>

#include "EntryPoints.h"
#include "FFmpegLoader.h"
#include "FFmpegProfile.h"
#include "FixtureWriter.h"
#include "Fixtures.h"
#include "TempFolder.h"
#include "MOXUtils.h"
#include "ProfileSettings.h"

using namespace tessera;
namespace fs = std::filesystem;

TEST(ParseBitrate, Examples) {
    struct Case {
        const char* Text;
        int Expected;
    };
    const Case cases[] = {
        {"1.5", 1500},   {"0.064", 64},     {"1.2345", 1234}, {"128", 128000}, {"128k", -7},
        {"", -7},        {"abc", -7},       {".5", 500},      {"1.", 1000},    {"1.2.3", -7},
        {"-64", -64000}, {"2147484", -7},  // does not fit
        {"2147483", 2147483000},
    };
    for (const auto& c : cases) EXPECT_EQ(TFFmpegProfile::ParseBitrate(c.Text, -7), c.Expected) << c.Text;
}

namespace {

class FillOptions : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Probe.LoadAVLib("")) << Probe.LastErrMsg(); }

    // Translates Profile against the source fixture Source.
    TOutputOptions Fill(const TProfile& Profile, std::string_view Source = fixtures::H264AacMp4.Name) {
        EXPECT_TRUE(Probe.LoadFile(fixtures::Path(Source))) << Probe.LastErrMsg();
        TOutputOptions o;
        o.VideoCodec = "stale";  // the record is reset first
        TFFmpegProfile(Profile, Probe).FillOutputOptions(o);
        Probe.CloseFile();
        return o;
    }

    TAVProbe Probe;
};

using TSetter = std::function<void(TProfile&)>;
using TCheck = std::function<void(const TOutputOptions&)>;

struct TRule {
    const char* What;
    TSetter Set;
    TCheck Check;
    std::string_view Source = fixtures::H264AacMp4.Name;
};

TProfile VideoProfile() {
    TProfile p;
    p.SetName("V");
    p.SetVideoCodec("mpeg4");
    p.SetAudioCodec("aac");
    return p;
}

}  // namespace

// A quality in place of the bit rate: the encoder's own option at the value on its scale; an old
// profile (no VideoQuality) and encoders without such a mode keep the bit rate.
TEST(QualityOptions, PerEncoder) {
    const struct {
        const char* Encoder;
        const char* Quality;
        const char* Lines;
    } rows[] = {
        {"libx264", "23", "crf=23"},           {"libx265", "60", "crf=51"},          {"libvpx-vp9", "31", "crf=31\nvb=0"},
        {"libaom-av1", "70", "crf=63\nvb=0"},  {"libsvtav1", "35", "crf=35"},        {"libx264", "", ""},
        {"libx264", "high", ""},               {"libx264", "-3", ""},                {"mpeg4", "5", ""},
    };
    for (const auto& r : rows) EXPECT_EQ(TFFmpegProfile::QualityOptions(r.Encoder, r.Quality), r.Lines) << r.Encoder << " " << r.Quality;
}

// The settings dialog's quality range follows the codec named in the profile, as the translation maps it.
TEST(QualityOptions, RangeOfTheProfileCodec) {
    const struct {
        const char* Codec;
        int Max;
    } rows[] = {{"h264", 51}, {"H264", 51}, {"libx264", 51}, {"libx265", 51}, {"libvpx-vp9", 63},
                {"libsvtav1", 63}, {"libaom-av1", 63}, {"mpeg4", 0}, {"libvpx", 0}, {"libtheora", 0}, {"", 0}};
    for (const auto& r : rows) EXPECT_EQ(TProfileSettings::QualityMax(r.Codec), r.Max) << r.Codec;
}

// A Matroska file of a few silent PCM packets per audio track, the tracks carrying the given
// languages ("" none).
static std::string WriteTracks(const fs::path& To, const std::vector<std::string>& Languages) {
    AVFormatContext* oc = nullptr;
    if (ff::avformat_alloc_output_context2(&oc, nullptr, "matroska", To.c_str()) < 0) return "muxer";
    for (const std::string& language : Languages) {
        AVStream* st = ff::avformat_new_stream(oc, nullptr);
        st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        st->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
        st->codecpar->sample_rate = 48000;
        ff::av_channel_layout_default(&st->codecpar->ch_layout, 2);
        if (!language.empty()) ff::av_dict_set(&st->metadata, "language", language.c_str(), 0);
    }
    std::string error;
    if (ff::avio_open2(&oc->pb, To.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr) < 0 || ff::avformat_write_header(oc, nullptr) < 0)
        error = "write header";
    AVPacket* pkt = ff::av_packet_alloc();
    for (int64_t n = 0; n < 5 && error.empty(); ++n)
        for (unsigned i = 0; i < oc->nb_streams && error.empty(); ++i) {
            if (ff::av_new_packet(pkt, 960 * 4) < 0) error = "packet";
            else {
                std::fill(pkt->data, pkt->data + pkt->size, uint8_t(0));
                pkt->stream_index = int(i);
                pkt->pts = pkt->dts = ff::av_rescale_q(n * 960, AVRational{1, 48000}, oc->streams[i]->time_base);
                pkt->duration = ff::av_rescale_q(960, AVRational{1, 48000}, oc->streams[i]->time_base);
                if (ff::av_interleaved_write_frame(oc, pkt) < 0) error = "write packet";
            }
            ff::av_packet_unref(pkt);
        }
    ff::av_packet_free(&pkt);
    if (error.empty() && ff::av_write_trailer(oc) < 0) error = "write trailer";
    ff::avio_closep(&oc->pb);
    ff::avformat_free_context(oc);
    return error;
}

TEST_F(FillOptions, AudioTrackLanguagesOfASource) {
    fixtures::TTempFolder dir;
    const fs::path film = dir.Path() / "tracks.mkv";
    ASSERT_EQ(WriteTracks(film, {"fra", "", "ENG", "fra", "und", "deu"}), "");
    // in track order, each once, lower case; untagged and undetermined tracks add nothing
    EXPECT_EQ(TProfileSettings::AudioTrackLanguages(film, Probe), (TStringList{"fra", "eng", "deu"}));
    EXPECT_EQ(Probe.GetFileName(), "");  // closed again
    EXPECT_TRUE(TProfileSettings::AudioTrackLanguages(fixtures::Path(fixtures::H264AacMp4.Name), Probe).empty());
    EXPECT_TRUE(TProfileSettings::AudioTrackLanguages(dir.Path() / "gone.mkv", Probe).empty());
    EXPECT_TRUE(TProfileSettings::AudioTrackLanguages("/dev/zero", Probe).empty());  // never opened: it would not end
}

TEST_F(FillOptions, RuleByRule) {
    const std::string expectedAac =
        ff::avcodec_find_encoder_by_name("libfaac") ? std::string("libfaac") : std::string("aac");
    const TRule rules[] = {
        // container
        {"engine format passes", [](TProfile& p) { p.SetFormat("avi"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.FileFormat, "avi"); }},
        {"own keys stay empty", [](TProfile& p) { p.SetFormat("TS"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.FileFormat, ""); }},
        {"m4a key", [](TProfile& p) { p.SetFormat("m4a"); }, [](const TOutputOptions& o) { EXPECT_EQ(o.FileFormat, ""); }},
        {"pspext", [](TProfile& p) { p.SetFormat("pspext"); }, [](const TOutputOptions& o) { EXPECT_EQ(o.FileFormat, "psp"); }},
        {"h263 wins over format",
         [](TProfile& p) {
             p.SetFormat("pspext");
             p.SetVideoCodec("H263p");
         },
         [](const TOutputOptions& o) {
             EXPECT_EQ(o.FileFormat, "h263");
             EXPECT_EQ(o.VideoCodec, "H263p");
         }},
        {"audio-only keeps format",
         [](TProfile& p) {
             p.SetFormat("mp3");
             p.SetVideoCodec("");
         },
         [](const TOutputOptions& o) {
             EXPECT_EQ(o.FileFormat, "mp3");
             EXPECT_TRUE(o.DisableVideo);
             EXPECT_EQ(o.VideoCodec, "");
         }},
        // constant quality in place of the bit rate
        {"video quality",
         [](TProfile& p) {
             p.SetVideoCodec("h264");
             p.SetVideoBitrate("1500");
             p.SetVideoQuality("20");
         },
         [](const TOutputOptions& o) {
             EXPECT_EQ(o.VideoBitrate, -1);
             EXPECT_NE(o.ExtOptions.find("crf=20"), std::string::npos) << o.ExtOptions;
         }},
        // the audio track wanted: a three-letter code only, never a second option line
        {"audio language", [](TProfile& p) { p.SetAudioLanguage(" DEU"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.ExtOptions, "atrack=deu\nmap_meta_data=0:0"); }},
        {"audio language not a code", [](TProfile& p) { p.SetAudioLanguage("en\nvn=1"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.ExtOptions, "map_meta_data=0:0"); }},
        {"extension with dot", [](TProfile& p) { p.SetFileExt("mkv"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.FileExt, ".mkv"); }},
        // norm
        {"norm auto first", [](TProfile& p) { p.SetNormType("PAL (auto)"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.NormType, 0); }},
        {"norm pal", [](TProfile& p) { p.SetNormType("PAL"); }, [](const TOutputOptions& o) { EXPECT_EQ(o.NormType, 1); }},
        {"norm ntsc", [](TProfile& p) { p.SetNormType("ntsc-film"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.NormType, 2); }},
        {"norm other", [](TProfile& p) { p.SetNormType("secam"); }, [](const TOutputOptions& o) { EXPECT_EQ(o.NormType, 0); }},
        // targets
        {"DV", [](TProfile& p) { p.SetSName("DV"); },
         [](const TOutputOptions& o) {
             EXPECT_EQ(o.ExtOptions, "target=dv\nmap_meta_data=0:0");
             EXPECT_EQ(o.Target, 0);
         }},
        {"dvd", [](TProfile& p) { p.SetSName("dvd"); },
         [](const TOutputOptions& o) {
             EXPECT_EQ(o.Target, 3);
             EXPECT_EQ(o.ExtOptions, "map_meta_data=0:0");
         }},
        {"vcd", [](TProfile& p) { p.SetSName("VCD"); }, [](const TOutputOptions& o) { EXPECT_EQ(o.Target, 1); }},
        {"svcd", [](TProfile& p) { p.SetSName("svcd"); }, [](const TOutputOptions& o) { EXPECT_EQ(o.Target, 2); }},
        // video codec aliases
        {"wmv3x in capitals", [](TProfile& p) { p.SetVideoCodec("WMV3X"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.VideoCodec, "wmv2"); }},
        {"wmv1x", [](TProfile& p) { p.SetVideoCodec("wmv1x"); }, [](const TOutputOptions& o) { EXPECT_EQ(o.VideoCodec, "wmv1"); }},
        {"h264", [](TProfile& p) { p.SetVideoCodec("H264"); },
         [](const TOutputOptions& o) {
             EXPECT_EQ(o.VideoCodec, "libx264");
             EXPECT_EQ(o.VideoPreset, "libx264-default");
             // 8-bit 4:2:0 whatever the source, and the encoder's speed setting
             EXPECT_EQ(o.ExtOptions, "pix_fmt=yuv420p\npreset=faster\nmap_meta_data=0:0");
         }},
        // encoder speed settings: added after a target's line, only for the encoders that need them
        {"vp9 with dv target",
         [](TProfile& p) {
             p.SetVideoCodec("libvpx-vp9");
             p.SetSName("dv");
         },
         [](const TOutputOptions& o) { EXPECT_EQ(o.ExtOptions, "target=dv\ncpu-used=5\nrow-mt=1\ntile-columns=2\nmap_meta_data=0:0"); }},
        {"vp8", [](TProfile& p) { p.SetVideoCodec("libvpx"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.ExtOptions, "cpu-used=3\nmap_meta_data=0:0"); }},
        {"x265", [](TProfile& p) { p.SetVideoCodec("libx265"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.ExtOptions, "pix_fmt=yuv420p\npreset=superfast\nx265-params=frame-threads=1\nmap_meta_data=0:0"); }},
        {"h263 alias", [](TProfile& p) { p.SetVideoCodec("h263"); },
         [](const TOutputOptions& o) {
             EXPECT_EQ(o.VideoCodec, "h263p");
             EXPECT_EQ(o.FileFormat, "h263");
         }},
        {"unknown passes", [](TProfile& p) { p.SetVideoCodec("nosuchcodec"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.VideoCodec, "nosuchcodec"); }},
        {"divx tag", [](TProfile& p) { p.SetSName("DivX"); }, [](const TOutputOptions& o) { EXPECT_EQ(o.VideoTag, "divx"); }},
        {"divx tag only for mpeg4",
         [](TProfile& p) {
             p.SetSName("divx");
             p.SetVideoCodec("libxvid");
         },
         [](const TOutputOptions& o) { EXPECT_EQ(o.VideoTag, ""); }},
        // frame size, rate, aspect
        {"size with label", [](TProfile& p) { p.SetFrameSize("640x480 VGA"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.FrameSize, "640x480"); }},
        {"size auto", [](TProfile& p) { p.SetFrameSize("Auto"); }, [](const TOutputOptions& o) { EXPECT_EQ(o.FrameSize, ""); }},
        {"rate and aspect",
         [](TProfile& p) {
             p.SetFrameRate("29.97");
             p.SetFrameAspectRatio("16:9");
         },
         [](const TOutputOptions& o) {
             EXPECT_EQ(o.FrameRate, "29.97");
             EXPECT_EQ(o.FrameAspectRatio, "16:9");
         }},
        {"rate and aspect auto",
         [](TProfile& p) {
             p.SetFrameRate("auto");
             p.SetFrameAspectRatio("AUTO");
         },
         [](const TOutputOptions& o) {
             EXPECT_EQ(o.FrameRate, "");
             EXPECT_EQ(o.FrameAspectRatio, "");
         }},
        // video bit rate
        {"video bitrate empty", [](TProfile& p) { p.SetVideoBitrate(""); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.VideoBitrate, -1); }},
        {"video bitrate kbit", [](TProfile& p) { p.SetVideoBitrate("1.5"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.VideoBitrate, 1500); }},
        {"video bitrate junk", [](TProfile& p) { p.SetVideoBitrate("fast"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.VideoBitrate, 200000); }},
        {"video bitrate auto, unknown source rate", [](TProfile& p) { p.SetVideoBitrate("auto"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.VideoBitrate, 0); }, fixtures::VfrMkv.Name},
        {"video bitrate auto, no video", [](TProfile& p) { p.SetVideoBitrate("auto"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.VideoBitrate, 200000); }, fixtures::PcmWav.Name},
        {"video bitrate auto, known rate", [](TProfile& p) { p.SetVideoBitrate("auto"); },
         [](const TOutputOptions& o) { EXPECT_GT(o.VideoBitrate, 0); }},
        // audio codec aliases
        {"mpeg4aac", [](TProfile& p) { p.SetAudioCodec("MPEG4AAC"); },
         [expectedAac](const TOutputOptions& o) { EXPECT_EQ(o.AudioCodec, expectedAac); }},
        {"mp3", [](TProfile& p) { p.SetAudioCodec("mp3"); }, [](const TOutputOptions& o) { EXPECT_EQ(o.AudioCodec, "libmp3lame"); }},
        {"wmalsl", [](TProfile& p) { p.SetAudioCodec("wmalsl"); }, [](const TOutputOptions& o) { EXPECT_EQ(o.AudioCodec, "wmav1"); }},
        {"wma9x", [](TProfile& p) { p.SetAudioCodec("WMA9X"); }, [](const TOutputOptions& o) { EXPECT_EQ(o.AudioCodec, "wmav1"); }},
        {"wma8x", [](TProfile& p) { p.SetAudioCodec("wma8x"); }, [](const TOutputOptions& o) { EXPECT_EQ(o.AudioCodec, "wmav2"); }},
        {"audio codec empty", [](TProfile& p) { p.SetAudioCodec(""); }, [](const TOutputOptions& o) { EXPECT_EQ(o.AudioCodec, ""); }},
        // audio bit rate, rate, channels
        {"audio bitrate empty", [](TProfile& p) { p.SetAudioBitrate(""); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.AudioBitrate, -1); }},
        {"audio bitrate kbit", [](TProfile& p) { p.SetAudioBitrate("96"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.AudioBitrate, 96000); }},
        {"audio bitrate auto from source", [](TProfile& p) { p.SetAudioBitrate("auto"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.AudioBitrate, 1411200); }, fixtures::PcmWav.Name},
        {"audio bitrate auto, no audio", [](TProfile& p) { p.SetAudioBitrate("auto"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.AudioBitrate, 64000); }, fixtures::VfrMkv.Name},
        {"sample rate empty", [](TProfile& p) { p.SetAudioSampleRate(""); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.AudioSampleRate, 22050); }},
        {"sample rate junk", [](TProfile& p) { p.SetAudioSampleRate("44.1 kHz"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.AudioSampleRate, 22050); }},
        {"sample rate", [](TProfile& p) { p.SetAudioSampleRate("48000"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.AudioSampleRate, 48000); }},
        {"sample rate auto", [](TProfile& p) { p.SetAudioSampleRate("auto"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.AudioSampleRate, -1); }},
        {"channels with label", [](TProfile& p) { p.SetAudioChannels(" 2 Stereo"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.AudioChannels, 2); }},
        {"channels letter", [](TProfile& p) { p.SetAudioChannels("Stereo"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.AudioChannels, -1); }},
        {"channels empty", [](TProfile& p) { p.SetAudioChannels(""); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.AudioChannels, -1); }},
        {"channels auto", [](TProfile& p) { p.SetAudioChannels("auto"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.AudioChannels, -1); }},
        // flags
        {"disable audio flag", [](TProfile& p) { p.DisableAudio = true; },
         [](const TOutputOptions& o) {
             EXPECT_TRUE(o.DisableAudio);
             EXPECT_FALSE(o.DisableVideo);
         }},
    };
    for (const auto& r : rules) {
        SCOPED_TRACE(r.What);
        TProfile p = VideoProfile();
        r.Set(p);
        r.Check(Fill(p, r.Source));
    }
}

TEST_F(FillOptions, DvProfilesConvertThroughTheTargetOfTheirNorm) {
    // Whatever size, rate and audio rate a DV profile names, the DV target's values for the norm stand
    // (a DV muxer takes no other), and the audio is kept gapless.
    struct Case {
        const char* SName;
        const char* Format;
        const char* Norm;
        const char* Target;
        int Height;  // of the norm's frame (the 25 fps source makes auto PAL)
    };
    const Case cases[] = {
        {"dv", "dv", "auto", "target=dv", 576},      {"DV", "", "PAL", "target=pal-dv", 576},
        {"dv", "dv", "ntsc", "target=ntsc-dv", 480}, {"", "dv", "pal", "target=pal-dv", 576},  // a user profile with the format only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.SName) + "/" + c.Format + "/" + c.Norm);
        TProfile p = VideoProfile();
        p.SetVideoCodec("dvvideo");
        p.SetAudioCodec("pcm_s16le");
        p.SetSName(c.SName);
        p.SetFormat(c.Format);
        p.SetNormType(c.Norm);
        p.SetFrameSize("640x480 VGA");
        p.SetFrameRate("15");
        p.SetAudioSampleRate("44100");
        p.SetAudioChannels("1 Mono");
        p.SetFrameAspectRatio("16:9");
        const TOutputOptions o = Fill(p);
        EXPECT_EQ(o.ExtOptions.substr(0, o.ExtOptions.find('\n')), c.Target);
        EXPECT_EQ(o.Target, 0);
        // The picture may sit inside the frame with bars, but the frame is the norm's.
        int width = 720, height = c.Height;
        if (!o.FrameSize.empty()) {
            ASSERT_EQ(std::sscanf(o.FrameSize.c_str(), "%dx%d", &width, &height), 2);
        }
        EXPECT_EQ(width + std::max(o.PadLeft, 0) + std::max(o.PadRight, 0), 720) << o.FrameSize;
        EXPECT_EQ(height + std::max(o.PadTop, 0) + std::max(o.PadBottom, 0), c.Height) << o.FrameSize;
        EXPECT_EQ(o.FrameRate, "");
        EXPECT_EQ(o.AudioSampleRate, -1);
        EXPECT_EQ(o.AudioChannels, -1);
        EXPECT_EQ(o.AudioSyncMethod, 1);
        EXPECT_EQ(o.FrameAspectRatio, "16:9");  // DV holds both shapes
    }
    // Other profiles keep their own values and the engine's audio timing.
    TProfile mpeg = VideoProfile();
    mpeg.SetFrameRate("15");
    mpeg.SetAudioSampleRate("44100");
    const TOutputOptions o = Fill(mpeg);
    EXPECT_EQ(o.FrameRate, "15");
    EXPECT_EQ(o.AudioSampleRate, 44100);
    EXPECT_EQ(o.AudioSyncMethod, 0);
}

TEST_F(FillOptions, UntouchedFieldsKeepTheirDefaults) {
    TProfile p;
    p.SetName("Everything");
    p.SetFormat("avi");
    p.SetFileExt("avi");
    p.SetVideoCodec("mpeg4");
    p.SetFrameSize("320x240");
    p.SetVideoBitrate("800");
    p.SetAudioCodec("mp3");
    p.SetAudioBitrate("128");
    TOutputOptions o = Fill(p);
    TOutputOptions d;
    EXPECT_EQ(o.FileName, d.FileName);
    EXPECT_EQ(o.PacketSize, d.PacketSize);
    EXPECT_EQ(o.AudioPreset, d.AudioPreset);
    EXPECT_EQ(o.VideoMaxRate, d.VideoMaxRate);
    EXPECT_EQ(o.GOPSize, d.GOPSize);
    EXPECT_EQ(o.DefaultNorm, d.DefaultNorm);
    EXPECT_EQ(o.RecordingTime, d.RecordingTime);
    EXPECT_EQ(o.Metadata.Year, d.Metadata.Year);
    EXPECT_FALSE(o.Join);
}

TEST_F(FillOptions, EncoderSubstitutes) {
    // Present names stay; missing ones fall back to an encoder of the same codec, or stay (the engine
    // then names the unknown encoder).
    EXPECT_EQ(TFFmpegProfile::AvailableEncoder("mpeg4"), "mpeg4");
    EXPECT_EQ(TFFmpegProfile::AvailableEncoder("nosuchcodec"), "nosuchcodec");
    if (!ff::avcodec_find_encoder_by_name("libfaac")) {
        EXPECT_EQ(TFFmpegProfile::AvailableEncoder("libfaac"), "aac");
    }
    if (!ff::avcodec_find_encoder_by_name("libopencore_amrnb")) {
        const AVCodec* amr = ff::avcodec_find_encoder(AV_CODEC_ID_AMR_NB);
        EXPECT_EQ(TFFmpegProfile::AvailableEncoder("libopencore_amrnb"), amr ? amr->name : "libopencore_amrnb");
    }
}

TEST_F(FillOptions, InputOptionsFromTheProbe) {
    ASSERT_TRUE(Probe.LoadFile(fixtures::Path(fixtures::H264AacMp4.Name)));
    TInputOptions in;
    in.ExtOptions = "stale";
    TMOXUtils::FillInputOptions(Probe, in);
    EXPECT_EQ(in.FileName, fixtures::Path(fixtures::H264AacMp4.Name).string());
    EXPECT_EQ(in.FileFormat, "");
    EXPECT_EQ(in.ExtOptions, "");
    EXPECT_EQ(in.StartTime, -1);
    ASSERT_TRUE(Probe.LoadFile(fixtures::Path(fixtures::H264AacMp4.Name), "mov"));
    TMOXUtils::FillInputOptions(Probe, in);
    EXPECT_EQ(in.FileFormat, "mov");
}

namespace {

// Small sources of several shapes, written once for the shape and picture tests.
class PictureOptions : public FillOptions {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(FFLoader().Load(ProbeLibraries)) << FFLoader().GetLastErrMsg();
        Dir = new fixtures::TTempFolder;
        struct TShape {
            const char* Name;
            int Width, Height, SarNum, SarDen;
        };
        const TShape shapes[] = {{"portrait.mp4", 90, 160, 1, 1},
                                 {"five_four.mp4", 150, 120, 1, 1},
                                 {"wide.mp4", 192, 108, 1, 1},
                                 {"anamorphic_wide.mp4", 160, 120, 4, 3},
                                 {"odd.mp4", 161, 121, 1, 1}};
        for (const TShape& s : shapes) {
            fixtures::TMediaRecipe r;
            r.Muxer = "mp4";
            r.HasVideo = true;
            r.Video.Encoder = "mpeg4";
            r.Video.Width = s.Width;
            r.Video.Height = s.Height;
            r.Video.SarNum = s.SarNum;
            r.Video.SarDen = s.SarDen;
            r.Video.Frames = 2;
            ASSERT_EQ(fixtures::WriteMedia(Dir->Path() / s.Name, r), "");
        }
    }
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    static std::string Source(const char* Name) { return (Dir->Path() / Name).string(); }

    static fixtures::TTempFolder* Dir;
};
fixtures::TTempFolder* PictureOptions::Dir = nullptr;

TProfile DeviceProfile(const char* Name, const char* Codec, const char* Size) {
    TProfile p;
    p.SetName(Name);
    p.SetFormat("mp4");
    p.SetVideoCodec(Codec);
    p.SetFrameSize(Size);
    p.SetFrameAspectRatio("auto");
    return p;
}

TProfile DiscProfile(const char* SName, const char* Aspect) {
    TProfile p;
    p.SetName(SName);
    p.SetSName(SName);
    p.SetVideoCodec("mpeg2video");
    p.SetFrameSize("auto");
    p.SetNormType("auto");
    p.SetFrameAspectRatio(Aspect);
    return p;
}

bool HasLine(const std::string& Lines, const std::string& Line) {
    return ("\n" + Lines + "\n").find("\n" + Line + "\n") != std::string::npos;
}

}  // namespace

TEST_F(PictureOptions, FixedFramesKeepTheSourceShapeWithBars) {
    struct TCase {
        const char* What;
        TProfile Profile;
        std::string Source;
        const char* FrameSize;
        int Top, Bottom, Left, Right;
        const char* Aspect;
    };
    const TCase cases[] = {
        // devices: square pixels, bars where the shapes differ
        {"portrait on a 3:2 screen", DeviceProfile("iPod and iPhone", "h264", "480x320 HVGA"), Source("portrait.mp4"),
         "180x320", 0, 0, 150, 150, "480:320"},
        {"5:4 in 720p", DeviceProfile("YouTube HD", "h264", "1280x720 HD 720p"), Source("five_four.mp4"), "900x720", 0, 0,
         190, 190, "1280:720"},
        {"4:3 on a 3:2 screen, uneven bars", DeviceProfile("X", "mpeg4", "480x320"),
         fixtures::Path(fixtures::H264AacMp4.Name).string(), "426x320", 0, 0, 26, 28, "480:320"},
        {"anamorphic 16:9 fills 720p", DeviceProfile("X", "mpeg4", "1280x720"), Source("anamorphic_wide.mp4"), "1280x720",
         -1, -1, -1, -1, "1280:720"},
        {"16:9 on a 4:3 screen", DeviceProfile("X", "mpeg4", "320x240"), Source("wide.mp4"), "320x180", 30, 30, 0, 0,
         "320:240"},
        {"a palette picture takes the fitted size", DeviceProfile("GIF", "gif", "320x240 QVGA"), Source("portrait.mp4"),
         "136x240", -1, -1, -1, -1, "136:240"},
        {"source size kept", DeviceProfile("X", "mpeg4", "auto"), Source("portrait.mp4"), "", -1, -1, -1, -1, ""},
        // discs: 4:3 or 16:9, whichever is nearer; PAL frames for 25 fps sources
        {"dvd 4:3", DiscProfile("dvd", "auto"), fixtures::Path(fixtures::H264AacMp4.Name).string(), "", -1, -1, -1, -1,
         "4:3"},
        {"dvd 16:9", DiscProfile("dvd", "auto"), Source("wide.mp4"), "", -1, -1, -1, -1, "16:9"},
        {"dvd anamorphic 16:9", DiscProfile("dvd", "auto"), Source("anamorphic_wide.mp4"), "", -1, -1, -1, -1, "16:9"},
        {"dvd portrait", DiscProfile("dvd", "auto"), Source("portrait.mp4"), "304x576", 0, 0, 208, 208, "4:3"},
        {"svcd 5:4", DiscProfile("svcd", "auto"), Source("five_four.mp4"), "450x576", 0, 0, 14, 16, "4:3"},
        {"dvd chosen 16:9 keeps a 4:3 picture", DiscProfile("dvd", "16:9"),
         fixtures::Path(fixtures::H264AacMp4.Name).string(), "540x576", 0, 0, 90, 90, "16:9"},
        {"vcd is 4:3 only", DiscProfile("vcd", "auto"), Source("wide.mp4"), "352x216", 36, 36, 0, 0, "4:3"},
        {"dv portrait", DiscProfile("dv", "auto"), Source("portrait.mp4"), "304x576", 0, 0, 208, 208, "4:3"},
        {"dv 16:9", DiscProfile("dv", "auto"), Source("wide.mp4"), "", -1, -1, -1, -1, "16:9"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TOutputOptions o = Fill(c.Profile, c.Source);
        EXPECT_EQ(o.FrameSize, c.FrameSize);
        EXPECT_EQ(o.PadTop, c.Top);
        EXPECT_EQ(o.PadBottom, c.Bottom);
        EXPECT_EQ(o.PadLeft, c.Left);
        EXPECT_EQ(o.PadRight, c.Right);
        EXPECT_EQ(o.FrameAspectRatio, c.Aspect);
        if (c.Top > 0 || c.Left > 0) {
            EXPECT_EQ(o.PadColor, 0x101010) << "limited-range black";
        }
        if (o.Target) {
            EXPECT_EQ(o.NormType, 1) << "the norm the bars were computed for";
        }
    }
}

TEST_F(PictureOptions, PlaybackPicturesAreEightBit420WithTheDevicesProfileAndLevel) {
    TProfile copy = DeviceProfile("My phone", "h264", "960x640");
    copy.SetSysProfileName("iPod and iPhone");  // a user copy keeps its family's device rules
    struct TCase {
        const char* What;
        TProfile Profile;
        std::vector<std::string> Lines;    // present
        std::vector<std::string> Absent;
    };
    const TCase cases[] = {
        {"iPod at its screen size", DeviceProfile("iPod and iPhone", "h264", "480x320"),
         {"pix_fmt=yuv420p", "vprofile=66", "vlevel=30"}, {}},
        {"iPod copy at 960x640 needs 3.1", copy, {"vprofile=66", "vlevel=31"}, {}},
        {"PSP", DeviceProfile("PSP", "h264", "480x272"), {"vprofile=77", "vlevel=30"}, {}},
        {"PS3", DeviceProfile("PlayStation 3", "h264", "1280x720"), {"vprofile=100", "vlevel=41"}, {}},
        {"general H.264 keeps the encoder's profile", DeviceProfile("MP4 H.264", "h264", "auto"), {"pix_fmt=yuv420p"},
         {"vprofile=100", "vlevel=31"}},
        {"HEVC", DeviceProfile("MP4 H.265 HEVC", "libx265", "auto"), {"pix_fmt=yuv420p"}, {}},
        {"VP9", DeviceProfile("WebM VP9", "libvpx-vp9", "auto"), {"pix_fmt=yuv420p"}, {}},
        {"MPEG-4 has no other format", DeviceProfile("X", "mpeg4", "auto"), {}, {"pix_fmt=yuv420p"}},
        {"DV keeps its norm's format", DiscProfile("dv", "auto"), {"target=dv"}, {"pix_fmt=yuv420p"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TOutputOptions o = Fill(c.Profile);
        for (const auto& l : c.Lines) EXPECT_TRUE(HasLine(o.ExtOptions, l)) << l << " in " << o.ExtOptions;
        for (const auto& l : c.Absent) EXPECT_FALSE(HasLine(o.ExtOptions, l)) << l << " in " << o.ExtOptions;
    }
}

// Encoders of half-resolution chroma get an even frame: an odd source (a GIF of 1375x825) or an odd
// frame size of the profile loses its last column and row; bars and discs are left as they are.
TEST_F(PictureOptions, HalvedChromaGetsAnEvenFrame) {
    TProfile sized = DeviceProfile("X", "h264", "321x241");
    struct TCase {
        const char* What;
        TProfile Profile;
        const char* Source;
        const char* FrameSize;
    };
    const TCase cases[] = {
        {"H.264 on an odd source", DeviceProfile("X", "h264", "auto"), "odd.mp4", "160x120"},
        {"MPEG-4 on an odd source", DeviceProfile("X", "mpeg4", "auto"), "odd.mp4", "160x120"},
        {"an odd frame size", sized, "odd.mp4", "320x240"},
        {"an even source stays as it is", DeviceProfile("X", "h264", "auto"), "wide.mp4", ""},
        {"a palette picture may be odd", DeviceProfile("X", "gif", "auto"), "odd.mp4", ""},
        {"a disc's frame", DiscProfile("dvd", "auto"), "odd.mp4", ""},
        {"bars on a fixed frame", DeviceProfile("X", "h264", "480x320"), "odd.mp4", "426x320"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(Fill(c.Profile, Source(c.Source)).FrameSize, c.FrameSize);
    }
}
