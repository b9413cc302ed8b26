#include "ChunkedConversion.h"

#include <algorithm>
#include <mutex>
#include <sstream>

#include "ChunkJoin.h"
#include "FFmpegLoader.h"
#include "FFmpegVCL.h"
#include "MainThread.h"

namespace tessera {

bool CanChunk(const TOutputOptions& Whole, std::string* Why) {
    // Option lines are "name=value" (or "-name value"); a "pass" option asks for two-pass encoding.
    std::istringstream lines(Whole.ExtOptions);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find_first_not_of(" \t-");
        if (at != std::string::npos && line.compare(at, 4, "pass") == 0 &&
            (line.size() == at + 4 || line[at + 4] == '=' || line[at + 4] == ' ')) {
            if (Why) *Why = "Two-pass encoding is not chunked: it needs the whole source in one encoder";
            return false;
        }
    }
    return true;
}

void ChunkTaskOptions(const TOutputOptions& Whole, const TChunk& Chunk, TInputOptions& In, TOutputOptions& Out) {
    InitInputOptions(In);
    Out = Whole;
    if (Chunk.StartUS > 0) In.StartTimeUS = Chunk.StartUS;
    if (Chunk.EndUS >= 0) {
        Out.RecordingTime = -1;
        Out.RecordingTimeUS = Chunk.EndUS - Chunk.StartUS;
    }
    Out.DisableAudio = true;
    Out.DisableSubtitle = true;
}

void AudioTaskOptions(const TOutputOptions& Whole, TInputOptions& In, TOutputOptions& Out) {
    InitInputOptions(In);
    Out = Whole;
    Out.DisableVideo = true;
    Out.DisableSubtitle = true;
}

std::vector<TJoinPart> JoinParts(const std::vector<TChunk>& Chunks, const std::vector<std::filesystem::path>& Files) {
    std::vector<TJoinPart> parts;
    const int64_t origin = Chunks.empty() ? 0 : Chunks.front().StartUS;
    for (size_t i = 0; i < Chunks.size() && i < Files.size(); ++i) parts.push_back({Files[i], Chunks[i].StartUS - origin});
    return parts;
}

bool ConvertInChunks(const TChunkJob& Job, TChunkReport& Report, std::string& Error) {
    Report = {};
    if (!CanChunk(Job.Whole, &Error)) return false;
    TKeyFrames keys;
    if (!ReadKeyFrames(Job.Source, keys, Error)) return false;
    Report.Chunks = PlanChunks(keys, Job.Chunks, &Report.Note);
    const bool audio = keys.HasAudio && !Job.Whole.DisableAudio;

    RIRovevIRE component;
    component.SetCodecThreads(Job.CodecThreads);
    std::mutex lock;
    std::vector<std::string> failures;
    bool ended = false;
    component.OnTerminate = [&](int Index, bool Finished, bool, const std::string& Message) {
        std::lock_guard guard(lock);
        if (Index < 0)
            ended = true;
        else if (!Finished)
            failures.push_back(Message.empty() ? "task " + std::to_string(Index) + " did not finish" : Message);
    };
    std::vector<std::filesystem::path> files;
    auto add = [&](const TInputOptions& In, const TOutputOptions& Out, const std::filesystem::path& File) {
        const int task = component.AddInput(Job.Source.string(), &In);
        if (task < 0 || !component.AddOutput(task, File.string(), &Out)) {
            Error = component.LastErrMsg();
            return false;
        }
        return true;
    };
    for (const TChunk& chunk : Report.Chunks) {
        TInputOptions in;
        TOutputOptions out;
        ChunkTaskOptions(Job.Whole, chunk, in, out);
        files.push_back(Job.WorkFolder / ("chunk-" + std::to_string(chunk.Index + 1) + Job.Extension));
        if (!add(in, out, files.back())) return false;
    }
    const std::filesystem::path audioFile = audio ? Job.WorkFolder / ("audio" + Job.Extension) : std::filesystem::path();
    if (audio) {
        TInputOptions in;
        TOutputOptions out;
        AudioTaskOptions(Job.Whole, in, out);
        if (!add(in, out, audioFile)) return false;
    }
    component.StartConvert(std::max(Job.Parallel, 1));
    WaitServingMainThread(
        [&] {
            std::lock_guard guard(lock);
            return ended;
        },
        std::chrono::hours(24 * 365));
    component.ClearTasks();
    auto removeWork = [&] {
        std::error_code ec;
        for (const auto& f : files) std::filesystem::remove(f, ec);
        if (audio) std::filesystem::remove(audioFile, ec);
    };
    if (!failures.empty()) {
        Error = failures.front();
        removeWork();
        return false;
    }
    const bool joined = JoinChunks(JoinParts(Report.Chunks, files), audioFile, Job.Output, Job.Whole.FileFormat, Error);
    removeWork();
    return joined;
}

}  // namespace tessera
