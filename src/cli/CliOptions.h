#pragma once
// What every subcommand shares: the verbosity set by -q/-v and the "--name=value" spelling.
#include <string>
#include <vector>

namespace tessera::cli {

enum class TVerbosity { vbQuiet, vbNormal, vbVerbose };

// Set by the options before the command (tessera-cli -q convert ...) or by a command's own -q/-v.
TVerbosity Verbosity();
void SetVerbosity(TVerbosity Value);

// "--name=value" becomes "--name" "value"; everything after a lone "--" stays as it is.
std::vector<std::string> SplitLongOptions(const std::vector<std::string>& Args);

// "tessera-cli 1.0.0 (build 1)"; with Verbose also the program's folders and every media library
// with its version and the file it was loaded from. Returns the exit status (0).
int PrintVersion(bool Verbose);

}  // namespace tessera::cli
