#include "ConversionRun.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "ConversionEvents.h"
#include "FFmpegProfile.h"
#include "MOXRSStore.h"
#include "MOXUtils.h"
#include "MainThread.h"
#include "Options.h"
#include "ProbePool.h"
#include "SourceFile.h"
#include "VideoRequirement.h"
#include "ztShellUtils.h"
#include "ztUtils.h"

namespace fs = std::filesystem;

namespace tessera {

TConversionRun::TConversionRun(IRunConverter& Converter, TCustomAVProbe& Probe, const TToBeConvertedFileList& Jobs,
                               const TRunSettings& Settings)
    : FConverter(Converter), FProbe(Probe), FSettings(Settings), FLogs(Settings.LogFolder) {
    FConverter.LoadAVLib(FSettings.LibraryFolder);  // its result is not checked: the probe reports
    FConcurrency = ChooseConcurrency(FSettings.Cores, Jobs.Count(), FSettings.SimultaneousConversions,
                                     FSettings.CodecThreadsPerConversion);
    FConverter.SetCodecThreads(FConcurrency.CodecThreads);  // before the tasks are made
    FConverter.SetEvents(
        [this](int AIndex, int ACurrent, int ATotal) { Progress(AIndex, ACurrent, ATotal); },
        [this](int AIndex, bool AFinished, bool AException, const std::string& AMessage) {
            Terminate(AIndex, AFinished, AMessage, AException);
            LogOutcome(AIndex);
        });
    FConverter.SetEventSink([this](const TConversionEvent& Event) {
        LogEvent(Event);
        if (OnEvent) OnEvent(Event);
    });
    RemoveStaleOutputTemporaries(FSettings.OutputPath);
    // No output may land on any source of the run, not only its own (nor on another job's output).
    for (int i = 0; i < Jobs.Count(); ++i) FAvoid.Add(Jobs.Items(i)->FileName());
    AddJobs(Jobs);
    OpenLogs(Jobs);
}

TConversionRun::~TConversionRun() {
    FConverter.SetEvents(nullptr, nullptr);
    FConverter.SetEventSink(nullptr);
    FConverter.Stop(true);
    if (FSettings.StopSettleMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(FSettings.StopSettleMs));
    FConverter.ClearTasks();
    // Tasks the destruction stopped: a finalised output is kept, a task that never wrote leaves nothing.
    for (size_t i = 0; i < FRows.size(); ++i) {
        if (!FClaims[i] || !FClaims[i]->Held()) continue;
        if (FRows[i].Status == TRowStatus::rsRunning && FClaims[i]->TemporarySize() > 0)
            SettleStopped(i);
        else
            SettleOutput(i, false);
    }
    for (size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].Status == TRowStatus::rsRunning || FRows[i].Status == TRowStatus::rsWait)
            FLogs.Line(int(i), "Cancelled: the run was closed before this file ended");
    FLogs.Prune();
}

TRunCounts TConversionRun::Counts() const {
    TRunCounts c;
    for (const auto& r : FRows) switch (r.Status) {
            case TRowStatus::rsFinished: ++c.Finished; break;
            case TRowStatus::rsError: ++c.Failed; break;
            case TRowStatus::rsStopped: ++c.Stopped; break;
            case TRowStatus::rsWait:
            case TRowStatus::rsRunning:
            case TRowStatus::rsNotStarted: ++c.NotStarted; break;
        }
    c.Skipped = int(FSkipped.size());
    return c;
}

struct TConversionRun::TExamined {
    std::string Refusal;   // the job is skipped for this reason
    std::string FileName;  // as the probe names the source
    TInputOptions Input;
    TOutputOptions Output;
    TFileStreamInfo Info;
    std::exception_ptr Failure;  // the probe raised (its libraries are not loaded)
};

