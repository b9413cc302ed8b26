#pragma once
// A queue of demuxed packets between the player's reader thread and one decoder.
//
// Put and Get may run on different threads: the list and counters are guarded by Mutex, Get waits on
// Cond. ByteSize and AbortRequest are also read without the lock (the reader's limits, the decoders'
// idle loops). A node is a packet that the queue owns, or a flush marker (the decoder drops its state).
#include <atomic>
#include <cstdint>

#include "LibraryObjects.h"
#include "MediaHeaders.h"

namespace tessera {

struct TPacketNode {
    TPacketPtr Packet;  // none for a flush marker
    bool Flush = false;
    TPacketNode* Next = nullptr;
};

class TPacketQueue {
public:
    TPacketQueue() = default;
    ~TPacketQueue() { End(); }
    TPacketQueue(const TPacketQueue&) = delete;
    TPacketQueue& operator=(const TPacketQueue&) = delete;

    // Creates the mutex and condition and empties the queue (AbortRequest := 0).
    void Init();
    // Takes the packet's contents (the packet is left blank); 0, or -1 when no memory.
    int Put(AVPacket* Packet);
    int PutFlush();
    // 1: a node was taken (Packet receives it, IsFlush tells a marker); 0: empty and not Block;
    // -1: aborted.
    int Get(AVPacket* Packet, bool Block, bool& IsFlush);
    // Frees every node; keeps AbortRequest.
    void Flush();
    // Marks the queue aborted and wakes a waiting Get.
    void Abort();
    // Flush, then destroy mutex and condition (safe when never initialised).
    void End();

    bool Initialised() const { return Mutex != nullptr; }

    TPacketNode* FirstPacket = nullptr;
    TPacketNode* LastPacket = nullptr;
    std::atomic<int32_t> PacketCount{0};
    std::atomic<int32_t> ByteSize{0};  // packet data sizes plus one node size each
    std::atomic<int32_t> AbortRequest{0};
    SDL_mutex* Mutex = nullptr;
    SDL_cond* Cond = nullptr;

private:
    int Append(TPacketNode* Node);
    void FreeNodes();
};

}  // namespace tessera
