#include "Concurrency.h"

#include <algorithm>
#include <thread>

namespace tessera {

int MachineCores() { return std::max(1u, std::thread::hardware_concurrency()); }

TConcurrency ChooseConcurrency(int Cores, int Jobs, int SimultaneousSetting, int CodecThreadsSetting) {
    const int cores = Cores > 0 ? Cores : MachineCores();
    const int jobs = std::max(1, Jobs);
    TConcurrency c;
    c.Simultaneous = SimultaneousSetting > 0 ? SimultaneousSetting : std::min(jobs, cores);
    // Only as many threads are shared out as conversions actually run at once.
    const int running = std::max(1, std::min(c.Simultaneous, jobs));
    c.CodecThreads = CodecThreadsSetting > 0 ? CodecThreadsSetting : (cores + running - 1) / running;
    return c;
}

}  // namespace tessera