void TConversionRun::Examine(const TToBeConvertedFile& Job, TCustomAVProbe& Probe, TExamined& Result) {
    const TProfile& profile = *Job.Profile();
    if (Result.Refusal = RefusedSourceReason(Job.FileName()); !Result.Refusal.empty()) return;
    if (!Probe.LoadFile(Job.FileName(), "")) {
        Result.Refusal = Probe.LastErrMsg();
        return;
    }
    if (Result.Refusal = MissingVideoReason(profile, Probe); Result.Refusal.empty()) {
        TMOXUtils::FillInputOptions(Probe, Result.Input);
        if (profile.IsAudioOnly()) Result.Input.ExtOptions = "vn=1";
        TFFmpegProfile(profile, Probe).FillOutputOptions(Result.Output);
        Probe.GetFileStreamInfo(Result.Info);
        Result.FileName = Probe.GetFileName();
    }
    Probe.CloseFile();
}

void TConversionRun::AddJobs(const TToBeConvertedFileList& Jobs) {
    const int count = Jobs.Count();
    std::mutex lock;
    std::condition_variable arrived;
    std::map<int, std::unique_ptr<TExamined>> examined;  // guarded by lock
    // Probing is most of a job's set-up and needs nothing of the others: it runs on every core, while
    // the tasks, names and rows are made here one after another in list order. The libraries are the
    // process's, loaded by the run's own probe.
    TProbePool pool(
        0, 0, [] { return std::unique_ptr<TCustomAVProbe>(std::make_unique<TAVProbe>()); },
        [&](uint64_t Ticket, const std::string&, TCustomAVProbe* Probe, const std::string& ProbeError) {
            auto result = std::make_unique<TExamined>();
            try {
                if (!Probe) throw std::runtime_error(ProbeError);
                Examine(*Jobs.Items(int(Ticket)), *Probe, *result);
            } catch (...) {
                result->Failure = std::current_exception();
                if (Probe) Probe->CloseFile();
            }
            {
                std::lock_guard<std::mutex> guard(lock);
                examined.emplace(int(Ticket), std::move(result));
            }
            arrived.notify_all();
            WakeMainThread();
        });
    // A window of files ahead of the one being added keeps the threads busy and few results waiting.
    const int ahead = 8 * pool.Threads() + 16;
    int submitted = 0;
    auto told = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        for (; submitted < count && submitted < i + ahead; ++submitted)
            pool.Submit(uint64_t(submitted), Jobs.Items(submitted)->FileName());
        auto known = [&] {
            std::lock_guard<std::mutex> guard(lock);
            return examined.count(i) > 0;
        };
        // A probe thread's log line may be handed to this thread meanwhile.
        if (IsMainThread()) {
            WaitServingMainThread(known);
        } else {
            std::unique_lock<std::mutex> guard(lock);
            arrived.wait(guard, [&] { return examined.count(i) > 0; });
        }
        std::unique_ptr<TExamined> result;
        {
            std::lock_guard<std::mutex> guard(lock);
            auto at = examined.find(i);
            result = std::move(at->second);
            examined.erase(at);
        }
        if (result->Failure) std::rethrow_exception(result->Failure);
        AddJob(i, *Jobs.Items(i), *result);
        const auto now = std::chrono::steady_clock::now();
        if (FSettings.OnSetUpProgress && now - told >= std::chrono::milliseconds(FSettings.SetUpProgressEveryMs)) {
            told = now;
            FSettings.OnSetUpProgress(i + 1, count);
        }
    }
}

