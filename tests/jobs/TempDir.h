#pragma once
// A fresh folder per test, removed afterwards, and whole-file reads and writes.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TempFolder.h"

namespace tessera::testing {

using TTempDir = fixtures::TTempFolder;

inline void WriteBytes(const std::filesystem::path& P, const std::string& Data) {
    std::ofstream f(P, std::ios::binary | std::ios::trunc);
    f << Data;
}

inline std::string ReadBytes(const std::filesystem::path& P) {
    std::ifstream f(P, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace tessera::testing
