#include "CodecLock.h"

namespace tessera {
std::recursive_mutex& CodecLock() {
    static std::recursive_mutex lock;
    return lock;
}
}  // namespace tessera