void TConversionRun::AddJob(int JobIndex, const TToBeConvertedFile& Job, TExamined& Examined) {
    TProfile* profile = Job.Profile();
    if (!Examined.Refusal.empty()) {
        Refuse(JobIndex, Job.FileName(), Examined.Refusal);
        return;
    }
    const std::string& source = Examined.FileName;
    TOutputOptions& out = Examined.Output;
    int index = FConverter.AddInput(source, Examined.Input);
    if (index < 0) {
        Refuse(JobIndex, Job.FileName(), FConverter.LastErrMsg());
        return;
    }
    if (std::string why = RefusedOutputReason(out.FileExt, out.FileFormat); !why.empty()) {
        FConverter.RemoveTask(index);
        Refuse(JobIndex, Job.FileName(), why);
        return;
    }

    if (FSettings.SkipExisting) {
        // Outputs are only ever complete under their final name: one that is there is done.
        const fs::path done = fs::path(FSettings.OutputPath) / (fs::path(source).stem().string() + out.FileExt);
        std::error_code ec;
        if (fs::is_regular_file(done, ec) && fs::file_size(done, ec) > 0 && !ec && !SameFile(done, Job.FileName())) {
            FSkipped.push_back({Job.FileName(), "already converted: " + done.string(), TSkipKind::skOutputExists,
                                done.string(), JobIndex});
            FConverter.RemoveTask(index);
            return;
        }
    }
    auto claim = std::make_unique<TOutputNameClaim>();
    std::string error;
    if (!ClaimOutputName(FSettings.OutputPath, source, out.FileExt,
                         TOptions::IsOverwrite(FSettings.DestFileExistAction), FAvoid, *claim, error)) {
        FConverter.RemoveTask(index);
        Refuse(JobIndex, Job.FileName(), error);
        return;
    }
    if (!FConverter.AddOutput(index, claim->TemporaryName().string(), out)) {
        Refuse(JobIndex, Job.FileName(), FConverter.LastErrMsg());
        FConverter.RemoveTask(index);
        return;
    }

    const TFileStreamInfo& info = Examined.Info;
    TRunRow row;
    row.Job = &Job;
    row.JobIndex = JobIndex;
    row.SourceFile = Job.FileName();
    row.OutputFile = claim->FinalName().string();
    FAvoid.Add(row.OutputFile);
    row.TemporaryFile = claim->TemporaryName().string();
    row.Name = fs::path(source).filename().string();
    row.Duration = TMOXUtils::FormatDuration(info.Duration);
    row.Target = profile->ShortName();
    row.State = TMOXRSStore::ConvertResult_Wait();
    row.DurationUs = info.Duration;
    FRows.push_back(row);
    FClaims.push_back(std::move(claim));
    const int total = int(info.Duration / 1000);
    FCurrent.push_back(0);
    FTotals.push_back(total);
    FOverallTotal += total;
}

void TConversionRun::Start(int ThreadCount) {
    if (FStarted) return;
    FStarted = true;
    if (ThreadCount <= 0) ThreadCount = FConcurrency.Simultaneous;
    FStopwatch.Start(std::chrono::steady_clock::now());
    for (int i = 0; i < int(FRows.size()) && i < ThreadCount; ++i) MarkStarted(FRows[size_t(i)]);
    FConverter.StartConvert(ThreadCount);
}

void TConversionRun::Pause() {
    if (FPaused) return;
    FConverter.Pause();
    FPaused = true;
    FStopwatch.Pause(std::chrono::steady_clock::now());
}

void TConversionRun::Resume() {
    if (!FPaused) return;
    FConverter.Resume();
    FPaused = false;
    FStopwatch.Resume(std::chrono::steady_clock::now());
}

void TConversionRun::Stop() {
    FStopping = true;
    FConverter.Stop(true);
    FPaused = false;
}

void TConversionRun::Progress(int AIndex, int ACurrentDuration, int ATotalOutputDuration) {
    if (AIndex < 0 || AIndex >= int(FRows.size())) return;
    TRunRow& row = FRows[size_t(AIndex)];
    if (!row.Started) MarkStarted(row);
    // Never back: a row, the bar and the time left only grow.
    const int current =
        std::max(FCurrent[size_t(AIndex)], ATotalOutputDuration < ACurrentDuration ? 0 : ACurrentDuration);
    if (ATotalOutputDuration <= 0)
        row.State = "n/a";
    else
        row.State = std::to_string(int64_t(current) * 100 / ATotalOutputDuration) + "%";
    FDoneMs += current - FCurrent[size_t(AIndex)];
    FCurrent[size_t(AIndex)] = current;
    row.Speed = TRunClock::SpeedText(current, ElapsedMs() - row.StartedElapsedMs);
    if (OnRowChanged) OnRowChanged(AIndex);
    UpdatePosition();
}

