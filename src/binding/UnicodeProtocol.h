#pragma once
// File names handed to the media libraries and back.
//
// Linux file functions take UTF-8 names as they are, so no name needs a wide-character detour. What
// still needs care is a local name the libraries would read as a URL: "a:b.wav" means protocol "a" to
// them. Such names (a ":" before the first "/") are handed over as "file:" + name; names whose prefix is
// a protocol the libraries know (http:, pipe:, udp: ...) are URLs and pass unchanged.
// Names of the form "unicode:utf8:<name>" are still understood.
#include <string>

namespace tessera {

// True when Name must be wrapped before the libraries see it.
bool NeedsUnicodeName(const std::string& Name);
// The name to pass to the libraries for a user's file name.
std::string ToLibraryFileName(const std::string& Name);
// The user's file name for a name the libraries hold (a format context's url).
std::string FromLibraryFileName(const std::string& Text);

// At least 14 bytes starting with "unicode:utf8:".
bool IsUnicodeURL(const std::string& Text);
// Text without its first two ":"-terminated parts.
std::string FromUnicodeURL(const std::string& Text);

// Called after every successful load of avformat: takes note of the protocols the library has.
// (Protocols can no longer be added to the library.)
void RegisterUnicodeProtocol();

}  // namespace tessera
