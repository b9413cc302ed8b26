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
//
// One definition: each record is declared from its field list below, and everything that walks a
// record (the worker's task line, its tests) walks it through ForEachField, so a field added to a
// list reaches a worker process without a second edit. A list names F(type, name, default) for a
// value and R(type, name) for a nested record.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace tessera {

#define TESSERA_INPUT_OPTIONS_FIELDS(F, R)                                       \
    F(std::string, FileName, {})   /* empty: the file name passed to AddInput */ \
    F(std::string, FileFormat, {}) /* forced input format name */                \
    F(int, StartTime, -1)          /* ms, above 0 sets the start time */         \
    F(int64_t, StartTimeUS, -1)    /* us, above 0 overrides StartTime */         \
    F(int, ProgramID, -1)          /* 0 or more selects the program */           \
    F(std::string, ExtOptions, {}) /* extra option lines, general pass */

#define TESSERA_STREAM_INFO_FIELDS(F, R)                                                 \
    /* 0: now; above 0: local date-time in days since 30 December 1899; below 0: none */ \
    F(double, Timestamp, -1.0)                                                           \
    F(int, Year, -1)  /* above 0 becomes metadata "year" */                              \
    F(int, Track, -1) /* above 0 becomes metadata "track" */                             \
    F(std::string, Title, {})                                                            \
    F(std::string, Author, {})                                                           \
    F(std::string, Copyright, {})                                                        \
    F(std::string, Comment, {})                                                          \
    F(std::string, Album, {})                                                            \
    F(std::string, Genre, {})

#define TESSERA_OUTPUT_OPTIONS_FIELDS(F, R)                                                        \
    F(std::string, FileName, {}) /* empty: the file name passed to AddOutput */                    \
    F(std::string, FileExt, {})  /* not read by the component; the caller names output files */    \
    F(std::string, FileFormat, {})                                                                 \
    F(int, PacketSize, -1)                                                                         \
    F(int, MuxRate, -1)                                                                            \
    F(float, MuxDelay, -1.0f)   /* seconds */                                                      \
    F(float, MuxPreload, -1.0f) /* seconds */                                                      \
    /* audio */                                                                                    \
    F(std::string, AudioCodec, {})                                                                 \
    F(std::string, AudioPreset, {})                                                                \
    F(bool, DisableAudio, false)                                                                   \
    F(int, AudioVolume, -1) /* 256 = unchanged */                                                  \
    F(int, AudioChannels, -1)                                                                      \
    F(int, AudioSampleRate, -1)                                                                    \
    F(int, AudioBitrate, -1)                                                                       \
    F(int, AudioBitrateTolerance, -1)                                                              \
    F(std::string, AudioLanguage, {})                                                              \
    F(int, AudioSyncMethod, 0)                                                                     \
    F(std::string, AudioTag, {})                                                                   \
    /* video */                                                                                    \
    F(std::string, VideoCodec, {})                                                                 \
    F(std::string, VideoPreset, {})                                                                \
    F(bool, DisableVideo, false)                                                                   \
    F(std::string, FrameRate, {})                                                                  \
    F(std::string, FrameSize, {})                                                                  \
    F(std::string, FrameAspectRatio, {})                                                           \
    F(int, CropTop, -1)                                                                            \
    F(int, CropBottom, -1)                                                                         \
    F(int, CropLeft, -1)                                                                           \
    F(int, CropRight, -1)                                                                          \
    F(int, PadTop, -1)                                                                             \
    F(int, PadBottom, -1)                                                                          \
    F(int, PadLeft, -1)                                                                            \
    F(int, PadRight, -1)                                                                           \
    F(int32_t, PadColor, 0) /* 0x00BBGGRR, black by default */                                     \
    F(int, GOPSize, -1)                                                                            \
    F(int, VideoBitrate, -1)                                                                       \
    F(int, VideoMaxRate, -1)                                                                       \
    F(int, VideoMinRate, -1)                                                                       \
    F(int, VideoBitrateTolerance, -1)                                                              \
    F(int, VideoBufSize, -1)                                                                       \
    F(int, VideoSyncMethod, -1)                                                                    \
    F(std::string, VideoTag, {})                                                                   \
    F(std::string, VideoFilters, {})                                                               \
    /* subtitles */                                                                                \
    F(std::string, SubtitleCodec, {})                                                              \
    F(std::string, SubtitlePreset, {})                                                             \
    F(bool, DisableSubtitle, false)                                                                \
    F(std::string, SubtitleLanguage, {})                                                           \
    /* timing */                                                                                   \
    F(bool, CopyTimestamp, false)                                                                  \
    F(int, StartTime, -1)                                                                          \
    F(int64_t, StartTimeUS, -1)                                                                    \
    F(int, RecordingTime, -1)                                                                      \
    F(int64_t, RecordingTimeUS, -1)                                                                \
    R(TStreamInfo, Metadata)                                                                       \
    /* targets: 0 none, 1 "vcd", 2 "svcd", 3 "dvd"; norm 0 "auto", 1 "pal", 2 "ntsc" */            \
    F(int, Target, 0)                                                                              \
    F(int, NormType, 0)                                                                            \
    F(int, DefaultNorm, 1) /* 1 "pal", anything else "ntsc" */                                     \
    /* frame hooks */                                                                              \
    F(bool, CustomHook, false)                                                                     \
    F(bool, BeforeHook, false)     /* ignored when CustomHook is set */                            \
    F(std::string, HookRanges, {}) /* "start-end,..." in ms, used when neither hook flag is set */ \
    F(bool, Join, false)           /* join all inputs of the task into this output */              \
    F(std::string, ExtOptions, {}) /* extra option lines, applied in three passes */

