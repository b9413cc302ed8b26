#pragma once
// File names handed to the media libraries and back.
#include <string>
namespace tessera {
// Called after every successful load of avformat.
void RegisterUnicodeProtocol();
}  // namespace tessera
