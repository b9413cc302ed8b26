#pragma once
// One process-wide lock around every codec open and close (engine, probe, player) and around the
// engine's stream-information read.
//
// A codec may log while it opens, and a log line is handed to the main thread, which the holder then
// waits for. So the main thread never simply blocks on the lock: TCodecLockGuard keeps serving
// hand-overs while it waits, as the main thread does whenever it waits for a worker; a guard that lets
// the lock go wakes it.
#include <mutex>

namespace tessera {

std::recursive_mutex& CodecLock();

class TCodecLockGuard {
public:
    explicit TCodecLockGuard(std::recursive_mutex& Lock);
    ~TCodecLockGuard();
    TCodecLockGuard(const TCodecLockGuard&) = delete;
    TCodecLockGuard& operator=(const TCodecLockGuard&) = delete;

private:
    std::recursive_mutex& Lock_;
};

}  // namespace tessera