#define TESSERA_DECLARE_FIELD(Type, Name, Default) Type Name = Default;
#define TESSERA_DECLARE_RECORD(Type, Name) Type Name;

struct TInputOptions {
    TESSERA_INPUT_OPTIONS_FIELDS(TESSERA_DECLARE_FIELD, TESSERA_DECLARE_RECORD)
};

struct TStreamInfo {
    TESSERA_STREAM_INFO_FIELDS(TESSERA_DECLARE_FIELD, TESSERA_DECLARE_RECORD)
};

struct TOutputOptions {
    TESSERA_OUTPUT_OPTIONS_FIELDS(TESSERA_DECLARE_FIELD, TESSERA_DECLARE_RECORD)
};

#undef TESSERA_DECLARE_FIELD
#undef TESSERA_DECLARE_RECORD

template <class T>
inline constexpr bool IsOptionRecord =
    std::is_same_v<T, TInputOptions> || std::is_same_v<T, TStreamInfo> || std::is_same_v<T, TOutputOptions>;

// Calls Visit(std::string_view Name, Field&) for every field of Record in list order, a nested
// record included as one field (IsOptionRecord tells it apart). Record may be const.
#define TESSERA_VISIT_FIELD(Type, Name, Default) Visit(std::string_view(#Name), Record.Name);
#define TESSERA_VISIT_RECORD(Type, Name) Visit(std::string_view(#Name), Record.Name);
template <class TRecord, class TVisit>
requires std::is_same_v<std::remove_const_t<TRecord>, TInputOptions>
void ForEachField(TRecord& Record, TVisit&& Visit) {
    TESSERA_INPUT_OPTIONS_FIELDS(TESSERA_VISIT_FIELD, TESSERA_VISIT_RECORD)
}
template <class TRecord, class TVisit>
requires std::is_same_v<std::remove_const_t<TRecord>, TStreamInfo>
void ForEachField(TRecord& Record, TVisit&& Visit) {
    TESSERA_STREAM_INFO_FIELDS(TESSERA_VISIT_FIELD, TESSERA_VISIT_RECORD)
}
template <class TRecord, class TVisit>
requires std::is_same_v<std::remove_const_t<TRecord>, TOutputOptions>
void ForEachField(TRecord& Record, TVisit&& Visit) {
    TESSERA_OUTPUT_OPTIONS_FIELDS(TESSERA_VISIT_FIELD, TESSERA_VISIT_RECORD)
}
#undef TESSERA_VISIT_FIELD
#undef TESSERA_VISIT_RECORD

// Set the defaults above (callers run them before filling a record).
inline void InitInputOptions(TInputOptions& Options) { Options = TInputOptions{}; }
inline void InitOutputOptions(TOutputOptions& Options) { Options = TOutputOptions{}; }

}  // namespace tessera
