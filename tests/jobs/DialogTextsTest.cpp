// What the file properties and profile settings dialogs show, computed without a window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "FFmpegProfile.h"
#include "FileProperties.h"
#include "Fixtures.h"
#include "MOXUtils.h"
#include "ProfileSettings.h"
#include "TempDir.h"

using namespace tessera;
using tessera::testing::TTempDir;
using tessera::testing::WriteBytes;

TEST(FileProperties, NumberTexts) {
    const struct {
        double Ratio;
        const char* Text;
    } ratios[] = {{1.7778, "16:9"}, {16.0 / 9, "16:9"}, {1.3333, "4:3"}, {1.332, "1.33"}, {2.35, "2.35"},
                  {1.0, "1"},       {0, ""},            {-1, ""},        {1.0 / 0.0, ""},  {0.0 / 0.0, ""}};
    for (const auto& r : ratios) EXPECT_EQ(TMOXUtils::FormatAspectRatio(r.Ratio), r.Text) << r.Ratio;
    EXPECT_EQ(TMOXUtils::FormatAspectRatio(2.35, ','), "2,35");

    const struct {
        int64_t Bytes;
        const char* Text;
    } sizes[] = {{1572864, "1.5 MB"}, {1048576, "1 MB"}, {0, "0 MB"}, {5000, "0 MB"}, {10485, "0.01 MB"},
                 {int64_t(5) << 40, "5242880 MB"}};
    for (const auto& s : sizes) EXPECT_EQ(TFileProperties::SizeText(s.Bytes), s.Text) << s.Bytes;
    EXPECT_EQ(TFileProperties::SizeText(1572864, ','), "1,5 MB");
}

TEST(FileProperties, StreamTexts) {
    TVideoStreamInfo v;
    v.CodecName = "h264";
    v.Width = 1920;
    v.Height = 1080;
    v.BitRate = 4999999;
    v.FrameRateNum = 30000;
    v.FrameRateDen = 1001;
    v.DisplayAspectRatio = 1.7778f;
    TVideoPropertyTexts t = TFileProperties::VideoTexts(v);
    EXPECT_EQ(t.Codec, "h264");
    EXPECT_EQ(t.Size, "1920x1080");
    EXPECT_EQ(t.Bitrate, "4999 kbps");
    EXPECT_EQ(t.FrameRate, "29.97 fps");
    EXPECT_EQ(t.AspectRatio, "16:9");
    // Unknown values show nothing (not "0 kbps", "1 fps" or "-1x-1").
    TVideoStreamInfo unknown;
    unknown.BitRate = 0;
    t = TFileProperties::VideoTexts(unknown);
    EXPECT_EQ(t.Size + t.Bitrate + t.FrameRate + t.AspectRatio, "");

    TAudioStreamInfo a;
    a.CodecName = "aac";
    a.BitRate = 128000;
    a.SampleRate = 48000;
    a.Channels = 6;
    TAudioPropertyTexts at = TFileProperties::AudioTexts(a);
    EXPECT_EQ(at.Bitrate, "128 kbps");
    EXPECT_EQ(at.SampleRate, "48000 Hz");
    EXPECT_EQ(at.Channels, "6");
    at = TFileProperties::AudioTexts(TAudioStreamInfo{});
    EXPECT_EQ(at.Bitrate + at.SampleRate + at.Channels, "");
}

TEST(FileProperties, ReadsWhatTheFileHas) {
    auto probe = TFFVCLUtils::CreateProbe();
    const auto path = [](std::string_view Name) { return fixtures::Path(Name); };

    TFilePropertyTexts t = TFileProperties::Read(path(fixtures::VideoOnlyMp4.Name), *probe);
    EXPECT_TRUE(t.Probed);
    EXPECT_EQ(t.Video.Codec.rfind("h264", 0), 0u) << t.Video.Codec;
    EXPECT_EQ(t.Video.Size, "320x240");
    EXPECT_EQ(t.Video.FrameRate, "25 fps");
    EXPECT_EQ(t.Video.AspectRatio, "16:9");
    EXPECT_EQ(t.Audio.Codec, "");
    EXPECT_GT(t.ModificationTime, 0);
    EXPECT_EQ(probe->StreamCount(), -1);  // closed again

    t = TFileProperties::Read(path(fixtures::AudioOnlyM4a.Name), *probe);
    EXPECT_EQ(t.Video.Codec + t.Video.Size + t.Video.FrameRate + t.Video.AspectRatio, "");
    EXPECT_EQ(t.Audio.SampleRate, "48000 Hz");
    EXPECT_EQ(t.Audio.Channels, "2");
    EXPECT_EQ(t.Audio.Codec.rfind("aac", 0), 0u) << t.Audio.Codec;

    // A file the probe cannot read shows only the General group.
    t = TFileProperties::Read(path(fixtures::NotMediaMp4), *probe);
    EXPECT_FALSE(t.Probed);
    EXPECT_NE(t.FileSize, "");
    EXPECT_EQ(t.Video.Codec + t.Audio.Codec, "");

    // A vanished file: the name only.
    t = TFileProperties::Read("/no/such/file.avi", *probe);
    EXPECT_EQ(t.FileName, "/no/such/file.avi");
    EXPECT_EQ(t.FileSize, "");
    EXPECT_EQ(t.ModificationTime, -1);
    EXPECT_FALSE(t.Probed);

    // A pipe nobody writes to is not opened (that would wait for ever).
    TTempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0600), 0);
    t = TFileProperties::Read(dir / "pipe.mp4", *probe);
    EXPECT_FALSE(t.Probed);
    EXPECT_EQ(t.FileSize, "");
}

