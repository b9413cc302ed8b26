#include "ChunkedConversion.h"

#include <algorithm>
#include <mutex>
#include <sstream>

#include "ChunkJoin.h"
#include "EntryPoints.h"
#include "FFmpegLoader.h"
#include "FFmpegVCL.h"
#include "MainThread.h"

namespace tessera {

namespace {
constexpr int64_t kSeekMarginUS = 1000000;  // more than any reordering delay
}  // namespace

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
    if (Whole.VideoCodec == "copy" || Whole.DisableVideo) {
        if (Why) *Why = "The video is not encoded, so it is not chunked";
        return false;
    }
    return true;
}

namespace {
const AVOutputFormat* FindFormat(const std::string& Name) {
    return Name.empty() ? nullptr : ff::av_guess_format(Name.c_str(), nullptr, nullptr);
}

// The codec an encoder name (or the container's default when empty) writes.
AVCodecID CodecOf(const std::string& Encoder, AVCodecID Default) {
    if (Encoder.empty()) return Default;
    const AVCodec* c = ff::avcodec_find_encoder_by_name(Encoder.c_str());
    return c ? c->id : AV_CODEC_ID_NONE;
}

// The one task's picture timing: its automatic choice follows the container (variable rate where
// the container stores each picture's time, constant elsewhere); the chunks name it outright.
int VideoSync(const TOutputOptions& Whole, const std::string& Format) {
    if (Whole.VideoSyncMethod >= 0) return Whole.VideoSyncMethod;
    const AVOutputFormat* f = FindFormat(Format);
    return f && (f->flags & AVFMT_VARIABLE_FPS) ? 2 : 1;
}
}  // namespace

std::string OutputFormat(const TOutputOptions& Whole, const std::filesystem::path& Output) {
    if (!Whole.FileFormat.empty()) return Whole.FileFormat;
    const AVOutputFormat* f = ff::av_guess_format(nullptr, Output.filename().c_str(), nullptr);
    return f ? f->name : "";
}

std::string PieceFormat(const TOutputOptions& Whole, const std::string& Format) {
    const AVOutputFormat* mp4 = FindFormat("mp4");
    const AVOutputFormat* out = FindFormat(Format);
    if (!mp4 || !out) return Format;
    const AVCodecID video = CodecOf(Whole.VideoCodec, out->video_codec);
    const AVCodecID audio = CodecOf(Whole.AudioCodec, out->audio_codec);
    const bool fits = video != AV_CODEC_ID_NONE && ff::avformat_query_codec(mp4, video, FF_COMPLIANCE_NORMAL) == 1 &&
                      (Whole.DisableAudio || audio == AV_CODEC_ID_NONE ||
                       ff::avformat_query_codec(mp4, audio, FF_COMPLIANCE_NORMAL) == 1);
    return fits ? "mp4" : Format;
}

void ChunkTaskOptions(const TInputOptions& WholeIn, const TOutputOptions& Whole, const std::string& Format,
                      const TChunk& Chunk, TInputOptions& In, TOutputOptions& Out) {
    In = WholeIn;
    Out = Whole;
    Out.FileFormat = PieceFormat(Whole, Format);
    Out.VideoSyncMethod = VideoSync(Whole, Format);
    // The input is sought a little before the chunk's key frame and the pictures before it are
    // dropped (the output's start): a container without an index (MPEG-TS) seeks by decoding times
    // and would land past the key frame, leaving nothing decodable before the next one.
    In.StartTime = -1;
    In.StartTimeUS = -1;
    if (Chunk.StartUS > 0) {
        const int64_t seek = std::max<int64_t>(0, Chunk.StartUS - kSeekMarginUS);
        if (seek > 0) In.StartTimeUS = seek;
        Out.StartTime = -1;
        Out.StartTimeUS = Chunk.StartUS - seek;
    }
    if (Chunk.EndUS >= 0) {
        Out.RecordingTime = -1;
        Out.RecordingTimeUS = Chunk.EndUS - Chunk.StartUS;
    }
    Out.DisableAudio = true;
    Out.DisableSubtitle = true;
}

void AudioTaskOptions(const TInputOptions& WholeIn, const TOutputOptions& Whole, const std::string& Format,
                      TInputOptions& In, TOutputOptions& Out) {
    In = WholeIn;
    Out = Whole;
    Out.FileFormat = PieceFormat(Whole, Format);
    Out.DisableVideo = true;
    Out.DisableSubtitle = true;
}

TJoinMuxing JoinMuxing(const TOutputOptions& Whole) {
    TJoinMuxing m;
    if (Whole.MuxDelay > 0) m.MaxDelay = Whole.MuxDelay;
    if (Whole.MuxPreload > 0) m.Preload = Whole.MuxPreload;
    m.PacketSize = Whole.PacketSize;
    m.MuxRate = Whole.MuxRate;
    return m;
}

std::vector<TJoinPart> JoinParts(const std::vector<TChunk>& Chunks, int64_t OriginUS,
                                 const std::vector<std::filesystem::path>& Files) {
    std::vector<TJoinPart> parts;
    for (size_t i = 0; i < Chunks.size() && i < Files.size(); ++i)
        parts.push_back({Files[i], i == 0 ? 0 : Chunks[i].StartUS - OriginUS});
    return parts;
}

bool ConvertInChunks(const TChunkJob& Job, TChunkReport& Report, std::string& Error) {
    Report = {};
    if (!CanChunk(Job.Whole, &Error)) return false;
    TKeyFrames keys;
    if (!ReadKeyFrames(Job.Source, keys, Error)) return false;
    Report.Chunks = PlanChunks(keys, Job.Chunks, &Report.Note);
    const std::string format = OutputFormat(Job.Whole, Job.Output);
    if (format.empty()) {
        Error = Job.Output.string() + ": no container format for this name";
        return false;
    }
    const std::string extension = "." + PieceFormat(Job.Whole, format);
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
        ChunkTaskOptions(Job.WholeIn, Job.Whole, format, chunk, in, out);
        files.push_back(Job.WorkFolder / ("chunk-" + std::to_string(chunk.Index + 1) + extension));
        if (!add(in, out, files.back())) return false;
    }
    const std::filesystem::path audioFile = audio ? Job.WorkFolder / ("audio" + extension) : std::filesystem::path();
    if (audio) {
        TInputOptions in;
        TOutputOptions out;
        AudioTaskOptions(Job.WholeIn, Job.Whole, format, in, out);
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
    const bool joined = JoinChunks(JoinParts(Report.Chunks, keys.TimesUS.front(), files), audioFile, Job.Output, format, JoinMuxing(Job.Whole), Error);
    removeWork();
    return joined;
}

}  // namespace tessera
