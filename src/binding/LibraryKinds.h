#pragma once
// The media libraries the program opens at run time, and the sets its clients ask for.
#include <cstdint>
#include <string>

namespace tessera {

// Ordinals 0..7 keep the classic order (also the bit order of a set); swresample and postproc are
// the dependencies today's generation adds.
enum class TLibraryKind : int {
    lkAVCodec = 0,
    lkAVDevice = 1,
    lkAVFilter = 2,
    lkAVFormat = 3,
    lkAVUtil = 4,
    lkSwScale = 5,
    lkMyUtil = 6,
    lkSDL = 7,
    lkSwResample = 8,
    lkPostProc = 9,
};
constexpr int LibraryKindCount = 10;

// A set of library kinds: bit n = ordinal n.
struct TLibraryKinds {
    uint16_t bits = 0;
    constexpr TLibraryKinds() = default;
    constexpr explicit TLibraryKinds(uint16_t b) : bits(b) {}
    constexpr TLibraryKinds(std::initializer_list<TLibraryKind> kinds) {
        for (auto k : kinds) bits |= uint16_t(1u << int(k));
    }
    constexpr bool Contains(TLibraryKind k) const { return bits & (1u << int(k)); }
    constexpr bool Empty() const { return bits == 0; }
    constexpr TLibraryKinds operator|(TLibraryKinds o) const { return TLibraryKinds(uint16_t(bits | o.bits)); }
    constexpr bool operator==(const TLibraryKinds&) const = default;
};

using enum TLibraryKind;

// Client sets. Dependencies of today's generation are part of the sets because they must be loaded
// from the same folder first (avcodec needs swresample; avfilter needs postproc).
constexpr TLibraryKinds EngineLibraries{lkAVCodec, lkAVFilter, lkAVFormat, lkAVUtil, lkSwScale, lkMyUtil,
                                        lkSwResample, lkPostProc};
constexpr TLibraryKinds ProbeLibraries{lkAVCodec, lkAVFormat, lkAVUtil, lkSwScale, lkMyUtil, lkSwResample};
constexpr TLibraryKinds PlayerLibraries{lkAVCodec, lkAVFormat, lkAVUtil, lkSwScale, lkMyUtil, lkSDL,
                                        lkSwResample};

}  // namespace tessera
