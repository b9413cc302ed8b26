#include "PacketQueue.h"

#include <new>

#include "EntryPoints.h"

namespace tessera {

void TPacketQueue::Init() {
    End();
    AbortRequest = 0;
    Mutex = ff::SDL_CreateMutex();
    Cond = ff::SDL_CreateCond();
}

int TPacketQueue::Append(TPacketNode* Node) {
    const int size = (Node->Packet ? Node->Packet->size : 0) + int(sizeof(TPacketNode));
    ff::SDL_LockMutex(Mutex);
    if (LastPacket)
        LastPacket->Next = Node;
    else
        FirstPacket = Node;
    LastPacket = Node;
    ++PacketCount;
    ByteSize += size;
    ff::SDL_CondSignal(Cond);
    ff::SDL_UnlockMutex(Mutex);
    return 0;
}

int TPacketQueue::Put(AVPacket* Packet) {
    auto* node = new (std::nothrow) TPacketNode;
    if (!node) return -1;
    node->Packet = MakePacket();
    if (!node->Packet) {
        delete node;
        return -1;
    }
    ff::av_packet_move_ref(node->Packet.get(), Packet);
    return Append(node);
}

int TPacketQueue::PutFlush() {
    auto* node = new (std::nothrow) TPacketNode;
    if (!node) return -1;
    node->Flush = true;
    return Append(node);
}

int TPacketQueue::Get(AVPacket* Packet, bool Block, bool& IsFlush) {
    int result;
    ff::SDL_LockMutex(Mutex);
    for (;;) {
        if (AbortRequest) {
            result = -1;
            break;
        }
        if (TPacketNode* node = FirstPacket) {
            FirstPacket = node->Next;
            if (!FirstPacket) LastPacket = nullptr;
            --PacketCount;
            ByteSize -= (node->Packet ? node->Packet->size : 0) + int(sizeof(TPacketNode));
            IsFlush = node->Flush;
            if (node->Packet) ff::av_packet_move_ref(Packet, node->Packet.get());
            delete node;
            result = 1;
            break;
        }
        if (!Block) {
            result = 0;
            break;
        }
        ff::SDL_CondWait(Cond, Mutex);
    }
    ff::SDL_UnlockMutex(Mutex);
    return result;
}

void TPacketQueue::FreeNodes() {
    for (TPacketNode* node = FirstPacket; node;) {
        TPacketNode* next = node->Next;
        delete node;
        node = next;
    }
    FirstPacket = LastPacket = nullptr;
    PacketCount = 0;
    ByteSize = 0;
}

void TPacketQueue::Flush() {
    ff::SDL_LockMutex(Mutex);
    FreeNodes();
    ff::SDL_UnlockMutex(Mutex);
}

void TPacketQueue::Abort() {
    ff::SDL_LockMutex(Mutex);
    AbortRequest = 1;
    ff::SDL_CondSignal(Cond);
    ff::SDL_UnlockMutex(Mutex);
}

void TPacketQueue::End() {
    if (!Mutex) return;
    Flush();
    ff::SDL_DestroyMutex(Mutex);
    ff::SDL_DestroyCond(Cond);
    Mutex = nullptr;
    Cond = nullptr;
}

}  // namespace tessera
