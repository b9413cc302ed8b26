#include "MOXUtils.h"

#include <cmath>
#include <cstdio>
#include <cstring>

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

std::string TMOXUtils::FormatFloat2(double Value, char DecimalSeparator) {
    char buf[400];  // room for every finite double
    int n = std::snprintf(buf, sizeof buf, "%.2f", Value);
    if (n <= 0 || n >= int(sizeof buf)) return "";
    // Trailing zeros of the decimals go, and the point with them when nothing is left after it.
    char* dot = std::strchr(buf, '.');
    if (dot) {
        char* end = buf + n;
        while (end > dot + 1 && end[-1] == '0') --end;
        if (end == dot + 1) end = dot;
        *end = '\0';
        if (end != dot) *dot = DecimalSeparator;
    }
    return std::strcmp(buf, "-0") == 0 ? std::string("0") : std::string(buf);
}

std::string TMOXUtils::FormatAspectRatio(double Ratio, char DecimalSeparator) {
    if (std::fabs(Ratio - 4.0 / 3.0) < 0.001) return "4:3";
    if (std::fabs(Ratio - 16.0 / 9.0) < 0.001) return "16:9";
    if (Ratio > 0 && std::isfinite(Ratio)) return FormatFloat2(Ratio, DecimalSeparator);
    return "";
}

void TMOXUtils::FillInputOptions(const TCustomAVProbe& Probe, TInputOptions& Options) {
    InitInputOptions(Options);
    Options.FileName = Probe.GetFileName();
    Options.FileFormat = Probe.FormatName();
}

}  // namespace tessera
