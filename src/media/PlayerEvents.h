#pragma once
// The player's own SDL event types: registered once per process, each carrying the playback state it
// belongs to in data1 (events of a closed state are dropped).
#include <cstdint>

namespace tessera {

enum : int {
    AllocEventOffset = 0,    // video thread: make the picture overlay
    RefreshEventOffset = 1,  // refresh timer: show the next picture
    QuitEventOffset = 2,     // reader on failure, the component's stop: close playback
    RedrawEventOffset = 3,   // aspect ratio changed: video open, then display
    ResizeEventOffset = 4,   // the surface's owner resized it (code = width, data2 = height)
    PlayerEventCount = 5,
};

// The SDL event type of the first of them (SDL must be initialised).
uint32_t PlayerEventBase();

}  // namespace tessera
