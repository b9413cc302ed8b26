#pragma once
// One source converted in chunks: its video cut at key frames (ChunkPlan), each chunk encoded as a
// task of its own (the conversion's options, the input started at the chunk's key frame and stopped
// before the next chunk's first frame, video only), the audio encoded once in one piece, and the
// pieces joined by stream copy (ChunkJoin). The result has the frames, times and duration of the
// same conversion done in one task.
//
// The task options are plain functions so that other runners (worker processes, other machines)
// build the same tasks; ConvertInChunks runs them all in this process through the converter
// component. Threads: ConvertInChunks waits on the calling thread, serving CallInMainThread
// hand-overs; it needs the engine's libraries loaded. Failures come back as false with Error.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ChunkJoin.h"
#include "ChunkPlan.h"
#include "FFmpegRecords.h"

namespace tessera {

// Whether a conversion with these options may be chunked; false with the reason in Why (two-pass
// encoding needs the statistics of the whole source in one encoder; a copied video stream has
// nothing to encode).
bool CanChunk(const TOutputOptions& Whole, std::string* Why = nullptr);

// Whole with the container named: its FileFormat, else the format the output's name stands for
// (empty when neither says).
std::string OutputFormat(const TOutputOptions& Whole, const std::filesystem::path& Output);

// The container of the chunk and audio files for a conversion into Format: MP4 where it takes the
// codecs (it keeps the encoders' own times, negative ones and decoding times included, so the
// join's muxer shifts them as the one task's muxer does), else Format itself. The libraries must be
// loaded (codec names are looked up).
std::string PieceFormat(const TOutputOptions& Whole, const std::string& Format);

// The task of one chunk: the whole conversion's options with the input started at the chunk's key
// frame, the output stopped before the next chunk's first frame, no audio and no subtitles, in
// PieceFormat, with the picture timing (video sync) the one task would have in Format. Bit rates
// stay as they are: a rate shared out by duration is the same rate for every chunk.
// WholeIn is the one task's input (its format, its extra options).
void ChunkTaskOptions(const TInputOptions& WholeIn, const TOutputOptions& Whole, const std::string& Format,
                      const TChunk& Chunk, TInputOptions& In, TOutputOptions& Out);

// The audio task: the whole conversion's options without video and subtitles, in PieceFormat.
void AudioTaskOptions(const TInputOptions& WholeIn, const TOutputOptions& Whole, const std::string& Format,
                      TInputOptions& In, TOutputOptions& Out);

// The join's muxer settings: the whole conversion's.
TJoinMuxing JoinMuxing(const TOutputOptions& Whole);

// The join's parts for chunk files named in Files (one per chunk of Chunks, in order).
// The one task's output starts with the source's first picture (OriginUS, the first key frame's
// time): chunk K goes where its key frame is from there.
std::vector<TJoinPart> JoinParts(const std::vector<TChunk>& Chunks, int64_t OriginUS,
                                 const std::vector<std::filesystem::path>& Files);

struct TChunkJob {
    std::filesystem::path Source;
    TInputOptions WholeIn;              // the input options of the conversion in one task
    TOutputOptions Whole;               // the options of the conversion in one task
    std::filesystem::path Output;       // written when everything succeeded
    std::filesystem::path WorkFolder;   // chunk files go here (it must exist); they are removed at the end
    int Chunks = 4;                     // wanted; fewer when the source has too few key frames
    int Parallel = 1;                   // tasks at once
    int CodecThreads = 1;               // of each task
};

// What a chunked conversion did.
struct TChunkReport {
    std::vector<TChunk> Chunks;
    std::string Note;  // why there are fewer chunks than wanted, or none
};

bool ConvertInChunks(const TChunkJob& Job, TChunkReport& Report, std::string& Error);

}  // namespace tessera
