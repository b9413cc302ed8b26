// Profile to engine options: ParseBitrate, FillOutputOptions rule by rule, FillInputOptions.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "EntryPoints.h"
#include "FFmpegProfile.h"
#include "Fixtures.h"
#include "MOXUtils.h"

using namespace tessera;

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
             EXPECT_EQ(o.ExtOptions, "preset=faster\nmap_meta_data=0:0");  // the encoder's speed setting
         }},
        // encoder speed settings: added after a target's line, only for the encoders that need them
        {"vp9 with dv target",
         [](TProfile& p) {
             p.SetVideoCodec("libvpx-vp9");
             p.SetSName("dv");
         },
         [](const TOutputOptions& o) { EXPECT_EQ(o.ExtOptions, "target=dv\ncpu-used=4\nrow-mt=1\ntile-columns=2\nmap_meta_data=0:0"); }},
        {"vp8", [](TProfile& p) { p.SetVideoCodec("libvpx"); },
         [](const TOutputOptions& o) { EXPECT_EQ(o.ExtOptions, "cpu-used=3\nmap_meta_data=0:0"); }},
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
