#pragma once
// Which names may be a conversion's source. The media libraries open a FIFO, a socket or a device
// and wait on it for ever (or read without end), so such names are refused before anything opens
// them; an explicit pipe ("pipe:", "pipe:0") stays the engine command's choice.
//
// Threading: any thread. Failures: the reason as text; nothing is opened.
#include <string>

namespace tessera {

// "" when FileName may be a source: a regular file (or a link to one), a name that does not exist
// or cannot be looked at (the probe says why later), a "pipe:" URL. Otherwise the reason:
// "<FileName> is not a regular file (a FIFO)", "... (a socket)", "... (a device)".
std::string RefusedSourceReason(const std::string& FileName);

}  // namespace tessera
