#include "ChunkArea.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "AppInfo.h"
#include "ChunkedConversion.h"
#include "FFmpegProfile.h"
#include "FFmpegVCL.h"
#include "MOXUtils.h"
#include "OutputNameClaim.h"
#include "SourceFile.h"
#include "VideoRequirement.h"

namespace tessera {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPlanHeader = "tessera chunk plan 1";

std::string PlanText(const TChunkAreaPlan& Plan) {
    std::ostringstream text;
    text << kPlanHeader << "\nsource " << Plan.Source << "\noutput " << Plan.OutputName << "\nformat " << Plan.Format << "\npieces " << Plan.PieceExt
         << "\naudio " << (Plan.Audio ? 1 : 0) << "\nmuxing " << Plan.Muxing.MaxDelay << " " << Plan.Muxing.Preload << " "
         << Plan.Muxing.PacketSize << " " << Plan.Muxing.MuxRate << "\norigin " << Plan.OriginUS << "\n";
    for (const TChunk& c : Plan.Chunks) text << "chunk " << c.StartUS << " " << c.EndUS << "\n";
    return text.str();
}

bool SameChunks(const TChunkAreaPlan& A, const TChunkAreaPlan& B) {
    if (A.Chunks.size() != B.Chunks.size() || A.Source != B.Source || A.OutputName != B.OutputName || A.PieceExt != B.PieceExt ||
        A.OriginUS != B.OriginUS)
        return false;
    for (size_t i = 0; i < A.Chunks.size(); ++i)
        if (A.Chunks[i].StartUS != B.Chunks[i].StartUS || A.Chunks[i].EndUS != B.Chunks[i].EndUS) return false;
    return true;
}

std::string LibraryFolderOr(const std::string& Folder) {
    return Folder.empty() ? TAppInfo::GetLibAVFolder().string() : Folder;
}

// Runs one task into a claimed piece file: coEncoded, coPresent (there, or another process on it),
// coFailed with Message.
TChunkOutcome EncodePiece(RIRovevIRE& Component, const fs::path& Source, const TInputOptions& In,
                          const TOutputOptions& Out, const fs::path& File, std::string& Message) {
    std::error_code ec;
    if (fs::exists(File, ec)) return TChunkOutcome::coPresent;
    TOutputNameClaim claim;
    switch (claim.Claim(File, Message)) {
        case TOutputNameClaim::TResult::crBusy: return TChunkOutcome::coPresent;
        case TOutputNameClaim::TResult::crFailed: return TChunkOutcome::coFailed;
        case TOutputNameClaim::TResult::crClaimed: break;
    }
    if (fs::exists(File, ec)) return TChunkOutcome::coPresent;  // finished between the look and the claim
    bool finished = false;
    std::string reason;
    Component.OnTerminate = [&](int Index, bool Finished, bool, const std::string& Text) {
        if (Index >= 0) finished = Finished, reason = Text;
    };
    Component.ClearTasks();
    const int task = Component.AddInput(Source.string(), &In);
    if (task < 0 || !Component.AddOutput(task, claim.TemporaryName().string(), &Out)) {
        Message = Component.LastErrMsg();
        return TChunkOutcome::coFailed;
    }
    Component.StartConvert(0);
    Component.ClearTasks();
    if (!finished) {
        Message = reason.empty() ? File.filename().string() + " was not finished" : reason;
        return TChunkOutcome::coFailed;
    }
    return claim.Commit(false, Message) ? TChunkOutcome::coEncoded : TChunkOutcome::coFailed;
}

}  // namespace

fs::path ChunkAreasFolder(const fs::path& OutputFolder) { return OutputFolder / ".tessera-chunks"; }

fs::path ChunkAreaFor(const fs::path& Output) { return ChunkAreasFolder(Output.parent_path()) / Output.filename(); }

fs::path ChunkFile(const fs::path& Area, const TChunkAreaPlan& Plan, int Index) {
    return Area / ("chunk-" + std::to_string(Index + 1) + "-of-" + std::to_string(Plan.Chunks.size()) + Plan.PieceExt);
}

fs::path AudioFile(const fs::path& Area, const TChunkAreaPlan& Plan) { return Area / ("audio" + Plan.PieceExt); }

