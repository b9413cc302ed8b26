#pragma once
// Frame hook modules: external shared objects exporting "Configure", "Process" and "Release"
// (FrameHookApi.h). A task keeps its hooks in a TFrameHookList; module files are loaded once per
// process and stay loaded until it ends. Hooks of two tasks must not be added at the same time from
// two threads without the caller serialising (the loaded-module list itself is locked).
#include <string>
#include <vector>

#include "FrameHookApi.h"

namespace tessera {

struct TFrameHookEntry {
    TFrameHookEntry* Next = nullptr;
    TFrameHookConfigure Configure = nullptr;
    TFrameHookProcess Process = nullptr;
    TFrameHookRelease Release = nullptr;
    void* Context = nullptr;  // the hook's own state, set by Configure
};

// The hooks of one task, in the order they were added. Owns its entries.
struct TFrameHookList {
    TFrameHookList() = default;
    ~TFrameHookList();
    TFrameHookList(const TFrameHookList&) = delete;
    TFrameHookList& operator=(const TFrameHookList&) = delete;

    TFrameHookEntry* First = nullptr;
    bool Empty() const { return First == nullptr; }
    int Count() const;
};

// Args[0] is the module file, the rest its arguments. A file name without a folder is looked for in
// the "hooks" folder next to the executable, then with the system's default search.
// Returns 0, or -2 (no arguments, missing entry point), -1 (cannot load), -12 (no memory),
// -22 (Configure refused); each failure logs its reason at error level.
int AddFrameHook(TFrameHookList& List, const std::vector<std::string>& Args);
// Calls every hook's Process in list order.
void ProcessFrameHooks(TFrameHookList& List, TFramePicture* Picture, int PixelFormat, int Width, int Height,
                       int64_t Pts);
// Calls every hook's Release (when present) and frees the entries; the list becomes empty.
void ReleaseFrameHooks(TFrameHookList& List);

}  // namespace tessera
