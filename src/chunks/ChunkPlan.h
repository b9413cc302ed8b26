#pragma once
// Where one source is cut for chunked encoding: its video key frames, read from the demuxer's packet
// flags (nothing is decoded), and a plan of N chunks of near equal length that each start on one.
//
// Times are microseconds from the source's start (the container's start time is taken off), the
// scale of the engine's input start time, so a chunk's StartUS is the start option of its task.
// ReadKeyFrames never throws: it reports failure with an empty result and the reason in Error.
// The libraries (avutil, avcodec, avformat) must be bound. Any thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tessera {

struct TKeyFrames {
    std::vector<int64_t> TimesUS;  // key frame presentation times in ascending order, the first at or near 0
    int64_t DurationUS = 0;        // the container's duration (0 when it does not say)
    int FrameCount = 0;            // video packets read
    bool HasAudio = false;         // the source has an audio stream
};

// The key frames of the first video stream of FileName; false with Error when the file cannot be
// read or has no video stream.
bool ReadKeyFrames(const std::filesystem::path& FileName, TKeyFrames& KeyFrames, std::string& Error);

struct TChunk {
    int Index = 0;         // 0-based
    int64_t StartUS = 0;   // the key frame the chunk starts on (0 for the first chunk)
    int64_t EndUS = -1;    // the next chunk's first key frame; -1: to the end of the source
    int64_t LengthUS(int64_t DurationUS) const { return (EndUS < 0 ? DurationUS : EndUS) - StartUS; }
};

// Wanted chunks of near equal length, each cut at the key frame nearest its ideal start (the first
// starts at 0, the source's start). Fewer when
// the source has too few key frames (Note then says how many it allows); one chunk (the whole
// source) for Wanted <= 1.
std::vector<TChunk> PlanChunks(const TKeyFrames& KeyFrames, int Wanted, std::string* Note = nullptr);

}  // namespace tessera
