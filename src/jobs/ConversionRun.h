#pragma once
// One conversion run as the run window performs it, without the window: turns every job of the job
// list into a task of a converter, names the output files, keeps the per-file states, the two
// progress arrays and the overall position, and runs the end-of-run actions (open the output folder,
// shut down) through the shell seams.
//
// Threading: every operation, and the delivery of the converter's events (Progress, Terminate), on
// one owner thread (the window's or the command line's main thread). IRunConverter implementations
// hand the component's worker-thread events over to that thread.
// Ownership: the run borrows the converter, the probe and the job list; the destructor detaches the
// converter's events first, then stops and waits, then clears the tasks (outputs written so far stay).
// Outputs: each task writes under a claimed temporary name (OutputNameClaim.h) that becomes the final
// name only when the task finishes; a stopped task's finalised output becomes an incomplete file
// (KeepIncompleteFiles) or is removed; a failed or never started task leaves nothing behind.
// Creation removes temporaries that crashed runs left in the output folder.
// Failures: jobs the probe, the converter or the checks of the source and the profile's output
// refuse are skipped (listed in Skipped with the reason, as are existing outputs with SkipExisting);
// a media library that is not loaded raises the probe's std::runtime_error from the constructor.
// Logs: with a LogFolder every job, skipped ones too, gets a log file (JobLog.h) with its task's
// log events and its outcome.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AVProbe.h"
#include "Concurrency.h"
#include "FFmpegRecords.h"
#include "JobLog.h"
#include "OutputNameClaim.h"
#include "RunClock.h"
#include "ToBeConvertedFile.h"

namespace tessera {

struct TConversionEvent;

// The converter operations a run uses; TComponentRunConverter adapts the converter component.
class IRunConverter {
public:
    using TProgressHandler = std::function<void(int AIndex, int ACurrentDuration, int ATotalOutputDuration)>;
    using TTerminateHandler =
        std::function<void(int AIndex, bool AFinished, bool AException, const std::string& AMessage)>;

    virtual ~IRunConverter() = default;
    virtual bool LoadAVLib(const std::string& LibraryFolder) = 0;
    virtual int AddInput(const std::string& FileName, const TInputOptions& Options) = 0;
    virtual bool AddOutput(int TaskIndex, const std::string& FileName, const TOutputOptions& Options) = 0;
    virtual void RemoveTask(int TaskIndex) = 0;
    virtual void StartConvert(int ThreadCount) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void Stop(bool WaitForStop) = 0;
    virtual void ClearTasks() = 0;
    virtual std::string LastErrMsg() const = 0;
    // Codec threads of the tasks added after this call; converters that cannot set them ignore it.
    virtual void SetCodecThreads(int Count) { (void)Count; }
    // Handlers are called on the owner thread; empty handlers detach (no call reaches the old ones
    // after this returns).
    virtual void SetEvents(TProgressHandler OnProgress, TTerminateHandler OnTerminate) = 0;

