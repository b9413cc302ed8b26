#pragma once
// A conversion task of the converter component: one engine (TCustomFFmpeg) with the threading of
// TConvertTask, the copies of its option records and the application of those records to the
// engine's option state.
//
// Set-up (Reset, ApplyInputRecord, ApplyOutputRecord, opening files) runs on the component's thread
// before the task starts; the run belongs to the worker thread. Errors of the record application
// are FFmpegException (the component turns them into LastErrMsg).
#include "FFmpeg.h"
#include "FFmpegHooks.h"
#include "FFmpegRecords.h"
#include "FFmpegThreads.h"

namespace tessera {

class TFFmpeg : public TCustomFFmpeg, public TConvertTask {
public:
    TFFmpeg() = default;
    ~TFFmpeg() override;

    TInputOptions InputOptions;
    TOutputOptions OutputOptions;

    // Releases everything, resets the options and, when the libraries are loaded, makes new option
    // contexts.
    void Reset();
    void ResetOptions() override;
    // The record's settings in the order of its fields (the file itself is opened by the caller).
    void ApplyInputRecord(const TInputOptions& Options);
    // Target, ExtOptions general pass, the fields in record order, ExtOptions preset pass, hooks.
    void ApplyOutputRecord(const TOutputOptions& Options);
    // Both preview flags at once, under the preview lock; clearing Preview frees the preview window.
    void SetPreviewFlags(bool Preview, bool PreviewBitmap);

    // TConvertTask
    bool TaskFinished() const override { return Finished; }
    void TaskPrepare(int64_t ProgressIntervalUs) override { ProgressInterval = ProgressIntervalUs; }

    // Unix seconds of a local date-time given in days since 30 December 1899.
    static int64_t LocalDateTimeToUnix(double Value);

protected:
    void PauseSafePoint() override { CheckPause(); }
    int TaskInputCount() const override { return InputFileCount(); }
    int TaskOutputCount() const override { return OutputFileCount(); }
    void TaskTranscode() override;
    void TaskRequestStop() override { Stopped = true; }
    void TaskCloseAll() override;
    void TaskReleaseAll() override;
};

}  // namespace tessera
