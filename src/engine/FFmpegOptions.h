#pragma once
// The engine's option state and its option table (dispatcher), the option-line texts, the built-in
// presets, the target presets and the generic fallback into the libraries' option system.
//
// Split with the engine proper (src/engine/FFmpeg.h, class TCustomFFmpeg : public TFFmpegOptions):
// - This class owns every pending and global option value below, the stream and metadata maps, the
//   pending metadata, the pending bit-stream filter texts, the frame hook list and the option
//   contexts (with the pending private codec/container options, see OptionContexts.h).
// - TCustomFFmpeg implements the pure virtual hooks in "Engine hooks": opening files, the opened
//   input/output tables (read by target auto detection, "itsscale", "newvideo"...) and new streams.
//   It consumes and clears pending values while setting up files and streams, copies the option
//   contexts into its real contexts (SetContextOptions, TPrivateOptions) and calls
//   WarnUnusedPrivateOptions once everything is open.
// - ResetOptions is virtual: an override resets its own state (hook ranges, preview) and calls this
//   one. MakeOptionContexts makes fresh option contexts (task reset, after ResetOptions).
// - Log lines go through Log(); a test may override it to capture them.
// Errors are FFmpegException with the message text; a failing option leaves the state as it was.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FFmpegException.h"
#include "FrameHook.h"
#include "MediaHeaders.h"
#include "OptionContexts.h"

namespace tessera {

// Table capacities.
constexpr int MaxFiles = 20;          // input files, output files
constexpr int MaxStreams = 20;        // streams per file
constexpr int MaxStreamMaps = 400;
constexpr int MaxMetaDataMaps = 20;

struct TStreamMap {
    int FileIndex = 0;
    int StreamIndex = 0;
    int SyncFileIndex = 0;
    int SyncStreamIndex = 0;
    bool operator==(const TStreamMap&) const = default;
};

struct TMetaDataMap {
    int OutFile = 0;
    int InFile = 0;
    bool operator==(const TMetaDataMap&) const = default;
};

inline bool operator==(AVRational A, AVRational B) { return A.num == B.num && A.den == B.den; }

// A built-in preset: a name and its key=value lines.
struct TOptionsPreset {
    const char* Name;
    const char* Options;
};
// The 16 built-in libx264 presets.
const std::vector<TOptionsPreset>& BuiltinPresets();

// One option after translation of names and values today's libraries no longer accept
// (for example "directpred" -> "direct-pred", "flags2=+dct8x8" -> "8x8dct=1").
std::vector<std::pair<std::string, std::string>> TranslateLegacyOption(const std::string& Name,
                                                                       const std::string& Value);

// The option values; ResetOptions assigns a default-made TOptionValues.
struct TOptionValues {
    const AVInputFormat* ForcedInputFormat = nullptr;    // pending, cleared after each input
    const AVOutputFormat* ForcedOutputFormat = nullptr;  // pending, cleared after each output
    bool PgmYuvHint = false;

