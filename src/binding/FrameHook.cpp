#include "FrameHook.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include "EntryPoints.h"
#include "MyUtils.h"

namespace tessera {

namespace {

void LogError(const std::string& Text) {
    if (ff::av_log) ff::av_log(nullptr, AV_LOG_ERROR, "%s", Text.c_str());
}

// Module files loaded so far: (name as passed, handle). Modules stay loaded until the process ends.
struct TLoadedModules {
    std::mutex Mutex;
    std::vector<std::pair<std::string, void*>> Items;
};
TLoadedModules& LoadedModules() {
    static TLoadedModules* Modules = new TLoadedModules;  // never freed: modules outlive every task
    return *Modules;
}

void* LoadModule(const std::string& FileName) {
    TLoadedModules& Modules = LoadedModules();
    std::lock_guard<std::mutex> Lock(Modules.Mutex);
    for (auto& [Name, Handle] : Modules.Items)
        if (Name == FileName) return Handle;
    void* Handle = nullptr;
    std::string Error;
    if (FileName.find('/') == std::string::npos) {
        // A bare name: the hooks folder next to the executable first.
        std::error_code Ec;
        auto Local = ExecutableDir() / "hooks" / FileName;
        if (std::filesystem::is_regular_file(Local, Ec)) Handle = dlopen(Local.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!Handle) Handle = dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Handle) {
        const char* Why = dlerror();
        LogError(std::string(Why ? Why : "cannot load " + FileName) + "\n");
        return nullptr;
    }
    Modules.Items.emplace_back(FileName, Handle);
    return Handle;
}

}  // namespace

TFrameHookList::~TFrameHookList() { ReleaseFrameHooks(*this); }

int TFrameHookList::Count() const {
    int N = 0;
    for (auto* E = First; E; E = E->Next) ++N;
    return N;
}

int AddFrameHook(TFrameHookList& List, const std::vector<std::string>& Args) {
    if (Args.empty() || Args[0].empty()) return -2;
    const std::string& File = Args[0];
    void* Module = LoadModule(File);
    if (!Module) return -1;

    auto* Entry = static_cast<TFrameHookEntry*>(std::calloc(1, sizeof(TFrameHookEntry)));
    if (!Entry) return -12;
    Entry->Configure = reinterpret_cast<TFrameHookConfigure>(dlsym(Module, "Configure"));
    Entry->Process = reinterpret_cast<TFrameHookProcess>(dlsym(Module, "Process"));
    Entry->Release = reinterpret_cast<TFrameHookRelease>(dlsym(Module, "Release"));

    if (!Entry->Process) {
        LogError("Failed to find Process entrypoint in " + File + "\n");
        std::free(Entry);
        return -2;
    }
    if (!Entry->Configure && Args.size() > 1) {
        LogError("Failed to find Configure entrypoint in " + File + "\n");
        std::free(Entry);
        return -2;
    }
    if (Entry->Configure) {
        // Writable copies, valid during the call only (FrameHookApi.h says so).
        std::vector<std::string> Copies(Args);
        std::vector<char*> Argv;
        for (auto& A : Copies) Argv.push_back(A.data());
        Argv.push_back(nullptr);
        if (Entry->Configure(&Entry->Context, int(Args.size()), Argv.data()) != 0) {
            LogError("Failed to Configure " + File + "\n");
            std::free(Entry);
            return -22;
        }
    }
    TFrameHookEntry** Tail = &List.First;
    while (*Tail) Tail = &(*Tail)->Next;
    *Tail = Entry;
    return 0;
}

void ProcessFrameHooks(TFrameHookList& List, TFramePicture* Picture, int PixelFormat, int Width, int Height,
                       int64_t Pts) {
    for (auto* E = List.First; E; E = E->Next) E->Process(E->Context, Picture, PixelFormat, Width, Height, Pts);
}

void ReleaseFrameHooks(TFrameHookList& List) {
    while (List.First) {
        TFrameHookEntry* E = List.First;
        List.First = E->Next;
        if (E->Release) E->Release(E->Context);
        std::free(E);
    }
}

}  // namespace tessera
