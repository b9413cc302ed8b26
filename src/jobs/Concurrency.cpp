#include "Concurrency.h"

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

namespace tessera {

namespace {

// The cgroup v2 CPU quota ("max 100000" or "200000 100000") as whole cores, rounded up; 0 = none.
int CgroupQuotaCores() {
    std::ifstream in("/sys/fs/cgroup/cpu.max");
    std::string quota;
    long long period = 0;
    if (!(in >> quota >> period) || quota == "max" || period <= 0) return 0;
    try {
        const long long q = std::stoll(quota);
        if (q <= 0) return 0;
        return static_cast<int>((q + period - 1) / period);
    } catch (...) {
        return 0;
    }
}

}  // namespace

// The cores this process may run on: a container or `taskset` often allows fewer than the machine
// has, and more encoder threads than usable cores make libvpx and x265 spin-wait for each other.
int MachineCores() {
    int cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) cores = CPU_COUNT(&set);
    if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
    const int quota = CgroupQuotaCores();
    if (quota > 0) cores = std::min(cores, quota);
    return std::max(1, cores);
}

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
