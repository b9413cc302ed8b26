#include "MOXUtils.h"

#include <cmath>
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

std::string TMOXUtils::FormatFloat2(double Value, char DecimalSeparator) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", Value);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    for (char& c : s)
        if (c == '.') c = DecimalSeparator;
    return s;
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