    using TEventSink = std::function<void(const TConversionEvent& Event)>;
    // Every event of the tasks with all its values (progress, log lines, ends; an end with index -1
    // after the last task), on the owner thread, just before the handlers above: for event streams.
    // Empty detaches. A converter that has nothing more to tell ignores it.
    virtual void SetEventSink(TEventSink) {}
};

struct TRunSettings {
    std::string LibraryFolder;     // media library folder handed to the converter
    std::string OutputPath;        // output folder
    int DestFileExistAction = 0;   // 0 Rename, anything else Overwrite
    bool OpenOutputFolder = false;  // after the run
    bool ShutDown = false;          // after the run
    int BarMaximum = 100;          // the overall bar's maximum (the window: its width in pixels)
    int StopSettleMs = 1000;       // pause after stopping, before the tasks are cleared
    // Conversions at once and codec threads per conversion; 0 chooses from the cores and the jobs
    // (see ChooseConcurrency). 1 and 1 is the classic run: one task after another, one thread.
    int SimultaneousConversions = 1;
    int CodecThreadsPerConversion = 1;
    int Cores = 0;                 // 0: the machine's
    // A stopped conversion's finalised, cut-short output: kept as "<stem>.incomplete<ext>" beside
    // where the finished file would be (true), or removed. Never under the final name.
    bool KeepIncompleteFiles = true;
    // A job whose final output already exists is skipped (srOutputExists), so a run that was
    // interrupted can be started again and does the rest.
    bool SkipExisting = false;
    // Called during creation about once a second, from the first second on, with the jobs set up
    // so far and their number: a long list shows it is being read.
    std::function<void(int Done, int Total)> OnSetUpProgress;
    int SetUpProgressEveryMs = 1000;  // how often OnSetUpProgress is called (tests: 0, every job)
    std::string LogFolder;         // per-job logs; "" keeps none
};

// rsStopped: stopped by the user part-way (its cut-short output kept as an incomplete file, or
// removed, as KeepIncompleteFiles says); rsNotStarted: still waiting when the run was stopped.
enum class TRowStatus { rsWait, rsRunning, rsFinished, rsError, rsStopped, rsNotStarted };

// One accepted job (one task), in task order.
struct TRunRow {
    std::string SourceFile;
    std::string OutputFile;     // the final name (a later name when the first was taken meanwhile)
    std::string IncompleteFile; // a stopped job's kept, cut-short output; empty when none was kept
    std::string TemporaryFile;  // what the converter writes until the task ends
    std::string Name;      // the source's file name without folder
    std::string Duration;  // FormatDuration of the source's container duration
    std::string Target;    // the profile's ShortName
    std::string State;     // "Wait", "42%", "n/a", "Finish", "Error", "Stopped", "Not started"
    TRowStatus Status = TRowStatus::rsWait;
    std::string Message;   // the converter's message for a failed task
    std::string Speed;     // media time per converting time while it runs, e.g. "2.4x" (TRunClock)
    int64_t DurationUs = -1;
    const TToBeConvertedFile* Job = nullptr;  // marked converted when the task finishes
    bool Started = false;
    std::chrono::steady_clock::time_point StartedAt, EndedAt;
    int64_t StartedElapsedMs = 0;  // the run's converting time when this job started
    int JobIndex = -1;          // its place in the job list
    std::string LogFile;        // "" without a log
};

// Why a job was not taken into the run: refused (the source, its profile or its output name), or
// its output exists already (SkipExisting).
enum class TSkipKind { skRefused, skOutputExists };

struct TSkippedJob {
    std::string FileName;
    std::string Reason;
    TSkipKind Kind = TSkipKind::skRefused;
    std::string OutputFile;  // skOutputExists: the existing output
    int JobIndex = -1;          // its place in the job list
    std::string LogFile{};      // "" without a log
};

// What became of every job of a run; each job is counted once.
struct TRunCounts {
    int Finished = 0;    // converted, the output under its final name
    int Failed = 0;      // ended with an error (no output)
    int Stopped = 0;     // stopped part-way
    int Skipped = 0;     // not taken into the run (Skipped())
    int NotStarted = 0;  // still waiting when the run ended or was stopped
    int Total() const { return Finished + Failed + Stopped + Skipped + NotStarted; }
};

class TConversionRun {
public:
    // Creation: hands the library folder to the converter, then adds every job in list order.
    TConversionRun(IRunConverter& Converter, TCustomAVProbe& Probe, const TToBeConvertedFileList& Jobs,
                   const TRunSettings& Settings);
    ~TConversionRun();
    TConversionRun(const TConversionRun&) = delete;
    TConversionRun& operator=(const TConversionRun&) = delete;

    // Starts the tasks once (later calls do nothing); ThreadCount tasks at once, 0 the number the
    // settings chose (Concurrency()).
    void Start(int ThreadCount = 0);
    void Pause();
    void Resume();
    // Stops every task and waits (serving main-thread hand-overs, so their ends are delivered).
    // Running tasks end as Stopped (their outputs kept), waiting ones as Not started.
    void Stop();
    bool Stopping() const { return FStopping; }
    bool Paused() const { return FPaused; }
    bool Started() const { return FStarted; }
    // Every task has ended (the converter reported index -1).
    bool Finished() const { return FFinished; }

