#include "BindingTestUtils.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace tessera::test {

void WriteFile(const std::filesystem::path& FileName, const std::string& Bytes) {
    std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
    out.write(Bytes.data(), std::streamsize(Bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + FileName.string());
}

namespace {
void Put(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
}
}  // namespace

void WriteWav(const std::filesystem::path& FileName, int Samples) {
    const uint32_t rate = 8000, dataSize = uint32_t(Samples) * 2;
    std::string s = "RIFF";
    Put(s, 36 + dataSize, 4);
    s += "WAVEfmt ";
    Put(s, 16, 4);
    Put(s, 1, 2);  // PCM
    Put(s, 1, 2);  // mono
    Put(s, rate, 4);
    Put(s, rate * 2, 4);
    Put(s, 2, 2);
    Put(s, 16, 2);
    s += "data";
    Put(s, dataSize, 4);
    for (int i = 0; i < Samples; ++i) Put(s, uint32_t(int16_t(i * 37)) & 0xFFFF, 2);
    WriteFile(FileName, s);
}

}  // namespace tessera::test
