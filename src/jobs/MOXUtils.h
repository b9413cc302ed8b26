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
    // Resets Options, then takes the file name and the forced format (if any) from an open probe.
    static void FillInputOptions(const TCustomAVProbe& Probe, TInputOptions& Options);
};

}  // namespace tessera
