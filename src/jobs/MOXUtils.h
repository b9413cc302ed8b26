#pragma once
// The program's small helpers used by the job list and the conversion run.
// Class-level operations without state; any thread.
#include <cstdint>
#include <string>

#include "AVProbe.h"
#include "FFmpegRecords.h"

namespace tessera {

class TMOXUtils {
public:
    // Microseconds as "hh:mm:ss" ("%2.2d:%2.2d:%2.2d"); hours are not wrapped; -1 (unknown) gives
    // "00:00:00".
    static std::string FormatDuration(int64_t Microseconds);
    // "4:3" or "16:9" when Ratio is within 0.001 of one of them, else Ratio as "0.##" when it is
    // above 0 (and finite), else "" (ratios stored as 0 or -1 show nothing).
    static std::string FormatAspectRatio(double Ratio, char DecimalSeparator = '.');
    // Value with at most two decimals, trailing zeros dropped, as the "0.##" picture formats it:
    // 1.5 -> "1.5", 1.0 -> "1", 29.97003 -> "29.97"; the decimal separator is the caller's.
    static std::string FormatFloat2(double Value, char DecimalSeparator = '.');
    // Resets Options, then takes the file name and the forced format (if any) from an open probe.
    static void FillInputOptions(const TCustomAVProbe& Probe, TInputOptions& Options);
};

}  // namespace tessera
