// Empty functions under the names of the swscale entry points; the link drops sws_scale again.
#include "EntryPoints.h"

#define TESSERA_FAKE_ENTRY(name)                                                                   \
    extern "C" __attribute__((visibility("default"))) void tessera_fake_##name() __asm__(#name); \
    extern "C" void tessera_fake_##name() {}
TESSERA_SWSCALE_ENTRY_POINTS(TESSERA_FAKE_ENTRY)
