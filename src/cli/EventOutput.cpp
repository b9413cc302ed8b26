#include "EventOutput.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace tessera::cli {

void WriteEvent(const TConversionEvent& Event) {
    static std::mutex lock;
    const std::string line = EncodeEvent(Event) + "\n";
    std::lock_guard<std::mutex> guard(lock);
    // One write per line where the pipe takes it; a reader never sees two lines interleaved.
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the reader is gone
        done += size_t(n);
    }
}

}  // namespace tessera::cli
