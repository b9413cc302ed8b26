// Option state, resets, option-line texts, codec names, forced formats and the command-line form.
#include "FFmpegOptions.h"

#include <algorithm>

#include "AudioTrackChoice.h"
#include "EntryPoints.h"
#include "FFmpegLogger.h"
#include "FFmpegOptionsText.h"

namespace tessera {

using namespace opttext;

namespace {

bool IsNewStreamName(const std::string& N) { return N == "newvideo" || N == "newaudio" || N == "newsubtitle"; }
bool IsPresetName(const std::string& N) { return N == "apre" || N == "vpre" || N == "spre"; }

}  // namespace

TFFmpegOptions::TFFmpegOptions() { ResetOptions(); }

TFFmpegOptions::~TFFmpegOptions() = default;

void TFFmpegOptions::ResetOptions() {
    static_cast<TOptionValues&>(*this) = TOptionValues();
    ReleaseFrameHooks(FrameHooks);
    FreeOptionContexts(OptionContexts);
}

bool TFFmpegOptions::MakeOptionContexts() { return AllocOptionContexts(OptionContexts, SwsFlags); }

void TFFmpegOptions::Log(int Level, const std::string& Text) { LogMessage(this, LogLevelOfLibrary(Level), Text); }

bool TFFmpegOptions::SetGenericOption(const std::string& Name, const std::string& Value) {
    // Names and values the libraries no longer accept reach them in today's spelling.
    bool Accepted = true;
    for (const auto& [N, V] : TranslateLegacyOption(Name, Value))
        Accepted = tessera::SetGenericOption(OptionContexts, IsClassicVideoOption(N) ? "v" + N : N, V) && Accepted;
    return Accepted;
}

void TFFmpegOptions::TakeAudioTrackParameters(const AVFormatContext* Input) {
    const int Index = Input ? engine::ChooseAudioTrack(Input, AudioTrackLanguage) : -1;
    if (Index < 0) return;
    const AVCodecParameters* Par = Input->streams[Index]->codecpar;
    ChannelLayout = Par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? int64_t(Par->ch_layout.u.mask) : 0;
    AudioChannels = Par->ch_layout.nb_channels;
    AudioSampleRate = Par->sample_rate;
    AudioSampleFmt = Par->format;
}

bool TFFmpegOptions::IsClassicVideoOption(const std::string& Name) {
    // Today's libraries take these for audio too; in this option set they always meant the video
    // encoder ("-ab" is the audio bit rate), and an audio encoder given a video rate fails or bloats.
    for (const char* N : {"b", "maxrate", "minrate", "bufsize"})
        if (Name == N) return true;
    return false;
}

bool TFFmpegOptions::SetIntOption(const std::string& Name, int64_t Number) {
    return SetGenericOption(Name, std::to_string(Number));
}

void TFFmpegOptions::AddMetadata(const std::string& Key, const std::string& Value) {
    Metadata.emplace_back(Key, Value);
}

void TFFmpegOptions::SetCodecName(AVMediaType Type, const std::string& Name) {
    std::string* Pending = &SubtitleCodecName;
    bool* Copy = &SubtitleStreamCopy;
    if (Type == AVMEDIA_TYPE_VIDEO) {
        Pending = &VideoCodecName;
        Copy = &VideoStreamCopy;
    } else if (Type == AVMEDIA_TYPE_AUDIO) {
        Pending = &AudioCodecName;
        Copy = &AudioStreamCopy;
    }
    Pending->clear();
    if (Name == "copy")
        *Copy = true;
    else
        *Pending = Name;
}

void TFFmpegOptions::SetForcedInputFormat(const std::string& Name) {
    std::string N = Name;
    bool PgmYuv = N == "pgmyuv";
    if (PgmYuv) N = "image2";
    const AVInputFormat* F = ff::av_find_input_format(N.c_str());
    if (!F) throw FFmpegException("Unknown input format: " + Name);
    if (PgmYuv) {
        PgmYuvHint = true;
        Log(AV_LOG_INFO, "pgmyuv format is deprecated, use image2");
    }
    ForcedInputFormat = F;
}

void TFFmpegOptions::SetForcedOutputFormat(const std::string& Name) {
    std::string N = Name;
    bool PgmYuv = N == "pgmyuv";
    if (PgmYuv) N = "image2";
    const AVOutputFormat* F = ff::av_guess_format(N.c_str(), nullptr, nullptr);
    if (!F) throw FFmpegException("Unknown output format: " + Name);
    if (PgmYuv) {
        PgmYuvHint = true;
        Log(AV_LOG_INFO, "pgmyuv format is deprecated, use image2");
    }
    ForcedOutputFormat = F;
}

void TFFmpegOptions::ClearForcedFormats() {
    ForcedInputFormat = nullptr;
    ForcedOutputFormat = nullptr;
}

void TFFmpegOptions::ApplyExtOptions(const std::string& Text, int Pass) {
    std::string All = NormaliseLineBreaks(Trim(Text));
    size_t Pos = 0;
    while (Pos < All.size()) {
        size_t End = All.find('\n', Pos);
        if (End == std::string::npos) End = All.size();
        std::string Line = All.substr(Pos, End - Pos);
        Pos = End + 1;
        std::string Name = Line, Value;
        if (size_t Eq = Line.find('='); Eq != std::string::npos) {
            Name = Line.substr(0, Eq);
            Value = Line.substr(Eq + 1);
        }
        bool Selected = Pass == epNewStreams ? IsNewStreamName(Name)
                        : Pass == epPresets  ? IsPresetName(Name)
                                             : !IsNewStreamName(Name) && !IsPresetName(Name);
        if (Selected) ParseOption(Name, Value);
    }
}

bool TFFmpegOptions::IsValuelessOption(const std::string& Name) {
    static const char* const Names[] = {
        "L",        "h",       "version", "formats", "y",         "benchmark", "dump",     "hex",
        "re",       "loop_input", "shortest", "copyts", "xerror",  "intra",     "vn",       "sameq",
        "deinterlace", "psnr", "vstats",  "qphist",  "force_fps", "an",        "sn",       "isync",
        "newvideo", "newaudio", "newsubtitle"};
    return std::any_of(std::begin(Names), std::end(Names), [&](const char* N) { return Name == N; });
}

void TFFmpegOptions::ParseCommandLine(const std::vector<std::string>& Args) {
    for (size_t I = 0; I < Args.size(); ++I) {
        const std::string& Arg = Args[I];
        if (Arg.size() > 1 && Arg[0] == '-') {
            std::string Name = Arg.substr(1);
            if (IsValuelessOption(Name)) {
                ParseOption(Name, "1");
                continue;
            }
            if (I + 1 >= Args.size()) throw FFmpegException("Missing argument for option '" + Name + "'");
            const std::string& Value = Args[++I];
            if (Name == "i") {
                if (!OpenInputFile(Value)) throw FFmpegException(LastErrMsg);
            } else {
                ParseOption(Name, Value);
            }
        } else {
            if (OpenOutputFile(Arg, false) < 0) throw FFmpegException(LastErrMsg);
        }
    }
}

}  // namespace tessera
