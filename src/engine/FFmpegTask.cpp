// A conversion task (engine plus threading) and the component operations that work on its engine:
// AddInput, AddOutput and the preview flags.
#include "FFmpegTask.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>
#include <thread>

#include "CodecLock.h"
#include "FFmpegEngineUtils.h"
#include "FFmpegLoader.h"
#include "FFmpegVCL.h"
#include "MainThread.h"

namespace tessera {
namespace {

// Takes Lock; on the main thread keeps serving hand-overs meanwhile (a worker that holds the lock
// may be waiting for the main thread).
std::unique_lock<std::mutex> LockServing(std::mutex& Lock) {
    std::unique_lock lock(Lock, std::defer_lock);
    if (!IsMainThread()) {
        lock.lock();
        return lock;
    }
    while (!lock.try_lock()) {
        ProcessMainThreadCalls();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return lock;
}

// A colour value 0x00BBGGRR; the platform has no system colours, so one of those (top byte set)
// becomes black.
int ColorToRGB(int32_t Color) { return (Color & 0xFF000000) ? 0 : Color; }

}  // namespace

TFFmpeg::~TFFmpeg() {
    Shutdown();
    TaskReleaseAll();
}

void TFFmpeg::Reset() {
    TaskReleaseAll();
    Steps.clear();
    Parked = false;
    ResetOptions();
    if (FFLoader().AllLoaded(EngineLibraries)) MakeOptionContexts();
}

void TFFmpeg::ResetOptions() {
    TCustomFFmpeg::ResetOptions();
    HookRanges.clear();
    CurrentRange = 0;
    HookAction = haContinue;
    CustomHookWired = false;
    BeforeHookWired = false;
    HookFrameCounter = 0;
    PreviewFlags = 0;
    LastPreviewTime = 0;
    if (HookState) HookState->Reset();
}

void TFFmpeg::TaskTranscode() {
    Finished = false;
    // Out of descriptors or processes passes when another task ends: this one waits for that and
    // tries again; alone, it gives up after a minute.
    const auto since = std::chrono::steady_clock::now();
    for (;;) {
        const uint64_t ends = TaskBodyEnds();
        bool opened;
        if (const int fault = StartFault ? StartFault() : 0) {
            LastOpenError = AVERROR(fault);
            LastErrMsg = engine::Format("Could not open the files: %s", std::strerror(fault));
            opened = false;
        } else {
            opened = ReopenFiles();
        }
        if (opened) break;
        if (Stopped) return;  // stopped while opening: an ordinary stop, not a failure
        const int e = LastOpenError;
        const bool shortage = e == AVERROR(EMFILE) || e == AVERROR(ENFILE) || e == AVERROR(EAGAIN) || e == AVERROR(ENOMEM);
        const bool others = RunningTaskBodies() > 1;
        if (!shortage || (!others && std::chrono::steady_clock::now() - since >= std::chrono::seconds(60)))
            throw FFmpegException(LastErrMsg);
        Log(AV_LOG_WARNING, LastErrMsg + "; waiting for another conversion to end\n");
        WaitForTaskBodyEnd(ends, std::chrono::seconds(1), [this] { return Stopped.load(); });
        CheckPause();
        if (Stopped) return;
    }
    TranscodeLoop();
}

void TFFmpeg::TaskCloseAll() {
    CloseCodecs();
    TaskReleaseAll();
}

void TFFmpeg::TaskReleaseAll() {
    if (!FFLoader().AllLoaded(EngineLibraries)) return;
    ReleaseAll();
    UsingFrameHooks = false;
    if (HookState) HookState->Reset();
    if (Parked) RemoveEmptyParkedOutputs();
}

int64_t TFFmpeg::LocalDateTimeToUnix(double Value) {
    // The day number read as if it were UTC gives the local wall-clock fields; mktime then applies
    // the time zone with the daylight saving of that date.
    const double wall = std::round((Value - 25569.0) * 86400.0);
    const time_t asUtc = static_cast<time_t>(wall);
    std::tm fields{};
    gmtime_r(&asUtc, &fields);
    fields.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&fields));
}

void TFFmpeg::ApplyInputRecord(const TInputOptions& Options) {
    InputOptions = Options;
    ApplyExtOptions(Options.ExtOptions, epGeneral);
    if (!Options.FileFormat.empty()) SetForcedInputFormat(Options.FileFormat);
    if (Options.StartTime > 0) StartTime = int64_t(Options.StartTime) * 1000;
    if (Options.StartTimeUS > 0) StartTime = Options.StartTimeUS;
    if (Options.ProgramID >= 0) OptProgramID = Options.ProgramID;
}

