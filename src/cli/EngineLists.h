#pragma once
// The classic converter's information options of the engine subcommand.
#include <string>

namespace tessera::cli {

// -version, -codecs, -encoders, -decoders, -formats or -filters.
bool IsEngineListOption(const std::string& Arg);
// Loads the media libraries and prints that list to standard output; the exit status (1 when the
// libraries cannot be loaded).
int PrintEngineList(const std::string& Option);

}  // namespace tessera::cli
