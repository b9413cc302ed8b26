#pragma once
// Which names may be a conversion's source, and which profile outputs a run may write. The media libraries open a FIFO, a socket or a device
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

// "" when an output of this extension and container format writes one file named by the run inside
// its folder. The extension is a dot and then letters, digits, '_' or '-' (nothing that leaves the
// folder, no pattern); containers that write several files or other paths (numbered pictures,
// segments, playlists, tee) are refused. Otherwise the reason, naming the profile's value.
std::string RefusedOutputReason(const std::string& FileExt, const std::string& FileFormat);

}  // namespace tessera