void TFFmpeg::ApplyOutputRecord(const TOutputOptions& O) {
    OutputOptions = O;
    if (O.Target >= 1 && O.Target <= 3) {
        static const char* const targets[] = {"", "vcd", "svcd", "dvd"};
        const char* norm = O.NormType == 1 ? "pal-" : O.NormType == 2 ? "ntsc-" : "";
        ApplyTarget(std::string(norm) + targets[O.Target], O.DefaultNorm == 1 ? "pal" : "ntsc");
    }
    ApplyExtOptions(O.ExtOptions, epGeneral);

    auto option = [this](const char* Name, const std::string& Value) {
        if (!Value.empty()) ParseOption(Name, Value);
    };
    auto number = [this](const char* Name, int64_t Value) {
        if (Value >= 0) ParseOption(Name, std::to_string(Value));
    };
    auto generic = [this](const char* Name, int64_t Value) {
        if (Value > 0) SetIntOption(Name, Value);
    };

    if (!O.FileFormat.empty()) SetForcedOutputFormat(O.FileFormat);
    generic("packetsize", O.PacketSize);
    generic("muxrate", O.MuxRate);
    if (O.MuxDelay > 0) MuxMaxDelay = O.MuxDelay;
    if (O.MuxPreload > 0) MuxPreload = O.MuxPreload;

    option("acodec", O.AudioCodec);
    option("apre", O.AudioPreset);
    AudioDisable = O.DisableAudio;
    if (O.AudioVolume >= 0) AudioVolume = O.AudioVolume;
    if (O.AudioChannels > 0) AudioChannels = O.AudioChannels;
    if (O.AudioSampleRate > 0) AudioSampleRate = O.AudioSampleRate;
    generic("ab", O.AudioBitrate);
    generic("abt", O.AudioBitrateTolerance);
    AudioLanguage = O.AudioLanguage;
    AudioSyncMethod = O.AudioSyncMethod;
    option("atag", O.AudioTag);

    option("vcodec", O.VideoCodec);
    option("vpre", O.VideoPreset);
    VideoDisable = O.DisableVideo;
    option("r", O.FrameRate);
    option("s", O.FrameSize);
    option("aspect", O.FrameAspectRatio);
    number("croptop", O.CropTop);
    number("cropbottom", O.CropBottom);
    number("cropleft", O.CropLeft);
    number("cropright", O.CropRight);
    number("padtop", O.PadTop);
    number("padbottom", O.PadBottom);
    number("padleft", O.PadLeft);
    number("padright", O.PadRight);
    ParseOption("padcolor", std::to_string(ColorToRGB(O.PadColor)));
    // The library's group-of-pictures option is "g".
    generic("g", O.GOPSize);
    generic("vb", O.VideoBitrate);
    generic("maxrate", O.VideoMaxRate);
    generic("minrate", O.VideoMinRate);
    generic("bt", O.VideoBitrateTolerance);
    generic("bufsize", O.VideoBufSize);
    VideoSyncMethod = O.VideoSyncMethod;
    option("vtag", O.VideoTag);
    option("vfilters", O.VideoFilters);

    option("scodec", O.SubtitleCodec);
    option("spre", O.SubtitlePreset);
    SubtitleDisable = O.DisableSubtitle;
    SubtitleLanguage = O.SubtitleLanguage;

    CopyTS = O.CopyTimestamp;
    if (O.StartTime > 0) StartTime = int64_t(O.StartTime) * 1000;
    if (O.StartTimeUS > 0) StartTime = O.StartTimeUS;
    if (O.RecordingTime > 0) {
        RecordingTime = int64_t(O.RecordingTime) * 1000;
        ExpectedOutputDuration = O.RecordingTime;
    }
    if (O.RecordingTimeUS > 0) {
        RecordingTime = O.RecordingTimeUS;
        ExpectedOutputDuration = static_cast<int>(O.RecordingTimeUS / 1000);
    }

    const TStreamInfo& M = O.Metadata;
    if (M.Year > 0) AddMetadata("year", std::to_string(M.Year));
    if (M.Track > 0) AddMetadata("track", std::to_string(M.Track));
    const std::pair<const char*, const std::string*> texts[] = {
        {"title", &M.Title},     {"author", &M.Author}, {"copyright", &M.Copyright},
        {"comment", &M.Comment}, {"album", &M.Album},   {"genre", &M.Genre}};
    for (const auto& [key, value] : texts)
        if (!value->empty()) AddMetadata(key, *value);
    if (M.Timestamp == 0)
        RecTimestamp = static_cast<int64_t>(std::time(nullptr));
    else if (M.Timestamp > 0)
        RecTimestamp = LocalDateTimeToUnix(M.Timestamp);

    ApplyExtOptions(O.ExtOptions, epPresets);

    if (O.CustomHook) {
        CustomHookWired = true;
    } else if (O.BeforeHook) {
        BeforeHookWired = true;
    } else {
        HookRanges = ParseHookRanges(O.HookRanges);
        CurrentRange = 0;
    }
}

