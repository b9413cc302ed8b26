#pragma once
// One process-wide lock around every codec open and close (engine, probe, player) and around the
// engine's stream-information read.
#include <mutex>

namespace tessera {
std::recursive_mutex& CodecLock();
using TCodecLockGuard = std::lock_guard<std::recursive_mutex>;
}  // namespace tessera