bool ReadChunkPlan(const fs::path& Area, TChunkAreaPlan& Plan, std::string& Error) {
    Plan = {};
    std::ifstream in(Area / "plan.txt");
    std::string line;
    if (!in || !std::getline(in, line) || line != kPlanHeader) {
        Error = (Area / "plan.txt").string() + (in ? " is damaged" : " is missing");
        return false;
    }
    bool muxing = false;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
        std::istringstream v(value);
        if (key == "source") {
            Plan.Source = value;
        } else if (key == "output") {
            Plan.OutputName = value;
        } else if (key == "format") {
            Plan.Format = value;
        } else if (key == "pieces") {
            Plan.PieceExt = value;
        } else if (key == "audio") {
            Plan.Audio = value == "1";
        } else if (key == "muxing") {
            muxing = bool(v >> Plan.Muxing.MaxDelay >> Plan.Muxing.Preload >> Plan.Muxing.PacketSize >> Plan.Muxing.MuxRate);
        } else if (key == "origin") {
            v >> Plan.OriginUS;
        } else if (key == "chunk") {
            TChunk c;
            c.Index = int(Plan.Chunks.size());
            if (!(v >> c.StartUS >> c.EndUS)) break;
            Plan.Chunks.push_back(c);
        }
    }
    if (Plan.OutputName.empty() || Plan.OutputName.find('/') != std::string::npos || Plan.Format.empty() ||
        Plan.PieceExt.empty() || Plan.PieceExt.find('/') != std::string::npos || !muxing || Plan.Chunks.empty()) {
        Error = (Area / "plan.txt").string() + " is damaged";
        return false;
    }
    return true;
}

bool WriteChunkPlan(const fs::path& Area, const TChunkAreaPlan& Plan, std::string& Error) {
    const fs::path file = Area / "plan.txt";
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        // Written aside and linked into place: the plan appears whole, and only once.
        const fs::path temporary = Area / (".plan." + std::to_string(::getpid()) + ".tmp");
        {
            std::ofstream out(temporary, std::ios::trunc);
            out << PlanText(Plan);
            if (!out.flush()) {
                Error = "cannot write " + temporary.string();
                fs::remove(temporary, ec);
                return false;
            }
        }
        fs::create_hard_link(temporary, file, ec);
        fs::remove(temporary, ec);
    }
    TChunkAreaPlan there;
    if (!ReadChunkPlan(Area, there, Error)) return false;
    if (!SameChunks(there, Plan)) {
        Error = there.Source != Plan.Source
                    ? file.string() + " holds the chunks of another source with the same output name (" + there.Source + ")"
                    : file.string() + " plans other chunks (another chunk count or profile)";
        return false;
    }
    return true;
}

TChunkOutcome EncodeChunk(const fs::path& Source, const TProfile& Profile, const fs::path& OutputFolder, int K, int N,
                          int CodecThreads, const std::string& LibraryFolder, std::string& Message) {
    Message.clear();
    if (std::string refusal = RefusedSourceReason(Source.string()); !refusal.empty()) {
        Message = refusal;
        return TChunkOutcome::coFailed;
    }
    RIRovevIRE component;
    component.SetCodecThreads(CodecThreads);
    if (!component.LoadAVLib(LibraryFolderOr(LibraryFolder))) {
        Message = component.LastErrMsg();
        return TChunkOutcome::coFailed;
    }
    TInputOptions wholeIn;
    TOutputOptions whole;
    {
        auto probe = TFFVCLUtils::CreateProbe(LibraryFolder);
        if (!probe->LoadFile(Source)) {
            Message = probe->LastErrMsg();
            return TChunkOutcome::coFailed;
        }
        if (Message = MissingVideoReason(Profile, *probe); !Message.empty()) return TChunkOutcome::coFailed;
        TMOXUtils::FillInputOptions(*probe, wholeIn);
        TFFmpegProfile(Profile, *probe).FillOutputOptions(whole);
    }
    if (!CanChunk(whole, &Message)) return TChunkOutcome::coFailed;
    const fs::path output = OutputFolder / (Source.stem().string() + whole.FileExt);
    TKeyFrames keys;
    if (!ReadKeyFrames(Source, keys, Message)) return TChunkOutcome::coFailed;
    TChunkAreaPlan plan;
    plan.Source = fs::absolute(Source).lexically_normal().string();
    plan.OutputName = output.filename().string();
    plan.Format = OutputFormat(whole, output);
    plan.PieceExt = "." + PieceFormat(whole, plan.Format);
    plan.Audio = keys.HasAudio && !whole.DisableAudio;
    plan.Muxing = JoinMuxing(whole);
    plan.OriginUS = keys.TimesUS.front();
    std::string note;
    plan.Chunks = PlanChunks(keys, N, &note);

    const fs::path area = ChunkAreaFor(output);
    std::error_code ec;
    fs::create_directories(area, ec);
    if (!WriteChunkPlan(area, plan, Message)) return TChunkOutcome::coFailed;
    if (K < 1 || K > int(plan.Chunks.size())) {
        Message = note.empty() ? "no chunk " + std::to_string(K) : note;
        return TChunkOutcome::coNone;
    }
    TInputOptions in;
    TOutputOptions out;
    ChunkTaskOptions(wholeIn, whole, plan.Format, plan.Chunks[size_t(K - 1)], in, out);
    TChunkOutcome outcome = EncodePiece(component, Source, in, out, ChunkFile(area, plan, K - 1), Message);
    if (outcome != TChunkOutcome::coFailed && K == 1 && plan.Audio) {
        AudioTaskOptions(wholeIn, whole, plan.Format, in, out);
        const TChunkOutcome audio = EncodePiece(component, Source, in, out, AudioFile(area, plan), Message);
        if (audio == TChunkOutcome::coFailed || audio == TChunkOutcome::coEncoded) outcome = audio;
    }
    if (outcome != TChunkOutcome::coFailed && !note.empty()) Message = note;
    return outcome;
}