void TFFmpeg::SetPreviewFlags(bool Preview, bool PreviewBitmap) {
    auto lock = LockServing(PreviewLock());
    const uint8_t old = PreviewFlags;
    PreviewFlags = uint8_t((Preview ? pfPreview : 0) | (PreviewBitmap ? pfPreviewBitmap : 0));
    if ((old & pfPreview) && !Preview && HookState) HookState->FreePreviewer();
}

// ---- Component operations on the engine ------------------------------------------------------

std::shared_ptr<TFFmpeg> TCustomFFmpegVCL::Task(int Index) const {
    return std::dynamic_pointer_cast<TFFmpeg>(Tasks.Get(Index));
}

std::shared_ptr<TFFmpeg> TCustomFFmpegVCL::MakeTask() {
    auto task = std::make_shared<TFFmpeg>();
    TFFmpeg* t = task.get();
    t->Reset();
    t->Verbose = 1;
    t->ThreadCount = FCodecThreads;
    t->SetPreviewFlags(FPreview, FPreviewBitmap);
    HookStateOf(*t).PreviewBitmap = [this, t](const TBitmap24& Bitmap, int FrameNumber, int64_t Pts) {
        DoPreviewBitmap(t->Index, Bitmap, FrameNumber, Pts);
    };
    return task;
}

void TCustomFFmpegVCL::WireProgress(TFFmpeg& Task) {
    TFFmpeg* t = &Task;
    t->OnProgress = [this, t](int FrameNumber, int FPS, int CurrentDuration, float Quality, float BitRate,
                              int64_t CurrentSize, int TotalOutputDuration) {
        DoProgress(*t, FrameNumber, FPS, CurrentDuration, Quality, BitRate, CurrentSize, TotalOutputDuration);
    };
}

int TCustomFFmpegVCL::AddInput(const std::string& FileName, const TInputOptions* Options) {
    try {
        std::shared_ptr<TFFmpeg> task = MakeTask();
        if (!task->SetUpInput(FileName, Options)) {
            SetError(task->LastErrMsg);
            return -1;
        }
        WireProgress(*task);
        if (FParkWaitingTasks) task->ParkFiles();
        return AddTask(task);
    } catch (const std::exception& e) {
        SetError(e.what());
        return -1;
    }
}

int TCustomFFmpegVCL::AddCommandLine(const std::vector<std::string>& Args) {
    try {
        std::shared_ptr<TFFmpeg> task = MakeTask();
        task->SetUpCommandLine(Args);
        WireProgress(*task);
        if (FParkWaitingTasks) task->ParkFiles();
        return AddTask(task);
    } catch (const std::exception& e) {
        SetError(e.what());
        return -1;
    }
}

bool TCustomFFmpegVCL::AddOutput(int TaskIndex, const std::string& FileName, const TOutputOptions* Options) {
    std::shared_ptr<TFFmpeg> task = Task(TaskIndex);
    if (!task) {
        SetError("Task index out of range: " + std::to_string(TaskIndex));
        return false;
    }
    TFFmpeg* t = task.get();
    // A waiting task's inputs and earlier outputs are opened again for the checks of this output.
    if (!t->ReopenFiles()) {
        SetError(t->LastErrMsg);
        return false;
    }
    bool added = false;
    try {
        added = t->SetUpOutput(FileName, Options);
        if (!added) SetError(t->LastErrMsg);
    } catch (const std::exception& e) {
        SetError(e.what());
    }
    if (Options) {
        TFrameHookState& hooks = HookStateOf(*t);
        if (t->CustomHookWired)
            hooks.CustomHook = [this, t](TBitmap24& Bitmap, int FrameNumber, int64_t Pts, bool& Update,
                                         bool& StopHook) {
                DoCustomHook(t->Index, Bitmap, FrameNumber, Pts, Update, StopHook);
            };
        else if (t->BeforeHookWired)
            hooks.BeforeHook = [this, t](int64_t Pts, THookAction& Action) { DoBeforeHook(t->Index, Pts, Action); };
    }
    if (FParkWaitingTasks) t->ParkFiles();
    return added;
}

void TCustomFFmpegVCL::SetPreview(bool Value) {
    FPreview = Value;
    for (auto& task : Tasks.Snapshot())
        if (auto* t = dynamic_cast<TFFmpeg*>(task.get())) t->SetPreviewFlags(FPreview, FPreviewBitmap);
}

void TCustomFFmpegVCL::SetPreviewBitmap(bool Value) {
    FPreviewBitmap = Value;
    for (auto& task : Tasks.Snapshot())
        if (auto* t = dynamic_cast<TFFmpeg*>(task.get())) t->SetPreviewFlags(FPreview, FPreviewBitmap);
}

}  // namespace tessera