    int FrameWidth = 0, FrameHeight = 0;
    float FrameAspectRatio = 0;           // 0: unset
    AVRational FrameRate = {0, 0};        // 0/0: unset
    int FramePixFmt = -1;                 // AVPixelFormat, -1 none
    int AudioSampleFmt = -1;              // AVSampleFormat, -1 none
    int FramePadTop = 0, FramePadBottom = 0, FramePadLeft = 0, FramePadRight = 0;
    int PadColor[3] = {16, 128, 128};     // Y, U, V
    int FrameTopBand = 0, FrameBottomBand = 0, FrameLeftBand = 0, FrameRightBand = 0;  // crop
    int MaxFrames[4] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};  // video, audio, data, subtitle
    float VideoQScale = 0;
    std::optional<std::array<uint16_t, 64>> IntraMatrix, InterMatrix;
    std::string VideoRCOverride;
    bool VideoDisable = false, AudioDisable = false, SubtitleDisable = false;
    int VideoDiscard = 0;
    std::string VideoCodecName, AudioCodecName, SubtitleCodecName;  // empty: none
    bool VideoStreamCopy = false, AudioStreamCopy = false, SubtitleStreamCopy = false;
    uint32_t VideoCodecTag = 0, AudioCodecTag = 0, SubtitleCodecTag = 0;
    bool SameQuality = false, DoDeinterlace = false, IntraOnly = false, DoPSNR = false, QPHist = false,
         ForceFPS = false;
    int TopFieldFirst = -1;
    int METhreshold = 0;
    int IntraDCPrecision = 8;
    bool LoopInput = false;
    int LoopOutput = -1;
    std::string VFilters;
    int AudioSampleRate = 44100;
    int AudioChannels = 2;
    int64_t ChannelLayout = 0;
    float AudioQScale = -99999;
    std::string AudioLanguage, SubtitleLanguage;
    bool InterlacePolicy = true;     // "interlace": interlaced sources deinterlaced or kept per encoder (0: as they come)
    bool ToneMapHdr = true;          // "tonemap": HDR sources into 8-bit pictures are tone-mapped to SDR
    int MapChaptersFrom = -2;        // input whose chapters the outputs get; -2 the first with any, -1 none
    std::string AudioTrackLanguage;  // "atrack": the source audio track wanted (AudioTrackChoice.h)
    int AudioVolume = 256;
    float MuxPreload = 0.5f, MuxMaxDelay = 0.7f;
    int64_t RecordingTime = INT64_MAX;
    int ExpectedOutputDuration = -1;     // milliseconds
    int64_t StartTime = 0;
    int64_t RecTimestamp = 0;            // seconds
    int64_t InputTSOffset = 0;
    double InputTSScale[MaxFiles][MaxStreams] = {};  // 0 means 1; row = input file index
    std::vector<std::pair<std::string, std::string>> Metadata;  // pending, moved into the next output
    bool DoPktDump = false, DoHexDump = false, RateEmu = false;
    int DoPass = 0;
    std::string PassLogFileName;
    int VideoSyncMethod = -1;
    int AudioSyncMethod = 0;
    float AudioDriftThreshold = 0.1f;
    bool CopyTS = false, OptShortest = false, ExitOnError = false;
    int VideoGlobalHeader = 0;
    std::string VStatsFileName;
    int OptProgramID = 0;
    int CopyInitialNonKeyFrames = 0;
    int VideoChannel = 0;
    std::string VideoStandard;
    int Verbose = 1;
    bool InputSync = false;
    int64_t LimitFileSize = 0;
    float DTSDeltaThreshold = 10;
    int SwsFlags = SWS_BICUBIC;
    int ThreadCount = 1;
    int VideoBufferSize = 262144;
    // Pending bit-stream filters (each entry "name" or "name=args", as av_bsf_list_parse_str takes
    // it), moved into the next stream of that kind.
    std::vector<std::string> VideoBitstreamFilters, AudioBitstreamFilters, SubtitleBitstreamFilters;
    bool UsingFrameHooks = false;
    std::vector<TStreamMap> StreamMaps;        // at most MaxStreamMaps
    std::vector<TMetaDataMap> MetaDataMaps;    // at most MaxMetaDataMaps

    bool operator==(const TOptionValues&) const = default;
};

// ApplyExtOptions passes.
enum TExtOptionsPass { epNewStreams = 0, epPresets = 1, epGeneral = 2 };

class TFFmpegOptions : public TOptionValues {
public:
    TFFmpegOptions();
    virtual ~TFFmpegOptions();
    TFFmpegOptions(const TFFmpegOptions&) = delete;
    TFFmpegOptions& operator=(const TFFmpegOptions&) = delete;

