#pragma once
// Writes conversion events (ConversionEvents.h) as JSON lines on standard output, whole lines only,
// from any thread.
#include "ConversionEvents.h"

namespace tessera::cli {

void WriteEvent(const TConversionEvent& Event);

}  // namespace tessera::cli
