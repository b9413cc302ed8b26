#pragma once
// The conversion event stream: one JSON object per line, written by a worker process, by
// `tessera-cli engine --events` and by `tessera-cli convert --events` (the format is documented in
// the README), and the task record a worker receives.
//
// Every line has "event" (its kind) and "index" (the task index; -1 for the run as a whole). Kinds:
//   task      a task of a run: input, output, duration (ms of the source, -1 unknown)
//   skipped   a job the run could not take: input, message
//   progress  the OnProgress values: frame_number, fps, current_duration, quality, bitrate,
//             current_size, total_output_duration
//   log       a log line: level, message
//   error     the converter's last error message (a task that could not be set up): message
//   preview   an encoded picture: frame_number, pts, width, height, bgr24 (base64 of the rows)
//   end       the end of one task (OnTerminate): finished, exception, message
//   done      the end of a run: finished, failed, stopped, skipped, not_started (each job counted once)
// Readers ignore kinds and members they do not know, so the format can grow. Text that is not valid
// UTF-8 (a file name is any bytes) is followed by "<member>_b64" with its exact bytes, in events and
// in the worker's task alike; readers take that in place of the text.
// Failures: decoding gives nothing, with the reason.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FFmpegLogger.h"
#include "FFmpegRecords.h"

namespace tessera {

enum class TEventKind { ekTask, ekSkipped, ekProgress, ekLog, ekError, ekPreview, ekEnd, ekDone };

struct TConversionEvent {
    TEventKind Kind = TEventKind::ekProgress;
    int Index = -1;
    // progress (the OnProgress arguments)
    int FrameNumber = -1;
    int FPS = 0;
    int CurrentDuration = 0;  // ms
    float Quality = 0;
    float BitRate = 0;        // kbit/s
    int64_t CurrentSize = 0;  // bytes
    int TotalOutputDuration = -1;  // ms, -1 unknown
    // end (the OnTerminate arguments); done: Finished/Failed/Skipped counts
    bool Finished = false;
    bool Exception = false;
    int FinishedCount = 0, FailedCount = 0, SkippedCount = 0, StoppedCount = 0, NotStartedCount = 0;
    // end, error, log, skipped
    std::string Message;
    TLogLevel Level = llInfo;  // log
    // task, skipped
    std::string Input, Output;
    int Duration = -1;  // ms
    // preview: packed BGR rows, Width * 3 bytes each
    int64_t PTS = 0;
    int Width = 0, Height = 0;
    std::string Pixels;
};

std::string_view EventKindName(TEventKind Kind);
// A log level as the event stream and the job logs name it: "quiet" .. "debug".
std::string_view LogLevelName(TLogLevel Level);
// A progress event carrying the converter's OnProgress arguments.
TConversionEvent ProgressEvent(int Index, int FrameNumber, int FPS, int CurrentDuration, float Quality, float BitRate,
                               int64_t CurrentSize, int TotalOutputDuration);
// An end event carrying the converter's OnTerminate arguments (Index -1: the end of all tasks).
TConversionEvent EndEvent(int Index, bool Finished, bool Exception, const std::string& Message = "");

// One line of JSON without the line end.
std::string EncodeEvent(const TConversionEvent& Event);
// A line back into an event; nothing (with the reason) for a line that is not an event of a known kind.
std::optional<TConversionEvent> DecodeEvent(std::string_view Line, std::string* Error = nullptr);

// What a worker process is given on its first line of input: one task with its records.
struct TWorkerTask {
    int Index = 0;  // the index the worker's events carry
    std::string LibraryFolder;
    int CodecThreads = 1;
    int ProgressInterval = 500;  // ms
    TLogLevel LogLevel = llWarning;  // log lines up to this level become events
    bool Preview = false;            // send encoded pictures, scaled to fit PreviewWidth x PreviewHeight
    int PreviewWidth = 160, PreviewHeight = 120;
    std::string InputFile;
    TInputOptions Input;
    std::string OutputFile;
    TOutputOptions Output;
};

std::string EncodeWorkerTask(const TWorkerTask& Task);
std::optional<TWorkerTask> DecodeWorkerTask(std::string_view Line, std::string* Error = nullptr);

// Commands a worker reads after its task: {"command":"stop"} and
// {"command":"preview","on":true,"width":160,"height":120}.
std::string EncodeStopCommand();
std::string EncodePreviewCommand(bool On, int Width, int Height);

std::string Base64Encode(std::string_view Bytes);
// Nothing when Text is not base64.
std::optional<std::string> Base64Decode(std::string_view Text);

}  // namespace tessera