void TConversionRun::Terminate(int AIndex, bool AFinished, const std::string& AMessage, bool AException) {
    if (AIndex >= 0 && AIndex < int(FRows.size())) {
        TRunRow& row = FRows[size_t(AIndex)];
        const auto i = size_t(AIndex);
        // Ended by our stop without a failure: finalised if it wrote anything, else it never ran.
        const bool stopped = !AFinished && !AException && FStopping;
        const bool wrote = FClaims[i] && FClaims[i]->TemporarySize() > 0;
        if (stopped && !wrote) {
            row.State = TMOXRSStore::ConvertResult_NotStarted();
            row.Status = TRowStatus::rsNotStarted;
            SettleOutput(i, false);
            if (OnRowChanged) OnRowChanged(AIndex);
            return;
        }
        if (!row.Started) MarkStarted(row);
        row.EndedAt = std::chrono::steady_clock::now();
        // A finished job keeps its average speed; a failed one has none worth showing.
        row.Speed = AFinished ? TRunClock::SpeedText(FTotals[i], ElapsedMs() - row.StartedElapsedMs) : "";
        if (AFinished) {
            SettleOutput(i, true);
        } else if (stopped) {
            SettleStopped(i);
        } else {
            row.Status = TRowStatus::rsError;
            row.Message = AMessage;
            SettleOutput(i, false);
        }
        if (row.Status == TRowStatus::rsError) {
            row.State = TMOXRSStore::ConvertResult_Error();
        } else if (AFinished) {
            row.State = TMOXRSStore::ConvertResult_Finish();
            row.Status = TRowStatus::rsFinished;
            if (row.Job) row.Job->MarkConverted();
            FDoneMs += FTotals[i] - FCurrent[i];
            FCurrent[i] = FTotals[i];
        } else {
            row.State = TMOXRSStore::ConvertResult_Stopped();
            row.Status = TRowStatus::rsStopped;
        }
        if (OnRowChanged) OnRowChanged(AIndex);
        if (row.Status == TRowStatus::rsFinished) UpdatePosition();
        if (!FStopping) StartNextWaiting();
        return;
    }
    if (AIndex >= 0) return;  // not a row
    FFinished = true;
    FStopwatch.Stop(std::chrono::steady_clock::now());
    if (OnFinished) OnFinished();
    if (FSettings.OpenOutputFolder) TShellUtils::OpenInFolder(FSettings.OutputPath);
    if (FSettings.ShutDown) TOSUtils::ExitWindows(1);
}

void TConversionRun::SettleOutput(size_t Row, bool Keep) {
    TOutputNameClaim* claim = FClaims[Row].get();
    if (!claim || !claim->Held()) return;
    if (!Keep) {
        claim->Release();
        return;
    }
    TRunRow& row = FRows[Row];
    std::error_code gone;
    if (!fs::exists(claim->TemporaryName(), gone) && !gone) {
        // The engine removes an output that received no byte: the source gave nothing the format
        // could store (a DV frame without its sound, a fragment without a whole picture).
        row.Status = TRowStatus::rsError;
        row.Message = "Nothing was written: the source has no frame this format can store";
        claim->Release();
        return;
    }
    std::string error;
    if (claim->Commit(TOptions::IsOverwrite(FSettings.DestFileExistAction), error)) {
        row.OutputFile = claim->FinalName().string();
        return;
    }
    // The output is complete but cannot take its name: say so, and leave nothing half-named.
    row.Status = TRowStatus::rsError;
    row.Message = "Cannot rename the output to " + row.OutputFile + ": " + error;
    claim->Release();
}

void TConversionRun::SettleStopped(size_t Row) {
    TOutputNameClaim* claim = FClaims[Row].get();
    if (!claim || !claim->Held()) return;
    // A cut-short file looks finished to everyone downstream: never under the final name.
    if (!FSettings.KeepIncompleteFiles) {
        claim->Release();
        return;
    }
    std::error_code gone;
    if (!fs::exists(claim->TemporaryName(), gone)) {
        claim->Release();
        return;
    }
    std::string error;
    if (claim->CommitIncomplete(error))
        FRows[Row].IncompleteFile = claim->FinalName().string();
    else
        claim->Release();
}

