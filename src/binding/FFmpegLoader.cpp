#include "FFmpegLoader.h"

#include <dlfcn.h>
#include <link.h>

#include <cassert>
#include <stdexcept>

#include "EntryPoints.h"
#include "FFmpegLogger.h"
#include "MyUtils.h"
#include "UnicodeProtocol.h"

namespace tessera {
namespace {

const TLibraryItem Items[LibraryKindCount] = {
    {lkAVCodec, "avcodec", LIBAVCODEC_VERSION_MAJOR, LIBAVCODEC_VERSION_MAJOR},
    {lkAVDevice, "avdevice", LIBAVDEVICE_VERSION_MAJOR, LIBAVDEVICE_VERSION_MAJOR},
    {lkAVFilter, "avfilter", LIBAVFILTER_VERSION_MAJOR, LIBAVFILTER_VERSION_MAJOR},
    {lkAVFormat, "avformat", LIBAVFORMAT_VERSION_MAJOR, LIBAVFORMAT_VERSION_MAJOR},
    {lkAVUtil, "avutil", LIBAVUTIL_VERSION_MAJOR, LIBAVUTIL_VERSION_MAJOR},
    {lkSwScale, "swscale", LIBSWSCALE_VERSION_MAJOR, LIBSWSCALE_VERSION_MAJOR},
    {lkMyUtil, "c", 6, -1},
    {lkSDL, "SDL2-2.0", 0, SDL_MAJOR_VERSION},
    {lkSwResample, "swresample", LIBSWRESAMPLE_VERSION_MAJOR, LIBSWRESAMPLE_VERSION_MAJOR},
    {lkPostProc, "postproc", LIBPOSTPROC_VERSION_MAJOR, LIBPOSTPROC_VERSION_MAJOR},
};

const std::array<TLibraryKind, LibraryKindCount> Order = {
    lkMyUtil, lkAVUtil, lkSwResample, lkSwScale, lkPostProc, lkAVCodec, lkAVFormat, lkAVFilter, lkSDL, lkAVDevice,
};

// The version the bound library reports of itself (major << 16 | minor << 8 | micro), -1 when it
// has no version call.
int BoundVersion(TLibraryKind Kind) {
    switch (Kind) {
        case lkAVCodec: return int(ff::avcodec_version());
        case lkAVDevice: return int(ff::avdevice_version());
        case lkAVFilter: return int(ff::avfilter_version());
        case lkAVFormat: return int(ff::avformat_version());
        case lkAVUtil: return int(ff::avutil_version());
        case lkSwScale: return int(ff::swscale_version());
        case lkSwResample: return int(ff::swresample_version());
        case lkPostProc: return int(ff::postproc_version());
        case lkSDL: {
            SDL_version v{};
            ff::SDL_GetVersion(&v);
            return v.major << 16 | v.minor << 8 | v.patch;
        }
        case lkMyUtil: return -1;
    }
    return -1;
}

int BoundMajor(TLibraryKind Kind) {
    const int version = BoundVersion(Kind);
    return version < 0 ? -1 : version >> 16;
}

// A bound library stays mapped after its handle is closed. The media libraries and the many
// libraries they pull in keep global allocations, atexit and thread-exit handlers; unmapping them
// while the process runs leaves those dangling. Unload still clears the entry points, so a client
// sees the library as not loaded, and a later load binds it again.
void KeepMapped(void* Handle) {
    link_map* map = nullptr;
    if (dlinfo(Handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name) return;
    if (void* again = dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(again);
}

void ClearEntryPoints(TLibraryKind Kind) {
    const auto list = EntryPointsOf(Kind);
    for (int i = 0; i < list.Count; ++i) *list.Items[i].Slot = nullptr;
}

}  // namespace

TFFmpegLoader::TFFmpegLoader() {
    for (int i = 0; i < LibraryKindCount; ++i) Status[i].Kind = TLibraryKind(i);
}

// Libraries still loaded at exit are left to the operating system.
TFFmpegLoader::~TFFmpegLoader() = default;

const TLibraryItem& TFFmpegLoader::Item(TLibraryKind Kind) { return Items[int(Kind)]; }
const std::array<TLibraryKind, LibraryKindCount>& TFFmpegLoader::LoadOrder() { return Order; }

void TFFmpegLoader::SetLibraryPath(const std::string& Path) {
    std::lock_guard lock(Mutex);
    LibraryPath = Path;
}

std::string TFFmpegLoader::GetLibraryPath() const {
    std::lock_guard lock(Mutex);
    return LibraryPath;
}

std::string TFFmpegLoader::GetLastErrMsg() const {
    std::lock_guard lock(Mutex);
    return LastErrMsg;
}

std::string TFFmpegLoader::GetLibraryFileName(TLibraryKind Kind) const {
    std::lock_guard lock(Mutex);
    const auto& status = Status[int(Kind)];
    if (!status.FileName.empty()) return status.FileName;
    const auto& item = Item(Kind);
    std::string name = std::string("lib") + item.Name + ".so";
    if (item.Version >= 0) name += "." + std::to_string(item.Version);
    return name;
}

void TFFmpegLoader::SetLibraryFileName(TLibraryKind Kind, const std::string& FileName) {
    std::lock_guard lock(Mutex);
    Status[int(Kind)].FileName = FileName;
}

bool TFFmpegLoader::LoadLibrary(TLibraryKind Kind) {
    std::lock_guard lock(Mutex);
    auto& status = Status[int(Kind)];
    if (!status.Handle) {
        const std::string composed = GetLibraryFileName(Kind);
        std::string folder = ExtractFilePath(composed);
        if (folder.empty() && !LibraryPath.empty()) folder = IncludeTrailingPathDelimiter(LibraryPath);
        const std::string name = ExtractFileName(composed);
        std::string error;
        void* handle = LoadLibraryFromFolder(folder, name, error);
        if (!handle) {
            LastErrMsg = "Load library " + folder + name + " error: " + error;
            return false;
        }
        status.Handle = handle;
    }
    if (status.Loaded) {
        Waiting = TLibraryKinds(uint16_t(Waiting.bits & ~TLibraryKinds{Kind}.bits));  // wanted again
        return true;
    }
    if (!Bind(Kind) || !CheckVersion(Kind)) {
        DoUnloadLibrary(Kind);  // never bound, so no client can be using it
        return false;
    }
    status.Loaded = true;
    KeepMapped(status.Handle);
    // Once per binding, not on every Load of a library that is already there.
    if (Kind == lkAVUtil && HookLog) InstallLogCallback();
    if (Kind == lkAVFormat) RegisterUnicodeProtocol();
    return true;
}

bool TFFmpegLoader::Bind(TLibraryKind Kind) {
    const auto& status = Status[int(Kind)];
    const std::string fileName = GetLibraryFileName(Kind);
    const auto list = EntryPointsOf(Kind);
    try {
        for (int i = 0; i < list.Count; ++i)
            ResolveEntryPoint(fileName, status.Handle, list.Items[i].Symbol, list.Items[i].Slot);
    } catch (const std::runtime_error& e) {
        LastErrMsg = e.what();
        ClearEntryPoints(Kind);
        return false;
    }
    // Registration calls: today only the devices still need one.
    if (Kind == lkAVDevice) ff::avdevice_register_all();
    return true;
}

bool TFFmpegLoader::CheckVersion(TLibraryKind Kind) {
    const int expected = Item(Kind).HeaderMajor;
    if (expected < 0) return true;
    const int found = BoundMajor(Kind);
    if (found == expected) return true;
    LastErrMsg = "Library " + GetLibraryFileName(Kind) + " has major version " + std::to_string(found) +
                 ", this program was built for version " + std::to_string(expected);
    ClearEntryPoints(Kind);
    return false;
}

bool TFFmpegLoader::Load(TLibraryKinds Kinds) {
    assert(!Kinds.Empty() && "FFmpegLoader: empty library set");
    std::lock_guard lock(Mutex);
    for (auto kind : Order) {
        if (Kinds.Contains(kind) && !LoadLibrary(kind)) {
            Unload(Kinds);
            return false;
        }
    }
    return true;
}

bool TFFmpegLoader::IsLoaded(TLibraryKind Kind) const {
    std::lock_guard lock(Mutex);
    const auto& status = Status[int(Kind)];
    return status.Handle && status.Loaded;
}

std::string TFFmpegLoader::GetLoadedFileName(TLibraryKind Kind) const {
    std::lock_guard lock(Mutex);
    const auto& status = Status[int(Kind)];
    link_map* map = nullptr;
    if (!status.Handle || !status.Loaded || dlinfo(status.Handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return {};
    return map->l_name;
}

int TFFmpegLoader::GetLoadedVersion(TLibraryKind Kind) const {
    std::lock_guard lock(Mutex);
    return Status[int(Kind)].Loaded ? BoundVersion(Kind) : -1;
}

bool TFFmpegLoader::AllLoaded(TLibraryKinds Kinds) const {
    assert(!Kinds.Empty() && "FFmpegLoader: empty library set");
    for (int i = 0; i < LibraryKindCount; ++i)
        if (Kinds.Contains(TLibraryKind(i)) && !IsLoaded(TLibraryKind(i))) return false;
    return true;
}

void TFFmpegLoader::UnloadLibrary(TLibraryKind Kind) {
    std::lock_guard lock(Mutex);
    if (Uses[int(Kind)] > 0 && Status[int(Kind)].Loaded) {
        Waiting = Waiting | TLibraryKinds{Kind};
        return;
    }
    DoUnloadLibrary(Kind);
}

void TFFmpegLoader::DoUnloadLibrary(TLibraryKind Kind) {
    auto& status = Status[int(Kind)];
    Waiting = TLibraryKinds(uint16_t(Waiting.bits & ~TLibraryKinds{Kind}.bits));
    if (status.Loaded) {
        ClearEntryPoints(Kind);
        status.Loaded = false;
    }
    if (status.Handle) {
        dlclose(status.Handle);
        status.Handle = nullptr;
    }
}

void TFFmpegLoader::Unload(TLibraryKinds Kinds) {
    assert(!Kinds.Empty() && "FFmpegLoader: empty library set");
    std::lock_guard lock(Mutex);
    // Dependants first, so a library is never closed while one that uses it is still bound.
    for (auto it = Order.rbegin(); it != Order.rend(); ++it)
        if (Kinds.Contains(*it)) UnloadLibrary(*it);
}

void TFFmpegLoader::AddUse(TLibraryKinds Kinds) {
    std::lock_guard lock(Mutex);
    for (int i = 0; i < LibraryKindCount; ++i)
        if (Kinds.Contains(TLibraryKind(i))) ++Uses[i];
}

void TFFmpegLoader::RemoveUse(TLibraryKinds Kinds) {
    std::lock_guard lock(Mutex);
    for (int i = 0; i < LibraryKindCount; ++i)
        if (Kinds.Contains(TLibraryKind(i))) {
            assert(Uses[i] > 0 && "FFmpegLoader: use removed twice");
            --Uses[i];
        }
    // Unloads that waited for these uses, dependants first as in Unload.
    for (auto it = Order.rbegin(); it != Order.rend(); ++it)
        if (Waiting.Contains(*it) && Uses[int(*it)] == 0) DoUnloadLibrary(*it);
}

int TFFmpegLoader::UseCount(TLibraryKind Kind) const {
    std::lock_guard lock(Mutex);
    return Uses[int(Kind)];
}

bool TFFmpegLoader::UnloadWaiting(TLibraryKind Kind) const {
    std::lock_guard lock(Mutex);
    return Waiting.Contains(Kind);
}

TLibraryUse::TLibraryUse(TLibraryKinds Kinds) : Kinds_(Kinds) { FFLoader().AddUse(Kinds_); }
TLibraryUse::~TLibraryUse() { FFLoader().RemoveUse(Kinds_); }

TFFmpegLoader& FFLoader() {
    static TFFmpegLoader loader;
    return loader;
}

}  // namespace tessera
