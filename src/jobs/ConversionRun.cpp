#include "ConversionRun.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "FFmpegProfile.h"
#include "MOXRSStore.h"
#include "MOXUtils.h"
#include "Options.h"
#include "ztShellUtils.h"
#include "ztUtils.h"

namespace fs = std::filesystem;

namespace tessera {

namespace {

// The same file: the same canonical path, or the same device and inode (hard and symbolic links).
bool SameFile(const std::string& A, const std::string& B) {
    std::error_code ec;
    if (fs::equivalent(A, B, ec) && !ec) return true;
    std::error_code ea, eb;
    fs::path ca = fs::weakly_canonical(A, ea), cb = fs::weakly_canonical(B, eb);
    return !ea && !eb && ca == cb;
}

bool IsTaken(const std::string& Name, const std::vector<std::string>& Taken) {
    return std::any_of(Taken.begin(), Taken.end(), [&](const std::string& t) { return SameFile(Name, t); });
}

}  // namespace

std::string TConversionRun::OutputFileName(const std::string& OutputPath, const std::string& Source,
                                           const std::string& FileExt, bool Overwrite,
                                           const std::vector<std::string>& Taken) {
    std::string folder = OutputPath;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::string name = folder + fs::path(Source).stem().string() + FileExt;
    if (!Overwrite && TFileUtils::FileExists(name)) name = TFileUtils::UniqueFileName(name);
    // Never write over the file being read, nor over another output of this run, even with Overwrite.
    if (SameFile(name, Source) || IsTaken(name, Taken)) {
        name = TFileUtils::UniqueFileName(name);
        if (SameFile(name, Source) || IsTaken(name, Taken)) return "";
    }
    return name;
}

TConversionRun::TConversionRun(IRunConverter& Converter, TCustomAVProbe& Probe, const TToBeConvertedFileList& Jobs,
                               const TRunSettings& Settings)
    : FConverter(Converter), FProbe(Probe), FSettings(Settings) {
    FConverter.LoadAVLib(FSettings.LibraryFolder);  // its result is not checked: the probe reports
    FConcurrency = ChooseConcurrency(FSettings.Cores, Jobs.Count(), FSettings.SimultaneousConversions,
                                     FSettings.CodecThreadsPerConversion);
    FConverter.SetCodecThreads(FConcurrency.CodecThreads);  // before the tasks are made
    FConverter.SetEvents(
        [this](int AIndex, int ACurrent, int ATotal) { Progress(AIndex, ACurrent, ATotal); },
        [this](int AIndex, bool AFinished, bool, const std::string& AMessage) { Terminate(AIndex, AFinished, AMessage); });
    for (int i = 0; i < Jobs.Count(); ++i) AddJob(*Jobs.Items(i));
}

TConversionRun::~TConversionRun() {
    FConverter.SetEvents(nullptr, nullptr);
    FConverter.Stop(true);
    if (FSettings.StopSettleMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(FSettings.StopSettleMs));
    FConverter.ClearTasks();
}

void TConversionRun::AddJob(const TToBeConvertedFile& Job) {
    TProfile* profile = Job.Profile();
    if (!FProbe.LoadFile(Job.FileName(), "")) {
        FSkipped.push_back({Job.FileName(), FProbe.LastErrMsg()});
        return;
    }
    TInputOptions in;
    TMOXUtils::FillInputOptions(FProbe, in);
    if (profile->IsAudioOnly()) in.ExtOptions = "vn=1";
    int index = FConverter.AddInput(FProbe.GetFileName(), in);
    if (index < 0) {
        FSkipped.push_back({Job.FileName(), FConverter.LastErrMsg()});
        FProbe.CloseFile();
        return;
    }
    TOutputOptions out;
    TFFmpegProfile(*profile, FProbe).FillOutputOptions(out);

    std::vector<std::string> taken;
    for (const auto& r : FRows) taken.push_back(r.OutputFile);
    std::string output = OutputFileName(FSettings.OutputPath, FProbe.GetFileName(), out.FileExt,
                                        TOptions::IsOverwrite(FSettings.DestFileExistAction), taken);
    if (output.empty()) {
        FConverter.RemoveTask(index);
        FSkipped.push_back({Job.FileName(), "No free output file name"});
        FProbe.CloseFile();
        return;
    }
    if (!FConverter.AddOutput(index, output, out)) {
        FSkipped.push_back({Job.FileName(), FConverter.LastErrMsg()});
        FConverter.RemoveTask(index);
        FProbe.CloseFile();
        return;
    }

    TFileStreamInfo info;
    FProbe.GetFileStreamInfo(info);
    TRunRow row;
    row.SourceFile = Job.FileName();
    row.OutputFile = output;
    row.Name = fs::path(FProbe.GetFileName()).filename().string();
    row.Duration = TMOXUtils::FormatDuration(info.Duration);
    row.Target = profile->ShortName();
    row.State = TMOXRSStore::ConvertResult_Wait();
    row.DurationUs = info.Duration;
    FRows.push_back(row);
    const int total = int(info.Duration / 1000);
    FCurrent.push_back(0);
    FTotals.push_back(total);
    FOverallTotal += total;
    FProbe.CloseFile();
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
    FConverter.Stop(true);
    FPaused = false;
}

void TConversionRun::Progress(int AIndex, int ACurrentDuration, int ATotalOutputDuration) {
    if (AIndex < 0 || AIndex >= int(FRows.size())) return;
    TRunRow& row = FRows[size_t(AIndex)];
    if (!row.Started) MarkStarted(row);
    const int current = ATotalOutputDuration < ACurrentDuration ? 0 : ACurrentDuration;
    if (ATotalOutputDuration <= 0)
        row.State = "n/a";
    else
        row.State = std::to_string(int64_t(current) * 100 / ATotalOutputDuration) + "%";
    FCurrent[size_t(AIndex)] = current;
    row.Speed = TRunClock::SpeedText(current, ElapsedMs() - row.StartedElapsedMs);
    if (OnRowChanged) OnRowChanged(AIndex);
    UpdatePosition();
}

void TConversionRun::Terminate(int AIndex, bool AFinished, const std::string& AMessage) {
    if (AIndex >= 0 && AIndex < int(FRows.size())) {
        TRunRow& row = FRows[size_t(AIndex)];
        if (!row.Started) MarkStarted(row);
        row.EndedAt = std::chrono::steady_clock::now();
        // A finished job keeps its average speed; a failed one has none worth showing.
        row.Speed = AFinished ? TRunClock::SpeedText(FTotals[size_t(AIndex)], ElapsedMs() - row.StartedElapsedMs) : "";
        if (AFinished) {
            row.State = TMOXRSStore::ConvertResult_Finish();
            row.Status = TRowStatus::rsFinished;
            FCurrent[size_t(AIndex)] = FTotals[size_t(AIndex)];
        } else {
            row.State = TMOXRSStore::ConvertResult_Error();
            row.Status = TRowStatus::rsError;
            row.Message = AMessage;
        }
        if (OnRowChanged) OnRowChanged(AIndex);
        if (AFinished) UpdatePosition();
        StartNextWaiting();
        return;
    }
    if (AIndex >= 0) return;  // not a row
    FFinished = true;
    FStopwatch.Stop(std::chrono::steady_clock::now());
    if (OnFinished) OnFinished();
    if (FSettings.OpenOutputFolder) TShellUtils::OpenInFolder(FSettings.OutputPath);
    if (FSettings.ShutDown) TOSUtils::ExitWindows(1);
}

void TConversionRun::StartNextWaiting() {
    // The converter starts the next waiting task when one ends; its clock starts now.
    for (auto& r : FRows)
        if (!r.Started) {
            MarkStarted(r);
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
    int64_t sum = 0;
    for (int c : FCurrent) sum += c;
    FDoneMs = sum;
    const int max = FSettings.BarMaximum;
    if (sum < FOverallTotal)
        FPosition = int(std::min<int64_t>(sum * max / FOverallTotal, max));
    else
        FPosition = max;
    if (OnPositionChanged) OnPositionChanged();
}

}  // namespace tessera
