// What a benchmark prints beside its wall-clock figures: the process's CPU time and the machine's
// load, so a result measured on a busy machine can be read as such.
#pragma once

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tessera::bench {

// User + system time of every thread of this process, in seconds.
inline double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The 1, 5 and 15 minute load averages, "unknown" where the system gives none.
inline std::string LoadAverage() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %.1f %.1f", load[0], load[1], load[2]);
    return text;
}

}  // namespace tessera::bench
