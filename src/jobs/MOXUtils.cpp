#include "MOXUtils.h"

#include <cstdio>

namespace tessera {

std::string TMOXUtils::FormatDuration(int64_t Microseconds) {
    int64_t totalSeconds = Microseconds / 1000000;
    int64_t minutes = totalSeconds / 60;
    int64_t seconds = totalSeconds % 60;
    int64_t hours = minutes / 60;
    minutes %= 60;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%2.2lld:%2.2lld:%2.2lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(seconds));
    return buf;
}

void TMOXUtils::FillInputOptions(const TCustomAVProbe& Probe, TInputOptions& Options) {
    InitInputOptions(Options);
    Options.FileName = Probe.GetFileName();
    Options.FileFormat = Probe.FormatName();
}

}  // namespace tessera
