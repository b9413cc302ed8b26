#pragma once
// Chunks of one source encoded by several processes (on one machine or several over a shared
// folder) and joined by another: the chunk area of an output, <output folder>/.tessera-chunks/<output
// file name>/, holds the plan (plan.txt), the encoded chunks (chunk-K-of-N.<ext>) and the audio
// (audio.<ext>).
//
// Every process that encodes a chunk of a source makes the same plan from the source's key frames
// and writes it once (a temporary renamed into place; a plan there already must be the same). Each
// chunk and the audio is claimed like an output (TOutputNameClaim): written under a hidden
// temporary name and renamed when complete, so a present chunk is a whole one, and a re-run or a
// second process never encodes it again. Chunk 1's process also encodes the audio. The join
// assembles an output whose chunks are all present and removes its area; run again, it finds
// nothing left to do.
//
// Failures are results with a reason in the texts. The functions load the media libraries from
// LibraryFolder (the program's LibAV folder when empty). Threads: one call at a time per process.
#include <filesystem>
#include <string>
#include <vector>

#include "ChunkJoin.h"
#include "ChunkPlan.h"
#include "Profile.h"

namespace tessera {

struct TChunkAreaPlan {
    std::string Source;      // the source's absolute path: two sources never share an area
    std::string OutputName;  // the output file name, in the area's parent's parent
    std::string Format;      // the output's container
    std::string PieceExt;    // ".mp4": the chunks' and the audio's container
    bool Audio = false;      // an audio file belongs to the plan
    TJoinMuxing Muxing;
    int64_t OriginUS = 0;  // the source's first key frame (JoinParts)
    std::vector<TChunk> Chunks;
};

// "<folder>/.tessera-chunks"
std::filesystem::path ChunkAreasFolder(const std::filesystem::path& OutputFolder);
// "<folder>/.tessera-chunks/<output file name>"
std::filesystem::path ChunkAreaFor(const std::filesystem::path& Output);
// "chunk-K-of-N<ext>" (K 1-based) and "audio<ext>" in Area.
std::filesystem::path ChunkFile(const std::filesystem::path& Area, const TChunkAreaPlan& Plan, int Index);
std::filesystem::path AudioFile(const std::filesystem::path& Area, const TChunkAreaPlan& Plan);

bool ReadChunkPlan(const std::filesystem::path& Area, TChunkAreaPlan& Plan, std::string& Error);
// Writes Plan unless the area has one; then that one must have the same chunks (else false).
bool WriteChunkPlan(const std::filesystem::path& Area, const TChunkAreaPlan& Plan, std::string& Error);

enum class TChunkOutcome {
    coEncoded,  // this call encoded it
    coPresent,  // it was there already, or another process is encoding it now
    coNone,     // the source has fewer chunks than K (too few key frames)
    coFailed,
};

// Encodes chunk K (1-based) of N of Source with Profile into the chunk area of its output in
// OutputFolder (<source stem><profile extension>); with K = 1 also the audio. Message says what was
// done or why not.
TChunkOutcome EncodeChunk(const std::filesystem::path& Source, const TProfile& Profile,
                          const std::filesystem::path& OutputFolder, int K, int N, int CodecThreads,
                          const std::string& LibraryFolder, std::string& Message);

// Joins the output of Area into <its output folder>/<plan's output name>: false with Error naming
// the missing or damaged chunk (the area is kept then), or when the output exists already and
// Replace is off.
bool JoinChunkArea(const std::filesystem::path& Area, const std::string& LibraryFolder, bool Replace,
                   std::string& Error);

// How many chunks a conversion of Source with Profile is cut into when Wanted chunks are asked for
// (below 2 means none: Why says why, when there is a reason worth telling). Wanted -1 is automatic:
// sources of more than kAutoChunkMinimumUS with an encoder that uses the cores poorly on its own
// (VP9, AV1, Theora) get one chunk per two of Cores (2 to 16), each at least 30 seconds long.
int ChunkCountFor(const std::filesystem::path& Source, const TProfile& Profile, int Wanted, int Cores,
                  const std::string& LibraryFolder, std::string& Why);
inline constexpr int64_t kAutoChunkMinimumUS = 180 * 1000000LL;

}  // namespace tessera
