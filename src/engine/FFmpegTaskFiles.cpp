// The set-up steps of a conversion task and its files while it waits: parked (closed, only the steps
// kept) and opened again when it starts.
#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <system_error>

#include "FFmpegEngineUtils.h"
#include "FFmpegLoader.h"
#include "FFmpegLogger.h"
#include "FFmpegTask.h"

namespace tessera {
namespace {

// A file the libraries open again by the same name and find the same bytes: a local regular file.
// Pipes, devices, FIFOs and network addresses are read once only.
bool Reopenable(const std::string& FileName) {
    std::string path = FileName;
    const size_t colon = path.find(':');
    if (colon != std::string::npos && colon < path.find('/')) {
        const std::string prefix = path.substr(0, colon);
        if (prefix == "file")
            path = path.substr(colon + 1);
        else
            for (const char* protocol : {"http", "https", "rtp", "rtsp", "tcp", "udp", "pipe", "data"})
                if (prefix == protocol) return false;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void TFFmpeg::KeepBaseSettings() {
    if (!Steps.empty()) return;
    BaseThreadCount = ThreadCount;
    BaseVerbose = Verbose;
}

bool TFFmpeg::SetUpInput(const std::string& FileName, const TInputOptions* Options) {
    KeepBaseSettings();
    TSetUpStep step{TSetUpStep::skInput, FileName, {}, {}, {}};
    if (Options) {
        step.Input = *Options;
        if (step.Input->FileName.empty()) step.Input->FileName = FileName;
    }
    if (!TakeInputStep(step)) return false;
    Steps.push_back(std::move(step));
    return true;
}

bool TFFmpeg::SetUpOutput(const std::string& FileName, const TOutputOptions* Options) {
    KeepBaseSettings();
    TSetUpStep step{TSetUpStep::skOutput, FileName, {}, {}, {}};
    if (Options) {
        step.Output = *Options;
        if (step.Output->FileName.empty()) step.Output->FileName = FileName;
    }
    if (!TakeOutputStep(step)) return false;
    Steps.push_back(std::move(step));
    return true;
}

void TFFmpeg::SetUpCommandLine(const std::vector<std::string>& Args) {
    KeepBaseSettings();
    ParseCommandLine(Args);
    Steps.push_back({TSetUpStep::skCommandLine, {}, {}, {}, Args});
}

bool TFFmpeg::TakeInputStep(const TSetUpStep& Step) {
    if (Step.Input)
        ApplyInputRecord(*Step.Input);
    else
        InitInputOptions(InputOptions);
    return OpenInputFile(Step.FileName);
}

bool TFFmpeg::TakeOutputStep(const TSetUpStep& Step) {
    bool join = false;
    if (Step.Output) {
        ApplyOutputRecord(*Step.Output);
        join = Step.Output->Join;
    } else {
        InitOutputOptions(OutputOptions);
    }
    if (OpenOutputFile(Step.FileName, join) < 0) return false;
    if (Step.Output) ApplyExtOptions(Step.Output->ExtOptions, epNewStreams);
    return true;
}

std::vector<std::string> TFFmpeg::InputSignatures() const {
    std::vector<std::string> signatures;
    for (const auto& ic : InputFiles) {
        std::string text;
        for (unsigned i = 0; ic && i < ic->nb_streams; ++i)
            text += engine::Format("%d:%d,", int(ic->streams[i]->codecpar->codec_type),
                                   int(ic->streams[i]->codecpar->codec_id));
        signatures.push_back(std::move(text));
    }
    return signatures;
}

bool TFFmpeg::AllFilesReopenable() const {
    for (const std::string& name : InputFileNames)
        if (!Reopenable(name)) return false;
    for (const auto& file : OutputFiles) {
        // Outputs the muxer opens itself (numbered pictures) hold nothing while the task waits.
        if (file->Ctx && (file->Ctx->oformat->flags & AVFMT_NOFILE)) continue;
        if (!Reopenable(file->FileName)) return false;
    }
    return true;
}

bool TFFmpeg::ParkFiles() {
    if (Parked) return true;
    if (Steps.empty() || Running() || Terminated() || !AllFilesReopenable()) return false;
    ParkedInputCount = InputFileCount();
    ParkedOutputCount = OutputFileCount();
    ParkedSignatures = InputSignatures();
    ParkedOutputNames.clear();
    for (const auto& file : OutputFiles)
        if (file->FileOpened) ParkedOutputNames.push_back(file->FileName);
    // The outputs stay as they are: the run writes them later (and a claimed temporary name must
    // stay claimed).
    ReleaseAll(false);
    UsingFrameHooks = false;
    Parked = true;
    return true;
}

bool TFFmpeg::ReopenFiles() {
    if (!Parked) return true;
    // The option state as the first step found it; the preview flags are the component's current ones.
    TCustomFFmpeg::ResetOptions();
    CustomHookWired = false;
    BeforeHookWired = false;
    if (FFLoader().AllLoaded(EngineLibraries)) MakeOptionContexts();
    ThreadCount = BaseThreadCount;
    Verbose = BaseVerbose;
    Parked = false;
    QuietSetUp = true;
    bool ok = true;
    try {
        TLibraryLogMute mute;  // the libraries' warnings about these files were given at the first open
        for (const TSetUpStep& step : Steps) {
            switch (step.Kind) {
                case TSetUpStep::skInput: ok = TakeInputStep(step); break;
                case TSetUpStep::skOutput: ok = TakeOutputStep(step); break;
                case TSetUpStep::skCommandLine: ParseCommandLine(step.Args); break;
            }
            if (!ok) break;
        }
    } catch (const std::exception& e) {
        LastErrMsg = e.what();
        ok = false;
    }
    QuietSetUp = false;
    if (ok) {
        // Same streams of the same kinds, else the maps and streams made from them would not fit.
        const std::vector<std::string> now = InputSignatures();
        for (size_t i = 0; ok && i < now.size(); ++i)
            if (i >= ParkedSignatures.size() || now[i] != ParkedSignatures[i]) {
                LastErrMsg = engine::Format("%s: the file changed after it was added", InputFileNames[i].c_str());
                ok = false;
            }
    }
    if (!ok) {
        ReleaseAll(false);
        UsingFrameHooks = false;
        Parked = true;
    }
    return ok;
}

void TFFmpeg::RemoveEmptyParkedOutputs() {
    for (const std::string& name : ParkedOutputNames) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(name, ec) && std::filesystem::file_size(name, ec) == 0 && !ec)
            std::filesystem::remove(name, ec);
    }
    ParkedOutputNames.clear();
}

}  // namespace tessera
