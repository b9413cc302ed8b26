#include "EntryPoints.h"

#include "LibraryKinds.h"

namespace ff {
#define TESSERA_DEFINE_ENTRY_POINT(name) decltype(&::name) name = nullptr;
#define TESSERA_DEFINE_RENAMED_ENTRY_POINT(var, symbol) decltype(&::symbol) var = nullptr;
TESSERA_AVUTIL_ENTRY_POINTS(TESSERA_DEFINE_ENTRY_POINT)
TESSERA_SWRESAMPLE_ENTRY_POINTS(TESSERA_DEFINE_ENTRY_POINT)
TESSERA_SWSCALE_ENTRY_POINTS(TESSERA_DEFINE_ENTRY_POINT)
TESSERA_POSTPROC_ENTRY_POINTS(TESSERA_DEFINE_ENTRY_POINT)
TESSERA_AVCODEC_ENTRY_POINTS(TESSERA_DEFINE_ENTRY_POINT)
TESSERA_AVFORMAT_ENTRY_POINTS(TESSERA_DEFINE_ENTRY_POINT)
TESSERA_AVFILTER_ENTRY_POINTS(TESSERA_DEFINE_ENTRY_POINT)
TESSERA_AVDEVICE_ENTRY_POINTS(TESSERA_DEFINE_ENTRY_POINT)
TESSERA_MYUTIL_ENTRY_POINTS(TESSERA_DEFINE_RENAMED_ENTRY_POINT)
TESSERA_SDL_ENTRY_POINTS(TESSERA_DEFINE_ENTRY_POINT)
}  // namespace ff

namespace tessera {
namespace {
#define TESSERA_ENTRY(name) {#name, reinterpret_cast<void**>(&ff::name)},
#define TESSERA_RENAMED_ENTRY(var, symbol) {#symbol, reinterpret_cast<void**>(&ff::var)},
// Each list ends in a blank entry, so that a library with no entry points still has an array.
const TEntryPoint AVUtil[] = {TESSERA_AVUTIL_ENTRY_POINTS(TESSERA_ENTRY){}};
const TEntryPoint SwResample[] = {TESSERA_SWRESAMPLE_ENTRY_POINTS(TESSERA_ENTRY){}};
const TEntryPoint SwScale[] = {TESSERA_SWSCALE_ENTRY_POINTS(TESSERA_ENTRY){}};
const TEntryPoint PostProc[] = {TESSERA_POSTPROC_ENTRY_POINTS(TESSERA_ENTRY){}};
const TEntryPoint AVCodec[] = {TESSERA_AVCODEC_ENTRY_POINTS(TESSERA_ENTRY){}};
const TEntryPoint AVFormat[] = {TESSERA_AVFORMAT_ENTRY_POINTS(TESSERA_ENTRY){}};
const TEntryPoint AVFilter[] = {TESSERA_AVFILTER_ENTRY_POINTS(TESSERA_ENTRY){}};
const TEntryPoint AVDevice[] = {TESSERA_AVDEVICE_ENTRY_POINTS(TESSERA_ENTRY){}};
const TEntryPoint MyUtil[] = {TESSERA_MYUTIL_ENTRY_POINTS(TESSERA_RENAMED_ENTRY){}};
const TEntryPoint SDL[] = {TESSERA_SDL_ENTRY_POINTS(TESSERA_ENTRY){}};

template <int N>
TEntryPointList ListOf(const TEntryPoint (&items)[N]) {
    return {items, N - 1};
}
}  // namespace

TEntryPointList EntryPointsOf(TLibraryKind kind) {
    switch (kind) {
        case lkAVCodec: return ListOf(AVCodec);
        case lkAVDevice: return ListOf(AVDevice);
        case lkAVFilter: return ListOf(AVFilter);
        case lkAVFormat: return ListOf(AVFormat);
        case lkAVUtil: return ListOf(AVUtil);
        case lkSwScale: return ListOf(SwScale);
        case lkMyUtil: return ListOf(MyUtil);
        case lkSDL: return ListOf(SDL);
        case lkSwResample: return ListOf(SwResample);
        case lkPostProc: return ListOf(PostProc);
    }
    return {nullptr, 0};
}

}  // namespace tessera