namespace {

TProfile VideoProfile() {
    TProfile p;
    p.SetName("AVI");
    p.SetFileExt("avi");
    p.SetVideoCodec("WMV3X");  // reads as wmv2x
    p.SetVideoCodecCandidates("mpeg4,wmv2x,wmv3x");
    p.SetFrameSize("704x576");  // not among the candidates
    p.SetFrameSizeCandidates("320x240,640x480");
    p.SetVideoBitrate("AUTO");
    p.SetVideoBitrateCandidates("auto,800,1200");
    p.SetFrameRate("25");
    p.SetFrameRateCandidates("25");  // a single candidate
    p.SetFrameAspectRatio("4:3");
    p.SetAudioCodec("mp3");
    p.SetAudioCodecCandidates("mp3,ac3");
    p.SetAudioChannels("2");
    p.SetAudioChannelsCandidates("1,2");
    p.SetNormType("pal");
    p.SetNormTypeCandidates("pal,ntsc");
    return p;
}

}  // namespace

TEST(ProfileSettings, ValueBoxes) {
    const struct {
        const char* Candidates;
        const char* Value;
        TStringList Items;
        int Index;
        bool Enabled;
    } cases[] = {
        {"a,b,c", "B", {"a", "b", "c"}, 1, true},
        {"a,b", "z", {"z", "a", "b"}, 0, true},
        {"only", "only", {"only"}, 0, false},
        {"only", "other", {"other", "only"}, 0, true},
        {"", "", {""}, 0, false},
        {"", "x", {"x"}, 0, false},
        {"a,,b", "", {"a", "", "b"}, 1, true},
        {"\xC3\x89t\xC3\xA9,x", "\xC3\xA9T\xC3\x89", {"\xC3\x89t\xC3\xA9", "x"}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Candidates) + " / " + c.Value);
        TValueBox b = TProfileSettings::FillValueBox(SplitCandidates(c.Candidates), c.Value);
        EXPECT_EQ(b.Items, c.Items);
        EXPECT_EQ(b.ItemIndex, c.Index);
        EXPECT_EQ(b.Enabled, c.Enabled);
    }
}

TEST(ProfileSettings, StateOfAProfile) {
    TProfile p = VideoProfile();
    TProfileSettingsState s = TProfileSettings::State(p, false);
    EXPECT_FALSE(s.UserActionsEnabled);
    EXPECT_TRUE(s.VideoEnabled);
    EXPECT_TRUE(s.NormTypeShown);
    const auto& b = s.Boxes;
    EXPECT_EQ(b[pbVideoCodec].Items, (TStringList{"mpeg4", "wmv2x"}));  // wmv3x left out of the list
    EXPECT_EQ(b[pbVideoCodec].ItemIndex, 1);
    EXPECT_EQ(b[pbVideoSize].Items.front(), "704x576");
    EXPECT_EQ(b[pbVideoBitrate].ItemIndex, 0);  // "AUTO" matches "auto"
    EXPECT_FALSE(b[pbFrameRate].Enabled);
    EXPECT_FALSE(b[pbAspectRatio].Enabled);  // no candidates: only the value itself
    EXPECT_EQ(b[pbNormType].Items, (TStringList{"pal", "ntsc"}));

    p.SetSysProfileName("AVI");
    EXPECT_TRUE(TProfileSettings::State(p, true).UserActionsEnabled);
    EXPECT_FALSE(TProfileSettings::State(p, false).UserActionsEnabled);  // a file the store may not write

    // The Standard row needs a norm and its candidates; an audio-only profile has neither video nor row.
    TProfile noNorm = VideoProfile();
    noNorm.SetNormTypeCandidates("");
    EXPECT_FALSE(TProfileSettings::State(noNorm, false).NormTypeShown);
    TProfile audio;
    audio.SetName("MP3");
    audio.SetAudioCodec("mp3");
    audio.SetNormType("pal");
    audio.SetNormTypeCandidates("pal,ntsc");
    audio.DisableAudio = true;
    s = TProfileSettings::State(audio, true);
    EXPECT_FALSE(s.VideoEnabled);
    EXPECT_FALSE(s.NormTypeShown);
    EXPECT_TRUE(s.DisableAudio);
    EXPECT_FALSE(s.UserActionsEnabled);  // a system profile
}

TEST(ProfileSettings, ApplyStoresTheBoxTexts) {
    TProfile p = VideoProfile();
    std::array<std::string, pbCount> texts = {"mpeg4", "640x480", "1200", "25", "16:9", "ntsc", "ac3", "192", "48000", "1"};
    TProfileSettings::Apply(p, texts, false, true);
    EXPECT_EQ(p.VideoCodec(), "mpeg4");
    EXPECT_EQ(p.FrameSize(), "640x480");
    EXPECT_EQ(p.FrameAspectRatio(), "16:9");
    EXPECT_EQ(p.AudioSampleRate(), "48000");
    EXPECT_EQ(p.AudioChannels(), "1");
    EXPECT_EQ(p.NormType(), "pal");  // row hidden: kept
    EXPECT_TRUE(p.DisableAudio);
    TProfileSettings::Apply(p, texts, true, false);
    EXPECT_EQ(p.NormType(), "ntsc");
    EXPECT_FALSE(p.DisableAudio);
}