    // Event effects; owner thread only.
    void Progress(int AIndex, int ACurrentDuration, int ATotalOutputDuration);
    void Terminate(int AIndex, bool AFinished, const std::string& AMessage = "", bool AException = false);

    const std::vector<TRunRow>& Rows() const { return FRows; }
    const std::vector<TSkippedJob>& Skipped() const { return FSkipped; }
    // Jobs per outcome; rows still waiting or running count as not started until they end.
    TRunCounts Counts() const;
    // Per accepted job, in task order: current progress and total, milliseconds.
    const std::vector<int>& CurrentProgress() const { return FCurrent; }
    const std::vector<int>& Totals() const { return FTotals; }
    int64_t OverallTotal() const { return FOverallTotal; }
    int Position() const { return FPosition; }
    int Maximum() const { return FSettings.BarMaximum; }
    const TRunSettings& Settings() const { return FSettings; }
    // Conversions at once and codec threads each, resolved from the settings when the run was made.
    const TConcurrency& Concurrency() const { return FConcurrency; }

    // Milliseconds of source converted so far (the bar's sum) and the run's converting time.
    int64_t DoneMs() const { return FDoneMs; }
    int64_t ElapsedMs() const;
    // Estimated milliseconds left (-1 while unknown, 0 once finished) and the line under the bar.
    int64_t RemainingMs() const;
    std::string TimeText() const;

    // Called on the owner thread after a row or the overall position changed, and once at the end.
    std::function<void(int Row)> OnRowChanged;
    std::function<void()> OnPositionChanged;
    std::function<void()> OnFinished;
    // Every event of the converter's event sink, on the owner thread (event streams, previews).
    std::function<void(const TConversionEvent& Event)> OnEvent;

private:
    struct TExamined;
    // On a probe thread: what the job needs of its source (the probe's part of adding it).
    static void Examine(const TToBeConvertedFile& Job, TCustomAVProbe& Probe, TExamined& Result);
    // Owner thread, in list order: the task, its output name and its row (JobIndex: its place in
    // the list, as two jobs may share a source).
    void AddJob(int JobIndex, const TToBeConvertedFile& Job, TExamined& Examined);
    // Examines the sources on probe threads and adds the jobs in list order as their sources are known.
    void AddJobs(const TToBeConvertedFileList& Jobs);
    void Refuse(int JobIndex, const std::string& FileName, const std::string& Reason) {
        FSkipped.push_back({FileName, Reason, TSkipKind::skRefused, {}, JobIndex});
    }
    // Ends a row's claim: the output under its final name (Keep) or removed.
    void SettleOutput(size_t Row, bool Keep);
    // A stopped row's cut-short output: kept under its incomplete name or removed (the settings).
    void SettleStopped(size_t Row);
    void UpdatePosition();
    void StartNextWaiting();
    void MarkStarted(TRunRow& Row);
    // The logs of every row and skipped job, once they are all known.
    void OpenLogs(const TToBeConvertedFileList& Jobs);
    void LogEvent(const TConversionEvent& Event);
    void LogOutcome(int AIndex);

    IRunConverter& FConverter;
    TCustomAVProbe& FProbe;
    TRunSettings FSettings;
    std::vector<TRunRow> FRows;
    std::vector<std::unique_ptr<TOutputNameClaim>> FClaims;  // per row
    std::vector<TSkippedJob> FSkipped;
    TAvoidSet FAvoid;  // the run's sources and the outputs it named: no output takes one of them
    std::vector<int> FCurrent;
    std::vector<int> FTotals;
    int64_t FOverallTotal = 0;
    int FPosition = 0;
    bool FStarted = false;
    bool FPaused = false;
    bool FFinished = false;
    TConcurrency FConcurrency;
    TRunStopwatch FStopwatch;
    int64_t FDoneMs = 0;  // the sum of FCurrent
    size_t FNextWaiting = 0;  // no row before it waits to start
    bool FStopping = false;
    TRunLogs FLogs;
};

}  // namespace tessera
