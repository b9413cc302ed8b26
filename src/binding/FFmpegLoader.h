#pragma once
// The process-wide loader of the media libraries: finds each library in the library folder (else
// the system's default search), binds its entry points, checks its version and reports the first
// failure as a message text.
#include <array>
#include <mutex>
#include <string>

#include "LibraryKinds.h"

namespace tessera {

struct TLibraryItem {
    TLibraryKind Kind;
    const char* Name;     // base name: "avcodec" gives "libavcodec.so.<Version>"
    int Version;          // soname version, -1 for none
    int HeaderMajor;      // major version the headers describe, -1 when not checked
};

struct TLibraryStatus {
    TLibraryKind Kind{};
    std::string FileName;  // override of the composed file name (may hold a folder); empty = composed
    void* Handle = nullptr;
    bool Loaded = false;
};

class TFFmpegLoader {
public:
    TFFmpegLoader();
    ~TFFmpegLoader();
    TFFmpegLoader(const TFFmpegLoader&) = delete;
    TFFmpegLoader& operator=(const TFFmpegLoader&) = delete;

    void SetLibraryPath(const std::string& Path);
    std::string GetLibraryPath() const;
    std::string GetLastErrMsg() const;
    std::string GetLibraryFileName(TLibraryKind Kind) const;
    void SetLibraryFileName(TLibraryKind Kind, const std::string& FileName);

    bool LoadLibrary(TLibraryKind Kind);
    bool Load(TLibraryKinds Kinds);
    bool IsLoaded(TLibraryKind Kind) const;
    // The file a loaded library came from (after the search); empty when it is not loaded.
    std::string GetLoadedFileName(TLibraryKind Kind) const;
    // The loaded library's own version number (major << 16 | minor << 8 | micro); -1 when not loaded
    // or without one.
    int GetLoadedVersion(TLibraryKind Kind) const;
    bool AllLoaded(TLibraryKinds Kinds) const;
    // A library that a client is using (see TLibraryUse) keeps its entry points: its unload waits
    // for the last use to end, unless a load wants the library again before that.
    void UnloadLibrary(TLibraryKind Kind);
    void Unload(TLibraryKinds Kinds);

    // Counted uses of libraries by running clients; TLibraryUse calls them.
    void AddUse(TLibraryKinds Kinds);
    void RemoveUse(TLibraryKinds Kinds);
    int UseCount(TLibraryKind Kind) const;
    bool UnloadWaiting(TLibraryKind Kind) const;

    // When true, each successful load of avutil installs the log bridge.
    bool HookLog = true;

    static const TLibraryItem& Item(TLibraryKind Kind);
    // Kinds in the order their dependencies require (a library after the ones it needs).
    static const std::array<TLibraryKind, LibraryKindCount>& LoadOrder();

private:
    bool Bind(TLibraryKind Kind);
    bool CheckVersion(TLibraryKind Kind);

    void DoUnloadLibrary(TLibraryKind Kind);

    mutable std::recursive_mutex Mutex;
    std::string LastErrMsg;
    std::string LibraryPath;
    std::array<TLibraryStatus, LibraryKindCount> Status;
    std::array<int, LibraryKindCount> Uses{};
    TLibraryKinds Waiting;  // unloads asked for while the library was in use
};

// Marks libraries as in use by a client for its lifetime (a task with its files and codecs, an open
// probe file, a playback): an unload asked for meanwhile, for example by another client whose own
// load failed, takes effect when the last use ends, so no entry point is cleared under a client.
class TLibraryUse {
public:
    explicit TLibraryUse(TLibraryKinds Kinds);
    ~TLibraryUse();
    TLibraryUse(const TLibraryUse&) = delete;
    TLibraryUse& operator=(const TLibraryUse&) = delete;

private:
    TLibraryKinds Kinds_;
};

// The single loader instance.
TFFmpegLoader& FFLoader();

}  // namespace tessera
