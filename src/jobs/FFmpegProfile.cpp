#include "FFmpegProfile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>

#include "AppInfo.h"
#include "EntryPoints.h"

namespace tessera {

namespace {

bool ContainsAuto(const std::string& Text) { return ContainsNoCase(Text, "auto"); }

bool StartsWithNoCase(const std::string& Text, const std::string& Prefix) {
    return Text.size() >= Prefix.size() && SameTextNoCase(Text.substr(0, Prefix.size()), Prefix);
}

// Whole-text decimal integer with an optional sign and leading blanks; false when it is none or
// does not fit 32 bits.
bool ParseInt(const std::string& Text, int64_t& Value) {
    size_t i = 0;
    while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\t')) ++i;
    const char* first = Text.data() + i;
    const char* last = Text.data() + Text.size();
    if (first < last && *first == '+') ++first;
    int64_t v = 0;
    auto res = std::from_chars(first, last, v);
    if (res.ec != std::errc() || res.ptr != last || v < INT_MIN || v > INT_MAX) return false;
    Value = v;
    return true;
}

struct TAlias {
    const char* From;
    const char* To;
};

constexpr TAlias VideoAliases[] = {{"h263", "h263p"}, {"h264", "libx264"}, {"wmv1x", "wmv1"}, {"wmv2x", "wmv2"}};
constexpr TAlias AudioAliases[] = {{"mpeg4aac", "libfaac"},
                                   {"mp3", "libmp3lame"},
                                   {"wma7x", "wmav1"},
                                   {"wma8x", "wmav2"},
                                   {"libamr_nb", "libopencore_amrnb"}};

std::string MapAlias(const std::string& Value, const TAlias* First, const TAlias* Last) {
    for (const TAlias* a = First; a != Last; ++a)
        if (SameTextNoCase(Value, a->From)) return a->To;
    return Value;
}

// Encoders named by profiles that builds may lack, with the codec they encode.
struct TSubstitute {
    const char* Name;
    AVCodecID Codec;
};
constexpr TSubstitute Substitutes[] = {
    {"libfaac", AV_CODEC_ID_AAC},       {"libopencore_amrnb", AV_CODEC_ID_AMR_NB}, {"libmp3lame", AV_CODEC_ID_MP3},
    {"libxvid", AV_CODEC_ID_MPEG4},     {"libvorbis", AV_CODEC_ID_VORBIS},         {"libopus", AV_CODEC_ID_OPUS},
    {"libtheora", AV_CODEC_ID_THEORA},  {"libvpx", AV_CODEC_ID_VP8},               {"libvpx-vp9", AV_CODEC_ID_VP9},
    {"libx265", AV_CODEC_ID_HEVC},
};

// The DV target with the profile's norm: PAL or NTSC when the profile names one, else chosen by the
// engine from the source's frame rate.
std::string DvTargetLine(int NormType) {
    return NormType == 1 ? "target=pal-dv" : NormType == 2 ? "target=ntsc-dv" : "target=dv";
}

// A DV stream has one frame size, rate, pixel format and audio rate per norm, which the target sets:
// nothing of the profile may replace them (a DV muxer refuses any other). Its frames carry a fixed
// number of audio samples each, so the audio is kept gapless (silence fills holes at the start,
// drift beyond the threshold is corrected), or the muxer runs out of audio for a frame.
void KeepDvFrame(TOutputOptions& Options) {
    Options.FrameSize.clear();
    Options.FrameRate.clear();
    Options.AudioSampleRate = -1;
    Options.AudioChannels = -1;
    Options.AudioSyncMethod = 1;
}

}  // namespace

bool TFFmpegProfile::IsDvProfile(const TProfile& Profile) {
    return SameTextNoCase(Profile.SName(), "dv") || SameTextNoCase(Profile.Format(), "dv");
}

int TFFmpegProfile::ParseBitrate(const std::string& Text, int Default) {
    std::string s = Text;
    int64_t value = 0;
    size_t dot = s.find('.');
    if (dot != std::string::npos) {
        // Exactly three digits after the dot, then the dot removed: 1.5 -> 1500, 1.2345 -> 1234.
        int64_t k = int64_t(dot) + 1 + 3 - int64_t(s.size());
        if (k > 0)
            s.append(size_t(k), '0');
        else if (k < 0)
            s.resize(s.size() - size_t(-k));
        s.erase(dot, 1);
        if (!ParseInt(s, value)) return Default;
        return int(value);
    }
    if (!ParseInt(s, value)) return Default;
    value *= 1000;
    if (value < INT_MIN || value > INT_MAX) return Default;
    return int(value);
}

namespace {
struct TQualityScale {
    const char* Encoder;
    int Max;
    const char* Extra;  // what the encoder needs besides its quality option
};
// x264 and x265 take a constant rate factor of 0-51; VP9 and AV1 a quality of 0-63 (VP9 and
// libaom only with no bit rate, or they cap it).
constexpr TQualityScale QualityScales[] = {
    {"libx264", 51, ""}, {"libx265", 51, ""}, {"libvpx-vp9", 63, "\nvb=0"}, {"libaom-av1", 63, "\nvb=0"},
    {"libsvtav1", 63, ""},
};
}  // namespace

std::string TFFmpegProfile::QualityOptions(const std::string& Encoder, const std::string& Quality) {
    int64_t q = 0;
    if (Quality.empty() || !ParseInt(Quality, q) || q < 0) return "";
    for (const auto& s : QualityScales)
        if (Encoder == s.Encoder) return "crf=" + std::to_string(std::min<int64_t>(q, s.Max)) + s.Extra;
    return "";
}

int TFFmpegProfile::QualityMax(const std::string& Encoder) {
    for (const auto& s : QualityScales)
        if (Encoder == s.Encoder) return s.Max;
    return 0;
}

std::string TFFmpegProfile::VideoEncoder(const std::string& VideoCodec) {
    return AvailableEncoder(MapAlias(VideoCodec, std::begin(VideoAliases), std::end(VideoAliases)));
}

std::string TFFmpegProfile::AudioTrackLanguage(const std::string& Text) {
    std::string code;
    for (char c : Text) {
        if (c == ' ' || c == '\t') continue;
        if (!std::isalpha(static_cast<unsigned char>(c))) return "";
        code += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return code.size() == 3 ? code : "";
}

std::string TFFmpegProfile::AvailableEncoder(const std::string& Name) {
    if (!ff::avcodec_find_encoder_by_name || !ff::avcodec_find_encoder) return Name;
    if (ff::avcodec_find_encoder_by_name(Name.c_str())) return Name;
    for (const auto& s : Substitutes) {
        if (Name != s.Name) continue;
        const AVCodec* c = ff::avcodec_find_encoder(s.Codec);
        // Experimental encoders would need a strictness the profile cannot ask for.
        if (c && !(c->capabilities & AV_CODEC_CAP_EXPERIMENTAL)) return c->name;
        break;
    }
    return Name;
}

std::string TFFmpegProfile::EncoderSpeedOptions(const std::string& Encoder) {
    struct TSpeed {
        const char* Encoder;
        const char* Lines;
    };
    // Chosen on camera footage against the library defaults at the profiles' bit rates (one thread),
    // as the least CPU time within 0.5 dB PSNR of them: VP8 speed 3 (speed 4 and 5 halve its CPU
    // time again but cost 0.7 dB at 640x360); VP9 speed 5 with rows and two tile columns encoded in
    // parallel (-0.3 dB at 720p; higher speeds act as 5 at the good deadline, where look-ahead,
    // alternate reference frames, tile rows and frame-parallel mode change neither pictures nor
    // speed; the "realtime" deadline takes three to five times less CPU from speed 6 on but costs
    // 0.8-1.9 dB on camera footage and 14-19 dB on a test pattern: see bench/README.md);
    // x264 "faster" (the profiles' x264 preset fixes the costly analysis settings, so faster presets
    // gain little more); x265 "superfast" on one frame thread (-0.25 dB at 60 % of the CPU time; it
    // still uses every core through rows in parallel, while several frames in flight cost 0.7-1.8 dB).
    static constexpr TSpeed Speeds[] = {
        {"libvpx", "cpu-used=3"},
        {"libvpx-vp9", "cpu-used=5\nrow-mt=1\ntile-columns=2"},
        {"libx264", "preset=faster"},
        {"libx265", "preset=superfast\nx265-params=frame-threads=1"},
        {"libsvtav1", "preset=10"},
    };
    for (const auto& s : Speeds)
        if (Encoder == s.Encoder) return s.Lines;
    return "";
}

void TFFmpegProfile::FillOutputOptions(TOutputOptions& Options) const {
    InitOutputOptions(Options);
    const TProfile& p = FProfile;

    // 1-3: container
    const std::string format = p.Format();
    static const char* const OwnKeys[] = {"aac", "ape", "dpg", "image", "m4a", "rmvb", "ts", "xwmv"};
    bool ownKey = false;
    for (const char* k : OwnKeys) ownKey = ownKey || SameTextNoCase(format, k);
    if (!format.empty() && !ownKey) Options.FileFormat = format;
    if (SameTextNoCase(format, "pspext")) Options.FileFormat = "psp";
    const std::string videoCodec = p.VideoCodec();
    if (StartsWithNoCase(videoCodec, "h263")) Options.FileFormat = "h263";

    // 4
    const std::string ext = p.FileExt();
    if (!ext.empty()) Options.FileExt = ext;

    // 5
    const std::string norm = p.NormType();
    if (ContainsAuto(norm))
        Options.NormType = 0;
    else if (ContainsNoCase(norm, "pal"))
        Options.NormType = 1;
    else if (ContainsNoCase(norm, "ntsc"))
        Options.NormType = 2;
    else
        Options.NormType = 0;

    // 6
    const std::string sname = p.SName();
    if (SameTextNoCase(sname, "vcd"))
        Options.Target = 1;
    else if (SameTextNoCase(sname, "svcd"))
        Options.Target = 2;
    else if (SameTextNoCase(sname, "dvd"))
        Options.Target = 3;
    else if (IsDvProfile(p))
        Options.ExtOptions = DvTargetLine(Options.NormType);

    // 7-8
    if (!videoCodec.empty()) {
        Options.VideoCodec = VideoEncoder(videoCodec);
        if (SameTextNoCase(videoCodec, "h264")) Options.VideoPreset = "libx264-default";
    }
    if (SameTextNoCase(videoCodec, "mpeg4") && SameTextNoCase(sname, "divx")) Options.VideoTag = "divx";

    // 9
    const std::string frameSize = p.FrameSize();
    if (!frameSize.empty() && !ContainsAuto(frameSize)) Options.FrameSize = frameSize.substr(0, frameSize.find(' '));

    // 10
    const std::string videoBitrate = p.VideoBitrate();
    int64_t vb;
    if (videoBitrate.empty()) {
        vb = -1;
    } else if (ContainsAuto(videoBitrate) && FProbe.VideoStreamCount() > 0) {
        TVideoStreamInfo info;
        FProbe.GetVideoStreamInfo(info);
        vb = info.BitRate;
    } else {
        vb = ParseBitrate(videoBitrate, 200000);
    }
    if (vb >= 0) Options.VideoBitrate = int(vb);
    const std::string quality = QualityOptions(Options.VideoCodec, p.VideoQuality());
    if (!quality.empty()) {
        Options.VideoBitrate = -1;  // a quality in place of the bit rate
        Options.ExtOptions += (Options.ExtOptions.empty() ? "" : "\n") + quality;
    }

    // 11-12
    const std::string frameRate = p.FrameRate();
    if (!frameRate.empty() && !ContainsAuto(frameRate)) Options.FrameRate = frameRate;
    const std::string aspect = p.FrameAspectRatio();
    if (!aspect.empty() && !ContainsAuto(aspect)) Options.FrameAspectRatio = aspect;

    // 13
    const std::string audioCodec = p.AudioCodec();
    if (!audioCodec.empty())
        Options.AudioCodec = AvailableEncoder(MapAlias(audioCodec, std::begin(AudioAliases), std::end(AudioAliases)));

    // 14
    const std::string audioBitrate = p.AudioBitrate();
    int64_t ab;
    if (audioBitrate.empty()) {
        ab = -1;
    } else if (ContainsAuto(audioBitrate) && FProbe.AudioStreamCount() > 0) {
        TAudioStreamInfo info;
        FProbe.GetAudioStreamInfo(info);
        ab = info.BitRate;
    } else {
        ab = ParseBitrate(audioBitrate, 64000);
    }
    if (ab >= 0) Options.AudioBitrate = int(ab);

    // 15
    const std::string sampleRate = p.AudioSampleRate();
    if (!ContainsAuto(sampleRate)) {
        int64_t v;
        Options.AudioSampleRate = ParseInt(sampleRate, v) ? int(v) : 22050;
    }

    // 16
    const std::string channels = p.AudioChannels();
    if (!ContainsAuto(channels)) {
        size_t first = channels.find_first_not_of(" \t\r\n");
        if (first != std::string::npos && std::isdigit(static_cast<unsigned char>(channels[first])))
            Options.AudioChannels = channels[first] - '0';
    }

    // 17-18
    Options.DisableVideo = p.IsAudioOnly();
    Options.DisableAudio = p.DisableAudio;
    if (IsDvProfile(p)) KeepDvFrame(Options);

    if (!Options.DisableVideo) {
        ApplyFrameShape(Options);
        ApplyPlayablePicture(Options);
    }
    if (!Options.DisableVideo) {
        const std::string speed = EncoderSpeedOptions(Options.VideoCodec);
        if (!speed.empty()) Options.ExtOptions += (Options.ExtOptions.empty() ? "" : "\n") + speed;
    }
    if (!Options.DisableAudio) {
        const std::string language = AudioTrackLanguage(p.AudioLanguage());
        if (!language.empty()) Options.ExtOptions += (Options.ExtOptions.empty() ? "" : "\n") + ("atrack=" + language);
    }
    // A profile conversion keeps the source's tags (title, artist, album, date, track) wherever the
    // output format can hold them; the classic option table maps none unless asked.
    Options.ExtOptions += std::string(Options.ExtOptions.empty() ? "" : "\n") + "map_meta_data=0:0";
}

std::unique_ptr<TAVProbe> TFFVCLUtils::CreateProbe(const std::string& LibraryFolder) {
    auto probe = std::make_unique<TAVProbe>();
    probe->LoadAVLib(LibraryFolder.empty() ? TAppInfo::GetLibAVFolder().string() : LibraryFolder);
    return probe;
}

}  // namespace tessera
