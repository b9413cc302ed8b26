#pragma once
// A conversion task of the converter component: one engine (TCustomFFmpeg) with the threading of
// TConvertTask, the copies of its option records and the application of those records to the
// engine's option state.
//
// Set-up (Reset, ApplyInputRecord, ApplyOutputRecord, opening files) runs on the component's thread
// before the task starts; the run belongs to the worker thread. Errors of the record application
// are FFmpegException (the component turns them into LastErrMsg).
//
// A waiting task holds no open file, demuxer, decoder or output: every set-up step opens and checks
// the files as usual, then ParkFiles closes them and keeps only the steps that succeeded. The task
// takes those steps again when it starts (and before a further step is added), so everything later
// code reads from the contexts is made afresh from the same files. A file that vanished or changed
// in between fails that task with the open error. Tasks whose files cannot be opened twice (pipes,
// devices, network addresses) keep them open as before.
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
    // The set-up steps of the component: false / FFmpegException with the reason in LastErrMsg.
    // Each one that succeeds is recorded for ReopenFiles.
    bool SetUpInput(const std::string& FileName, const TInputOptions* Options);
    bool SetUpOutput(const std::string& FileName, const TOutputOptions* Options);
    void SetUpCommandLine(const std::vector<std::string>& Args);
    // Closes every file and frees every context of a task that is not running, when all of its files
    // can be opened again by name; true when the task is (now) parked.
    bool ParkFiles();
    // A parked task opens its files again by taking its recorded steps; false with LastErrMsg (the
    // task is parked again). True at once for a task that is not parked.
    bool ReopenFiles();
    bool FilesParked() const { return Parked; }

    // Both preview flags at once, under the preview lock; clearing Preview frees the preview window.
    void SetPreviewFlags(bool Preview, bool PreviewBitmap);

    // TConvertTask
    bool TaskFinished() const override { return Finished; }
    void TaskPrepare(int64_t ProgressIntervalUs) override { ProgressInterval = ProgressIntervalUs; }

    // Tests: asked as each task starts; an errno other than 0 fails the start as opening a file with
    // that error would. Set while no task runs.
    inline static std::function<int()> StartFault;

    // Unix seconds of a local date-time given in days since 30 December 1899.
    static int64_t LocalDateTimeToUnix(double Value);

protected:
    void PauseSafePoint() override { CheckPause(); }
    // Steps taken again say nothing more: their lines were logged when the task was set up.
    void Log(int Level, const std::string& Text) override {
        if (!QuietSetUp) TCustomFFmpeg::Log(Level, Text);
    }
    int TaskInputCount() const override { return Parked ? ParkedInputCount : InputFileCount(); }
    int TaskOutputCount() const override { return Parked ? ParkedOutputCount : OutputFileCount(); }
    void TaskTranscode() override;
    void TaskRequestStop() override { Stopped = true; }
    void TaskCloseAll() override;
    void TaskReleaseAll() override;

private:
    struct TSetUpStep {
        enum TKind { skInput, skOutput, skCommandLine } Kind;
        std::string FileName;
        std::optional<TInputOptions> Input;    // skInput: the record (with its file name), or none
        std::optional<TOutputOptions> Output;  // skOutput: the record (with its file name), or none
        std::vector<std::string> Args;         // skCommandLine
    };
    // The settings the component gave the task before its first step (a step may change them).
    void KeepBaseSettings();
    bool TakeInputStep(const TSetUpStep& Step);
    bool TakeOutputStep(const TSetUpStep& Step);
    // Per input, its streams' kinds and codecs: a file that changed between parking and reopening.
    std::vector<std::string> InputSignatures() const;
    bool AllFilesReopenable() const;
    // Outputs a parked task created: a task freed before it ran leaves none of them empty behind.
    void RemoveEmptyParkedOutputs();

    std::vector<TSetUpStep> Steps;
    int BaseThreadCount = 1, BaseVerbose = 1;
    bool Parked = false;
    int ParkedInputCount = 0, ParkedOutputCount = 0;
    std::vector<std::string> ParkedSignatures;
    std::vector<std::string> ParkedOutputNames;
};

}  // namespace tessera
