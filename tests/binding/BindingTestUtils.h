#pragma once
// Small helpers of the binding tests: a temporary folder and tiny files written byte by byte.
#include <filesystem>
#include <string>

namespace tessera::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::filesystem::path& Path() const { return Dir; }
    std::string operator/(const std::string& Name) const { return (Dir / Name).string(); }

private:
    std::filesystem::path Dir;
};

void WriteFile(const std::filesystem::path& FileName, const std::string& Bytes);
// A mono 16-bit PCM WAV file of Samples samples at 8000 Hz (a slow ramp).
void WriteWav(const std::filesystem::path& FileName, int Samples = 800);

}  // namespace tessera::test
