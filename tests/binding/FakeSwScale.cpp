// Stand-ins under the names of the swscale entry points. Each returns TESSERA_FAKE_VERSION, so that
// swscale_version reports the major version the stand-in should claim.
#include "EntryPoints.h"

#define TESSERA_FAKE_ENTRY(name)                                                                       \
    extern "C" __attribute__((visibility("default"))) unsigned tessera_fake_##name() __asm__(#name); \
    extern "C" unsigned tessera_fake_##name() { return TESSERA_FAKE_VERSION; }
TESSERA_SWSCALE_ENTRY_POINTS(TESSERA_FAKE_ENTRY)
