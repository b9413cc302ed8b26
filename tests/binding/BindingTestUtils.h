#pragma once
// Small helpers of the binding tests: a temporary folder and tiny files written byte by byte.
#include <filesystem>
#include <string>

#include "TempFolder.h"

namespace tessera::test {

using TTempDir = fixtures::TTempFolder;

void WriteFile(const std::filesystem::path& FileName, const std::string& Bytes);
// A mono 16-bit PCM WAV file of Samples samples at 8000 Hz (a slow ramp).
void WriteWav(const std::filesystem::path& FileName, int Samples = 800);

}  // namespace tessera::test
