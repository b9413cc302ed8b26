#include "CodecLock.h"

#include "MainThread.h"

namespace tessera {

std::recursive_mutex& CodecLock() {
    static std::recursive_mutex lock;
    return lock;
}

TCodecLockGuard::TCodecLockGuard(std::recursive_mutex& Lock) : Lock_(Lock) {
    if (Lock_.try_lock()) return;
    if (!IsMainThread()) {
        Lock_.lock();
        return;
    }
    // The holder may be waiting for this thread to take one of its calls (a log line).
    WaitServingMainThread([this] { return Lock_.try_lock(); });
}

TCodecLockGuard::~TCodecLockGuard() {
    Lock_.unlock();
    WakeMainThread();  // a main thread may be waiting for the lock
}

}  // namespace tessera
