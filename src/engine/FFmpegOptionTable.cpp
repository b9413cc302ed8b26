// The option dispatcher: every option name of the engine and its handler.
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include "EntryPoints.h"
#include "FFmpegLogger.h"
#include "FFmpegOptions.h"
#include "FFmpegOptionsText.h"
#include "LibraryObjects.h"
#include "MyUtils.h"

namespace tessera {

using namespace opttext;

namespace {

bool Flag(const std::string& Value) { return Value != "0"; }

// strtol with base 0 on a C string; returns the number, advances P.
long ReadLong(const char*& P) {
    char* End = nullptr;
    long V = std::strtol(P, &End, 0);
    P = End;
    return V;
}

int ClampToInt(long V) { return V > INT32_MAX ? INT32_MAX : V < INT32_MIN ? INT32_MIN : int(V); }

// Far above any machine's cores: a larger count is a typing error.
constexpr int64_t MaxThreadCount = 1024;

}  // namespace

void TFFmpegOptions::ParseOption(const std::string& Name, const std::string& Value) {
    if (Name == "L" || Name == "h" || Name == "version" || Name == "formats" || Name == "i" || Name == "y" ||
        Name == "benchmark") {
        Log(AV_LOG_INFO, "Do nothing: option - " + Name);
        return;
    }
    if (ParseMainOption(Name, Value) || ParseVideoOption(Name, Value) || ParseAudioOption(Name, Value) ||
        ParseOtherOption(Name, Value))
        return;
    SetGenericOption(Name, Value);
}

bool TFFmpegOptions::ParseMainOption(const std::string& N, const std::string& V) {
    if (N == "f") ParseForcedFormat(V);
    else if (N == "map") ParseMap(V);
    else if (N == "map_meta_data") ParseMetaDataMap(V);
    else if (N == "map_chapters") {
        int64_t File = 0;
        if (!TryStrToInt64(Trim(V), File, -1, MaxFiles - 1)) throw FFmpegException("Invalid input file index for map_chapters: " + V);
        MapChaptersFrom = int(File);
    }
    else if (N == "t") {
        int64_t T = 0;
        ParseTimeOption(N, V, true, T);
        RecordingTime = T;
        if (T > 0) ExpectedOutputDuration = int(std::min<int64_t>(T / 1000, INT32_MAX));
    } else if (N == "fs") LimitFileSize = StrToInt64(V);
    else if (N == "ss") ParseTimeOption(N, V, true, StartTime);
    else if (N == "itsoffset") ParseTimeOption(N, V, true, InputTSOffset);
    else if (N == "itsscale") ParseItsScale(V);
    else if (N == "timestamp") {
        int64_t T = 0;
        ParseTimeOption(N, V, false, T);
        RecTimestamp = int64_t(std::llround(double(T) / 1000000.0));
    } else if (N == "metadata") ParseMetadata(V);
    else if (N == "dframes") MaxFrames[AVMEDIA_TYPE_DATA] = StrToInt(V);
    else if (N == "dump") DoPktDump = Flag(V);
    else if (N == "hex") DoHexDump = Flag(V);
    else if (N == "re") RateEmu = Flag(V);
    else if (N == "loop_input") LoopInput = Flag(V);
    else if (N == "loop_output") LoopOutput = StrToInt(V);
    else if (N == "v") Verbose = StrToInt(V);
    else if (N == "loglevel") {
        try {
            SetLogLevelByName(V);
        } catch (const std::invalid_argument&) {
            throw FFmpegException("'" + V + "' is not a valid integer value");
        } catch (const std::out_of_range&) {
            throw FFmpegException("'" + V + "' is not a valid integer value");
        }
    } else if (N == "target") ApplyTarget(V, "ntsc");
    else if (N == "threads") {
        // Codec threads of the files that follow; 0 (or "auto") lets each codec choose.
        int64_t T = 0;
        if (V != "auto" && !TryStrToInt64(V, T, 0, MaxThreadCount))
            throw FFmpegException("Invalid thread count '" + V + "': 0 or auto (automatic) to " +
                                  std::to_string(MaxThreadCount));
        ThreadCount = int(T);
    }
    else if (N == "vsync") VideoSyncMethod = StrToInt(V);
    else if (N == "async") AudioSyncMethod = StrToInt(V);
    else if (N == "adrift_threshold") AudioDriftThreshold = StrToSingle(V);
    else if (N == "vglobal") VideoGlobalHeader = StrToInt(V);
    else if (N == "copyts") CopyTS = true;
    else if (N == "shortest") OptShortest = Flag(V);
    else if (N == "dts_delta_threshold") DTSDeltaThreshold = StrToSingle(V);
    else if (N == "programid") OptProgramID = StrToInt(V);
    else if (N == "xerror") ExitOnError = true;
    else if (N == "copyinkf") CopyInitialNonKeyFrames = StrToInt(V);
    else return false;
    return true;
}

bool TFFmpegOptions::ParseVideoOption(const std::string& N, const std::string& V) {
    if (N == "b" || N == "vb") ParseBitrate(N, V, AVMEDIA_TYPE_VIDEO);
    else if (N == "vframes") MaxFrames[AVMEDIA_TYPE_VIDEO] = StrToInt(V);
    else if (N == "r") ParseFrameRate(V);
    else if (N == "s") ParseFrameSize(V);
    else if (N == "aspect") ParseAspect(V);
    else if (N == "pix_fmt") ParsePixFmt(V);
    else if (N == "croptop" || N == "cropbottom" || N == "cropleft" || N == "cropright") ParseCrop(N, V);
    else if (N == "padtop" || N == "padbottom" || N == "padleft" || N == "padright") {
        int P = StrToInt(V);
        if (P >= 0)
            (N == "padtop" ? FramePadTop : N == "padbottom" ? FramePadBottom : N == "padleft" ? FramePadLeft
                                                                                              : FramePadRight) = P;
    } else if (N == "padcolor") ParsePadColor(V);
    else if (N == "intra") IntraOnly = Flag(V);
    else if (N == "vn") VideoDisable = Flag(V);
    else if (N == "vdt") VideoDiscard = StrToInt(V);
    else if (N == "qscale") {
        float Q = StrToSingle(V);
        if (!(Q > 0 && Q <= 255)) throw FFmpegException("qscale must be > 0.0 and <= 255");
        VideoQScale = Q;
    } else if (N == "rc_override") VideoRCOverride = V;
    else if (N == "vcodec") SetCodecName(AVMEDIA_TYPE_VIDEO, V);
    else if (N == "me_threshold") METhreshold = StrToInt(V);
    else if (N == "sameq") SameQuality = Flag(V);
    else if (N == "pass") {
        int P = StrToInt(V);
        if (P != 1 && P != 2) throw FFmpegException("pass number can be only 1 or 2");
        DoPass = P;
    } else if (N == "passlogfile") PassLogFileName = V;
    else if (N == "deinterlace") DoDeinterlace = Flag(V);
    else if (N == "tonemap") ToneMapHdr = Flag(V);
    else if (N == "interlace") InterlacePolicy = Flag(V);
    else if (N == "psnr") DoPSNR = Flag(V);
    else if (N == "vstats") ParseVStats();
    else if (N == "vstats_file") VStatsFileName = V;
    else if (N == "vhook") ParseVHook(V);
    else if (N == "vfilters") {
        if (!V.empty()) VFilters = V;
    } else if (N == "intra_matrix") ParseMatrix(V, IntraMatrix);
    else if (N == "inter_matrix") ParseMatrix(V, InterMatrix);
    else if (N == "top") TopFieldFirst = StrToInt(V);
    else if (N == "dc") IntraDCPrecision = StrToInt(V);
    else if (N == "vtag") ParseCodecTag(V, VideoCodecTag, "video tag parameter must be 4 chars");
    else if (N == "newvideo") NewStreamOption(AVMEDIA_TYPE_VIDEO);
    else if (N == "qphist") QPHist = Flag(V);
    else if (N == "force_fps") ForceFPS = Flag(V);
    else return false;
    return true;
}

bool TFFmpegOptions::ParseAudioOption(const std::string& N, const std::string& V) {
    if (N == "ab") ParseBitrate(N, V, AVMEDIA_TYPE_AUDIO);
    else if (N == "aframes") MaxFrames[AVMEDIA_TYPE_AUDIO] = StrToInt(V);
    else if (N == "aq") AudioQScale = StrToSingle(V);
    else if (N == "ar") {
        int R = StrToInt(V);
        if (R > 0) AudioSampleRate = R;
    } else if (N == "ac") {
        int C = StrToInt(V);
        if (C > 0) AudioChannels = C;
    } else if (N == "an") AudioDisable = Flag(V);
    else if (N == "acodec") SetCodecName(AVMEDIA_TYPE_AUDIO, V);
    else if (N == "atag") ParseCodecTag(V, AudioCodecTag, "audio tag parameter must be 4 chars");
    else if (N == "vol") AudioVolume = StrToInt(V);
    else if (N == "newaudio") NewStreamOption(AVMEDIA_TYPE_AUDIO);
    else if (N == "alang") AudioLanguage = V;
    else if (N == "atrack") {
        // After an input: its wanted track's channels and rate become the pending ones.
        AudioTrackLanguage = V;
        if (InputFileCount() > 0) TakeAudioTrackParameters(InputFile(InputFileCount() - 1));
    }
    else if (N == "sample_fmt") ParseSampleFmt(V);
    else return false;
    return true;
}

bool TFFmpegOptions::ParseOtherOption(const std::string& N, const std::string& V) {
    // Subtitles
    if (N == "sn") SubtitleDisable = Flag(V);
    else if (N == "scodec") SetCodecName(AVMEDIA_TYPE_SUBTITLE, V);
    else if (N == "newsubtitle") NewStreamOption(AVMEDIA_TYPE_SUBTITLE);
    else if (N == "slang") SubtitleLanguage = V;
    else if (N == "stag") ParseCodecTag(V, SubtitleCodecTag, "subtitle tag parameter must be 4 chars");
    // Capture
    else if (N == "vc") VideoChannel = StrToInt(V);
    else if (N == "tvstd") VideoStandard = V;
    else if (N == "isync") InputSync = Flag(V);
    // Muxer
    else if (N == "muxdelay") MuxMaxDelay = StrToSingle(V);
    else if (N == "muxpreload") MuxPreload = StrToSingle(V);
    // Bit-stream filters
    else if (N == "absf" || N == "vbsf" || N == "sbsf") ParseBitstreamFilter(N, V);
    // Presets
    else if (N == "apre" || N == "vpre" || N == "spre") ApplyPreset(N, V);
    else return false;
    return true;
}

void TFFmpegOptions::ParseForcedFormat(const std::string& Value) {
    std::string Name = Value;
    bool PgmYuv = Name == "pgmyuv";
    if (PgmYuv) Name = "image2";
    const AVInputFormat* In = ff::av_find_input_format(Name.c_str());
    const AVOutputFormat* Out = ff::av_guess_format(Name.c_str(), nullptr, nullptr);
    if (!In && !Out) throw FFmpegException("Unknown input or output format: " + Value);
    ForcedInputFormat = In;
    ForcedOutputFormat = Out;
    if (PgmYuv) {
        PgmYuvHint = true;
        Log(AV_LOG_INFO, "pgmyuv format is deprecated, use image2");
    }
}

void TFFmpegOptions::ParseTimeOption(const std::string& Name, const std::string& Value, bool IsDuration,
                                     int64_t& Out) {
    int64_t T = 0;
    if (ff::av_parse_time(&T, Value.c_str(), IsDuration) < 0)
        throw FFmpegException(Format("Invalid %s specification for %s: %s", IsDuration ? "duration" : "date",
                                     Name.c_str(), Value.c_str()));
    Out = T;
}

void TFFmpegOptions::ParseMap(const std::string& Value) {
    if (StreamMaps.size() >= size_t(MaxStreamMaps))
        throw FFmpegException(Format("Too many stream maps: at most %d are allowed", MaxStreamMaps));
    TStreamMap M;
    const char* P = Value.c_str();
    M.FileIndex = ClampToInt(ReadLong(P));
    if (*P) ++P;
    M.StreamIndex = ClampToInt(ReadLong(P));
    if (*P) {
        ++P;
        M.SyncFileIndex = ClampToInt(ReadLong(P));
        if (*P) ++P;
        M.SyncStreamIndex = ClampToInt(ReadLong(P));
    } else {
        M.SyncFileIndex = M.FileIndex;
        M.SyncStreamIndex = M.StreamIndex;
    }
    StreamMaps.push_back(M);
}

void TFFmpegOptions::ParseMetaDataMap(const std::string& Value) {
    if (MetaDataMaps.size() >= size_t(MaxMetaDataMaps))
        throw FFmpegException(Format("Too many metadata maps: at most %d are allowed", MaxMetaDataMaps));
    TMetaDataMap M;
    const char* P = Value.c_str();
    M.OutFile = ClampToInt(ReadLong(P));
    if (*P) ++P;
    M.InFile = ClampToInt(ReadLong(P));
    MetaDataMaps.push_back(M);
}

void TFFmpegOptions::ParseItsScale(const std::string& Value) {
    const char* P = Value.c_str();
    long Stream = ReadLong(P);
    if (*P) ++P;
    double Scale = StrToFloatDef(P, 0);
    if (Stream >= MaxStreams) throw FFmpegException(Format("stream index over MAX_STREAMS(%d)", MaxStreams));
    if (Stream < 0) throw FFmpegException(Format("Invalid stream index: %ld", Stream));
    int File = InputFileCount();
    if (File >= MaxFiles) throw FFmpegException(Format("Too many input files: at most %d are allowed", MaxFiles));
    InputTSScale[File][Stream] = Scale;
}

void TFFmpegOptions::ParseMetadata(const std::string& Value) {
    size_t Eq = Value.find('=');
    if (Eq == std::string::npos) throw FFmpegException("Missing =");
    AddMetadata(Value.substr(0, Eq), Value.substr(Eq + 1));
}

void TFFmpegOptions::ParseFrameRate(const std::string& Value) {
    AVRational R{0, 0};
    if (ff::av_parse_video_rate(&R, Value.c_str()) < 0) throw FFmpegException("Incorrect frame rate");
    FrameRate = R;
}

void TFFmpegOptions::ParseFrameSize(const std::string& Value) {
    int W = 0, H = 0;
    // A size no picture can have is as wrong as unreadable text.
    if (ff::av_parse_video_size(&W, &H, Value.c_str()) < 0 || ff::av_image_check_size(unsigned(W), unsigned(H), 0, nullptr) < 0)
        throw FFmpegException("Incorrect frame size");
    if ((W % 2) != 0 || (H % 2) != 0) throw FFmpegException("Frame size must be a multiple of 2");
    FrameWidth = W;
    FrameHeight = H;
}

void TFFmpegOptions::ParseAspect(const std::string& Value) {
    double Ratio = 0;
    if (size_t Colon = Value.find(':'); Colon != std::string::npos) {
        double X = StrToFloatDef(Value.substr(0, Colon), 0);
        double Y = StrToFloatDef(Value.substr(Colon + 1), 0);
        if (Y > 0) Ratio = X / Y;
    } else {
        Ratio = StrToFloatDef(Value, 0);
    }
    // Negative and absurd ratios are as unusable as 0.
    if (!(Ratio > 0) || !std::isfinite(Ratio) || Ratio > 3.4e38)
        throw FFmpegException("Incorrect aspect ratio specification.");
    FrameAspectRatio = float(Ratio);
}

void TFFmpegOptions::ParsePixFmt(const std::string& Value) {
    if (Value == "list") {
        char Buf[256];
        Log(AV_LOG_INFO, Trim(ff::av_get_pix_fmt_string(Buf, sizeof Buf, AV_PIX_FMT_NONE)));
        for (const AVPixFmtDescriptor* D = ff::av_pix_fmt_desc_next(nullptr); D; D = ff::av_pix_fmt_desc_next(D))
            Log(AV_LOG_INFO, Trim(ff::av_get_pix_fmt_string(Buf, sizeof Buf, ff::av_pix_fmt_desc_get_id(D))));
        return;
    }
    AVPixelFormat F = ff::av_get_pix_fmt(Value.c_str());
    if (F == AV_PIX_FMT_NONE) throw FFmpegException("Unknown pixel format requested: " + Value);
    FramePixFmt = F;
}

void TFFmpegOptions::ParseSampleFmt(const std::string& Value) {
    if (Value == "list") {
        char Buf[256];
        for (int F = -1; F < AV_SAMPLE_FMT_NB; ++F)
            Log(AV_LOG_INFO, Trim(ff::av_get_sample_fmt_string(Buf, sizeof Buf, AVSampleFormat(F))));
        return;
    }
    AudioSampleFmt = ff::av_get_sample_fmt(Value.c_str());
}

void TFFmpegOptions::ParseCrop(const std::string& Name, const std::string& Value) {
    int C = StrToInt(Value);
    if (C < 0) return;
    bool Vertical = Name == "croptop" || Name == "cropbottom";
    if (Vertical) {
        if (C >= FrameHeight)
            throw FFmpegException(
                "Vertical crop dimensions are outside the range of the original image.\n"
                "Remember to crop first and scale second.");
        (Name == "croptop" ? FrameTopBand : FrameBottomBand) = C;
        FrameHeight -= C;
    } else {
        if (C >= FrameWidth)
            throw FFmpegException(
                "Horizontal crop dimensions are outside the range of the original image.\n"
                "Remember to crop first and scale second.");
        (Name == "cropleft" ? FrameLeftBand : FrameRightBand) = C;
        FrameWidth -= C;
    }
}

void TFFmpegOptions::ParsePadColor(const std::string& Value) {
    int Rgb = StrToInt(Value);
    int R = Rgb & 0xFF, G = (Rgb >> 8) & 0xFF, B = (Rgb >> 16) & 0xFF;
    int Y = (307 * R + 602 * G + 117 * B + 512) >> 10;
    int U = ((-173 * R - 340 * G + 512 * B + 512 - 1) >> 10) + 128;
    int V = ((512 * R - 429 * G - 84 * B + 512 - 1) >> 10) + 128;
    PadColor[0] = Y & 0xFF;
    PadColor[1] = U & 0xFF;
    PadColor[2] = V & 0xFF;
}

void TFFmpegOptions::ParseMatrix(const std::string& Value, std::optional<std::array<uint16_t, 64>>& Matrix) {
    std::array<uint16_t, 64> M{};
    size_t Pos = 0;
    for (int I = 0; I < 64; ++I) {
        size_t Comma = Value.find(',', Pos);
        std::string Item = Value.substr(Pos, Comma == std::string::npos ? std::string::npos : Comma - Pos);
        int64_t Coeff = 0;
        // Quantiser coefficients are 1..255; anything else would break the encoder.
        if (!TryStrToInt64(Trim(Item), Coeff, 1, 255) || (Comma == std::string::npos && I < 63))
            throw FFmpegException(Format("Syntax error in matrix \"%s\" at coeff %d", Value.c_str(), I));
        M[I] = uint16_t(Coeff);
        if (Comma == std::string::npos) break;
        Pos = Comma + 1;
    }
    Matrix = M;
}

void TFFmpegOptions::ParseCodecTag(const std::string& Value, uint32_t& Tag, const char* Message) {
    if (Value.size() != 4) throw FFmpegException(Message);
    Tag = uint32_t((unsigned char)Value[0]) | uint32_t((unsigned char)Value[1]) << 8 |
          uint32_t((unsigned char)Value[2]) << 16 | uint32_t((unsigned char)Value[3]) << 24;
}

void TFFmpegOptions::ParseBitrate(const std::string& Name, const std::string& Value, int MediaType) {
    if (!SetGenericOption(Name, Value)) return;
    int64_t Rate = 0;
    if (OptionContexts.Allocated() &&
        ff::av_opt_get_int(OptionContexts.CodecContexts[MediaType].get(), "b", 0, &Rate) >= 0 && Rate < 1000)
        Log(AV_LOG_WARNING,
            "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
}

void TFFmpegOptions::ParseVHook(const std::string& Value) {
    std::vector<std::string> Words;
    const char* Separators = Value.find('|') != std::string::npos ? "|" : " \t";
    size_t Pos = 0;
    while (Pos < Value.size() && Words.size() < 254) {
        size_t B = Value.find_first_not_of(Separators, Pos);
        if (B == std::string::npos) break;
        size_t E = Value.find_first_of(Separators, B);
        Words.push_back(Value.substr(B, E == std::string::npos ? std::string::npos : E - B));
        Pos = E == std::string::npos ? Value.size() : E;
    }
    if (AddFrameHook(FrameHooks, Words) != 0) throw FFmpegException("Failed to add video hook function: " + Value);
    UsingFrameHooks = true;
}

void TFFmpegOptions::ParseBitstreamFilter(const std::string& Name, const std::string& Value) {
    if (Value.empty() || Value[0] == '=') return;
    std::string Filter = Trim(Value);
    std::string FilterName = Value.substr(0, Value.find('='));
    // Parsed only to check it: the transcode set-up makes the filters.
    TBitstreamFilterPtr Bsf;
    if (!ff::av_bsf_get_by_name(Trim(FilterName).c_str()) ||
        ff::av_bsf_list_parse_str(Filter.c_str(), TLibraryOut(Bsf)) < 0)
        throw FFmpegException("Unknown bitstream filter " + Filter);
    (Name[0] == 'v' ? VideoBitstreamFilters : Name[0] == 'a' ? AudioBitstreamFilters : SubtitleBitstreamFilters)
        .push_back(Filter);
}

void TFFmpegOptions::NewStreamOption(AVMediaType Type) {
    int Count = OutputFileCount();
    if (Count <= 0) throw FFmpegException("At least one output file must be specified");
    AVFormatContext* Output = OutputFile(Count - 1);
    if (Type == AVMEDIA_TYPE_VIDEO)
        NewVideoStream(Output);
    else if (Type == AVMEDIA_TYPE_AUDIO)
        NewAudioStream(Output);
    else
        NewSubtitleStream(Output);
}

void TFFmpegOptions::ParseVStats() {
    std::time_t Now = std::time(nullptr);
    std::tm Local{};
    localtime_r(&Now, &Local);
    char Clock[16];
    std::strftime(Clock, sizeof Clock, "%H%M%S", &Local);
    VStatsFileName = Format("%svstats_%s.log", IncludeTrailingPathDelimiter(ExecutableDir().string()).c_str(), Clock);
}

}  // namespace tessera
