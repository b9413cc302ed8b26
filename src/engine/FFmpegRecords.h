#pragma once
// The option records of one conversion task: one input (TInputOptions) and one output
// (TOutputOptions with its metadata block TStreamInfo). The job layer fills them from a profile and
// a probed source; the converter component copies them into its task (AddInput, AddOutput).
//
// Plain values only: a record is copied whole when it is handed to a task. Callers run the Init
// routine before filling a record; a value at its default ("-1", empty, false) means "leave the
// engine's own default".
//
// Units: times in milliseconds unless the field ends in US (microseconds); bit rates in bits per
// second; PadColor is 0x00BBGGRR.
#include <cstdint>
#include <string>

namespace tessera {

struct TInputOptions {
    std::string FileName;     // empty: the file name passed to AddInput
    std::string FileFormat;   // forced input format name
    int StartTime = -1;       // ms, above 0 sets the start time
    int64_t StartTimeUS = -1; // us, above 0 overrides StartTime
    int ProgramID = -1;       // 0 or more selects the program
    std::string ExtOptions;   // extra option lines, general pass
};

struct TStreamInfo {
    // 0: now; above 0: local date-time in days since 30 December 1899; below 0: none.
    double Timestamp = -1.0;
    int Year = -1;   // above 0 becomes metadata "year"
    int Track = -1;  // above 0 becomes metadata "track"
    std::string Title;
    std::string Author;
    std::string Copyright;
    std::string Comment;
    std::string Album;
    std::string Genre;
};

struct TOutputOptions {
    std::string FileName;  // empty: the file name passed to AddOutput
    std::string FileExt;   // not read by the component; the caller names output files with it
    std::string FileFormat;
    int PacketSize = -1;
    int MuxRate = -1;
    float MuxDelay = -1.0f;    // seconds
    float MuxPreload = -1.0f;  // seconds
    // audio
    std::string AudioCodec;
    std::string AudioPreset;
    bool DisableAudio = false;
    int AudioVolume = -1;  // 256 = unchanged
    int AudioChannels = -1;
    int AudioSampleRate = -1;
    int AudioBitrate = -1;
    int AudioBitrateTolerance = -1;
    std::string AudioLanguage;
    int AudioSyncMethod = 0;
    std::string AudioTag;
    // video
    std::string VideoCodec;
    std::string VideoPreset;
    bool DisableVideo = false;
    std::string FrameRate;
    std::string FrameSize;
    std::string FrameAspectRatio;
    int CropTop = -1;
    int CropBottom = -1;
    int CropLeft = -1;
    int CropRight = -1;
    int PadTop = -1;
    int PadBottom = -1;
    int PadLeft = -1;
    int PadRight = -1;
    int32_t PadColor = 0;  // 0x00BBGGRR, black by default
    int GOPSize = -1;
    int VideoBitrate = -1;
    int VideoMaxRate = -1;
    int VideoMinRate = -1;
    int VideoBitrateTolerance = -1;
    int VideoBufSize = -1;
    int VideoSyncMethod = -1;
    std::string VideoTag;
    std::string VideoFilters;
    // subtitles
    std::string SubtitleCodec;
    std::string SubtitlePreset;
    bool DisableSubtitle = false;
    std::string SubtitleLanguage;
    // timing
    bool CopyTimestamp = false;
    int StartTime = -1;
    int64_t StartTimeUS = -1;
    int RecordingTime = -1;
    int64_t RecordingTimeUS = -1;
    TStreamInfo Metadata;
    // targets: 0 none, 1 "vcd", 2 "svcd", 3 "dvd"; norm 0 "auto", 1 "pal", 2 "ntsc"
    int Target = 0;
    int NormType = 0;
    int DefaultNorm = 1;  // 1 "pal", anything else "ntsc"
    // frame hooks
    bool CustomHook = false;
    bool BeforeHook = false;   // ignored when CustomHook is set
    std::string HookRanges;    // "start-end,..." in ms, used when neither hook flag is set
    bool Join = false;         // join all inputs of the task into this output
    std::string ExtOptions;    // extra option lines, applied in three passes
};

// Set the defaults above (callers run them before filling a record).
inline void InitInputOptions(TInputOptions& Options) { Options = TInputOptions{}; }
inline void InitOutputOptions(TOutputOptions& Options) { Options = TOutputOptions{}; }

}  // namespace tessera