    // ---- Operations ----
    // Every setting to its default; maps, metadata, pending filters and hooks cleared; the option
    // contexts freed (MakeOptionContexts makes new ones).
    virtual void ResetOptions();
    // Frees and makes the option contexts with the current scaler flags (libraries must be loaded).
    bool MakeOptionContexts();
    // The dispatcher: applies one option or throws FFmpegException.
    void ParseOption(const std::string& Name, const std::string& Value);
    // A text of name=value lines; Pass selects the names (TExtOptionsPass).
    void ApplyExtOptions(const std::string& Text, int Pass);
    // Handler of apre/vpre/spre.
    void ApplyPreset(const std::string& OptionName, const std::string& PresetName);
    // Target presets vcd, svcd, dvd, dv, dv50 with an optional "pal-"/"ntsc-"/"film-" prefix.
    // DefaultNorm is used when auto detection finds nothing ("ntsc" for the option).
    void ApplyTarget(const std::string& Value, const std::string& DefaultNorm = "ntsc");
    // The generic fallback (True when a library option table accepted the name). The classic
    // video-only names (IsClassicVideoOption) reach the video encoder only.
    bool SetGenericOption(const std::string& Name, const std::string& Value);
    // "b", "maxrate", "minrate", "bufsize": audio and video options in today's libraries, video
    // options in the classic set.
    static bool IsClassicVideoOption(const std::string& Name);
    // The pending audio parameters (channels, layout, rate, sample format) from the audio track of
    // Input that a conversion without maps takes; nothing when Input has no audio.
    void TakeAudioTrackParameters(const AVFormatContext* Input);
    bool SetIntOption(const std::string& Name, int64_t Number);
    void AddMetadata(const std::string& Key, const std::string& Value);
    // Pending codec name of a media type; "copy" selects stream copy instead.
    void SetCodecName(AVMediaType Type, const std::string& Name);
    // Forced formats one at a time ("Unknown input format: %s" / "Unknown output format: %s").
    void SetForcedInputFormat(const std::string& Name);
    void SetForcedOutputFormat(const std::string& Name);
    void ClearForcedFormats();
    // A classic command line: "-name value" pairs (value-less flags as the table has them), "-i FILE"
    // opens an input, a bare word opens an output. Throws FFmpegException (input/output failures carry
    // LastErrMsg).
    void ParseCommandLine(const std::vector<std::string>& Args);
    // True for names that take no value on a command line.
    static bool IsValuelessOption(const std::string& Name);

    // ---- Engine hooks (implemented by TCustomFFmpeg) ----
    virtual bool OpenInputFile(const std::string& FileName) = 0;            // False: LastErrMsg
    virtual int OpenOutputFile(const std::string& FileName, bool Join) = 0;  // -1: LastErrMsg
    virtual int InputFileCount() const = 0;
    virtual AVFormatContext* InputFile(int Index) const = 0;
    virtual int OutputFileCount() const = 0;
    virtual AVFormatContext* OutputFile(int Index) const = 0;
    virtual void NewVideoStream(AVFormatContext* Output) = 0;
    virtual void NewAudioStream(AVFormatContext* Output) = 0;
    virtual void NewSubtitleStream(AVFormatContext* Output) = 0;

    // Log line at a library log level (AV_LOG_INFO, AV_LOG_WARNING, AV_LOG_VERBOSE, ...).
    virtual void Log(int Level, const std::string& Text);

    // ---- State beyond the plain values ----
    std::string LastErrMsg;  // message of the latest failed set-up (written by the engine)
    int LastOpenError = 0;   // the libraries' error code of the latest file that failed to open
    TFrameHookList FrameHooks;
    TOptionContexts OptionContexts;

private:
    void ParseTimeOption(const std::string& Name, const std::string& Value, bool IsDuration, int64_t& Out);
    void ParseMap(const std::string& Value);
    void ParseMetaDataMap(const std::string& Value);
    void ParseItsScale(const std::string& Value);
    void ParseMetadata(const std::string& Value);
    void ParseFrameRate(const std::string& Value);
    void ParseFrameSize(const std::string& Value);
    void ParseAspect(const std::string& Value);
    void ParsePixFmt(const std::string& Value);
    void ParseSampleFmt(const std::string& Value);
    void ParseCrop(const std::string& Name, const std::string& Value);
    void ParsePadColor(const std::string& Value);
    void ParseMatrix(const std::string& Value, std::optional<std::array<uint16_t, 64>>& Matrix);
    void ParseCodecTag(const std::string& Value, uint32_t& Tag, const char* Message);
    void ParseBitrate(const std::string& Name, const std::string& Value, int MediaType);
    void ParseVHook(const std::string& Value);
    void ParseBitstreamFilter(const std::string& Name, const std::string& Value);
    void ParseForcedFormat(const std::string& Value);
    void NewStreamOption(AVMediaType Type);
    void ParseVStats();
    bool ParseMainOption(const std::string& Name, const std::string& Value);
    bool ParseVideoOption(const std::string& Name, const std::string& Value);
    bool ParseAudioOption(const std::string& Name, const std::string& Value);
    bool ParseOtherOption(const std::string& Name, const std::string& Value);
};

}  // namespace tessera