bool JoinChunkArea(const fs::path& Area, const std::string& LibraryFolder, bool Replace, std::string& Error) {
    TChunkAreaPlan plan;
    if (!ReadChunkPlan(Area, plan, Error)) return false;
    const fs::path output = Area.parent_path().parent_path() / plan.OutputName;
    std::error_code ec;
    const std::string count = std::to_string(plan.Chunks.size());
    std::vector<fs::path> files;
    for (size_t i = 0; i < plan.Chunks.size(); ++i) {
        files.push_back(ChunkFile(Area, plan, int(i)));
        if (!fs::exists(files.back(), ec)) {
            Error = "chunk " + std::to_string(i + 1) + " of " + count + " is missing (" + files.back().string() + ")";
            return false;
        }
    }
    const fs::path audio = plan.Audio ? AudioFile(Area, plan) : fs::path();
    if (plan.Audio && !fs::exists(audio, ec)) {
        Error = "the audio is missing (" + audio.string() + ")";
        return false;
    }
    if (!Replace && fs::exists(output, ec)) {
        Error = output.string() + " exists already; its chunks are kept";
        return false;
    }
    RIRovevIRE component;
    if (!component.LoadAVLib(LibraryFolderOr(LibraryFolder))) {
        Error = component.LastErrMsg();
        return false;
    }
    TOutputNameClaim claim;
    switch (claim.Claim(output, Error)) {
        case TOutputNameClaim::TResult::crBusy: Error = "another process is writing " + output.string(); return false;
        case TOutputNameClaim::TResult::crFailed: return false;
        case TOutputNameClaim::TResult::crClaimed: break;
    }
    if (!JoinChunks(JoinParts(plan.Chunks, plan.OriginUS, files), audio, claim.TemporaryName(), plan.Format, plan.Muxing, Error))
        return false;
    if (!claim.Commit(Replace, Error)) return false;
    fs::remove_all(Area, ec);
    fs::remove(Area.parent_path(), ec);  // the areas' folder goes with its last area
    return true;
}

int ChunkCountFor(const fs::path& Source, const TProfile& Profile, int Wanted, int Cores,
                  const std::string& LibraryFolder, std::string& Why) {
    Why.clear();
    if (Wanted >= 0 && Wanted < 2) return 1;
    if (!RefusedSourceReason(Source.string()).empty()) return 1;  // the run reports it
    TOutputOptions whole;
    {
        auto probe = TFFVCLUtils::CreateProbe(LibraryFolder);
        if (!probe->LoadFile(Source) || !MissingVideoReason(Profile, *probe).empty() || !SourceHasVideo(*probe))
            return 1;  // the run reports what there is to say
        TFFmpegProfile(Profile, *probe).FillOutputOptions(whole);
    }
    if (!CanChunk(whole, &Why)) return 1;
    if (Wanted < 0) {
        const std::string encoder = TFFmpegProfile::VideoEncoder(whole.VideoCodec);
        static const char* const gaining[] = {"libvpx-vp9", "libaom-av1", "libsvtav1", "librav1e", "libtheora"};
        if (std::find(std::begin(gaining), std::end(gaining), encoder) == std::end(gaining)) return 1;
    }
    TKeyFrames keys;
    if (!ReadKeyFrames(Source, keys, Why)) return 1;
    if (Wanted > 0) return Wanted;
    if (keys.DurationUS <= kAutoChunkMinimumUS) return 1;
    const int byCores = std::clamp(Cores / 2, 2, 16);
    return int(std::clamp<int64_t>(keys.DurationUS / (30 * 1000000LL), 1, byCores));
}

}  // namespace tessera
