#pragma once
// The join of a chunked conversion: the encoded video chunks concatenated by stream copy into one
// container, each shifted to where its chunk starts in the source, with the audio (encoded once in
// one piece) muxed in beside them. Nothing is decoded or encoded.
//
// Every chunk must hold one video stream of the same codec and parameters (they come from one
// profile); its first packet must be a key frame. JoinChunks never throws: false with Error naming
// the chunk (or the audio file) that is missing or damaged; a part-written Output is removed then.
// The libraries (avutil, avcodec, avformat) must be bound. Any thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tessera {

struct TJoinPart {
    std::filesystem::path FileName;  // an encoded chunk, its times starting at 0
    int64_t OffsetUS = 0;            // where the chunk starts in the output
};

// How the output is muxed; the defaults are the engine's, so a join muxes as one task does.
struct TJoinMuxing {
    float MaxDelay = 0.7f;  // seconds of interleaving delay (MPEG-TS starts its clock twice this late)
    float Preload = 0.5f;   // seconds (MPEG program streams)
    int PacketSize = -1;    // bytes, above 0 sets it
    int MuxRate = -1;       // bits per second, above 0 sets it
};

// Writes Output in FormatName (guessed from Output's extension when empty) from Parts in order and
// the audio streams of Audio (none when Audio is empty). The container and stream metadata of the
// first part are kept.
bool JoinChunks(const std::vector<TJoinPart>& Parts, const std::filesystem::path& Audio,
                const std::filesystem::path& Output, const std::string& FormatName, const TJoinMuxing& Muxing,
                std::string& Error);

}  // namespace tessera