void TConversionRun::StartNextWaiting() {
    // The converter starts the next waiting task when one ends; its clock starts now. Rows start in
    // order, so the search goes on from the last one found.
    for (; FNextWaiting < FRows.size(); ++FNextWaiting)
        if (!FRows[FNextWaiting].Started) {
            MarkStarted(FRows[FNextWaiting++]);
            return;
        }
}

void TConversionRun::MarkStarted(TRunRow& Row) {
    Row.Started = true;
    Row.StartedAt = std::chrono::steady_clock::now();
    Row.StartedElapsedMs = ElapsedMs();
    Row.Status = TRowStatus::rsRunning;
}

int64_t TConversionRun::ElapsedMs() const { return FStopwatch.ElapsedMs(std::chrono::steady_clock::now()); }

int64_t TConversionRun::RemainingMs() const {
    if (FFinished) return 0;
    return TRunClock::RemainingMs(ElapsedMs(), FDoneMs, FOverallTotal);
}

std::string TConversionRun::TimeText() const { return TRunClock::EstimateText(ElapsedMs(), RemainingMs()); }

void TConversionRun::UpdatePosition() {
    const int64_t sum = FDoneMs;  // kept up to date with every change of FCurrent
    const int max = FSettings.BarMaximum;
    if (sum < FOverallTotal)
        FPosition = int(std::min<int64_t>(sum * max / FOverallTotal, max));
    else
        FPosition = max;
    if (OnPositionChanged) OnPositionChanged();
}

}  // namespace tessera

namespace tessera {

// Rows and skipped jobs keep the job list's order, so walking both beside the list pairs each job
// with its outcome.
void TConversionRun::OpenLogs(const TToBeConvertedFileList& Jobs) {
    if (!FLogs.Enabled()) return;
    FLogs.Prune();
    auto header = [](const std::string& Source, const std::string& Output, const TToBeConvertedFile* Job) {
        std::string text = "Source: " + Source + "\n";
        if (!Output.empty()) text += "Output: " + Output + "\n";
        if (Job && Job->Profile()) text += "Profile: " + Job->Profile()->DisplayName() + "\n";
        return text;
    };
    for (size_t i = 0; i < FRows.size(); ++i) {
        TRunRow& r = FRows[i];
        const TToBeConvertedFile* job = r.JobIndex >= 0 ? Jobs.Items(r.JobIndex) : nullptr;
        r.LogFile = FLogs.Open(int(i), r.SourceFile, header(r.SourceFile, r.OutputFile, job)).string();
    }
    // Skipped jobs are keyed after the rows.
    for (size_t i = 0; i < FSkipped.size(); ++i) {
        TSkippedJob& s = FSkipped[i];
        const int key = int(FRows.size() + i);
        const TToBeConvertedFile* job = s.JobIndex >= 0 ? Jobs.Items(s.JobIndex) : nullptr;
        s.LogFile = FLogs.Open(key, s.FileName, header(s.FileName, "", job)).string();
        FLogs.Line(key, TMOXRSStore::ConvertResult_Skipped() + ": " + s.Reason);
    }
}

void TConversionRun::LogEvent(const TConversionEvent& Event) {
    if (Event.Index < 0 || Event.Index >= int(FRows.size())) return;
    if (Event.Kind == TEventKind::ekLog)
        FLogs.Line(Event.Index, "[" + std::string(LogLevelName(Event.Level)) + "] " + Event.Message);
    else if (Event.Kind == TEventKind::ekError)
        FLogs.Line(Event.Index, "[error] " + Event.Message);
}

void TConversionRun::LogOutcome(int AIndex) {
    if (AIndex < 0) {
        FLogs.Prune();
        return;
    }
    if (AIndex >= int(FRows.size())) return;
    const TRunRow& r = FRows[size_t(AIndex)];
    FLogs.Line(AIndex, r.State + (r.Message.empty() ? "" : ": " + r.Message));
}

}  // namespace tessera
