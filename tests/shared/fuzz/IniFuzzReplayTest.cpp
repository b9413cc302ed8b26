// Runs the ini fuzz entry over the stored corpus and over generated ini-like junk, so every build
// checks what the fuzzer checks (the libFuzzer build itself needs clang).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "ztUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);

namespace {
void Feed(const std::string& Bytes) { LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()); }
}  // namespace

TEST(IniFuzzReplay, StoredCorpus) {
  int Files = 0;
  for (const auto& Entry : std::filesystem::directory_iterator(TESSERA_INI_CORPUS)) {
    std::string Bytes;
    ASSERT_TRUE(tessera::TFileUtils::ReadWholeFile(Entry.path(), Bytes));
    Feed(Bytes);
    ++Files;
  }
  EXPECT_GT(Files, 0);
}

TEST(IniFuzzReplay, GeneratedJunk) {
  const char* Pieces[] = {"[",  "]",  "=",   ";",       "\n", "\r\n", "\r",   " ",       "\t", "General", "general",
                          "Fz", "Key", "key", "{CrLf}", "\0", "\xEF\xBB\xBF", "\xFF", "\xC3", "x", "1", "-"};
  std::mt19937 Rng(2024);
  for (int Round = 0; Round < 300; ++Round) {
    std::string Bytes;
    int Count = static_cast<int>(Rng() % 60);
    for (int I = 0; I < Count; ++I) {
      const char* P = Pieces[Rng() % std::size(Pieces)];
      Bytes += *P ? std::string(P) : std::string(1, '\0');
    }
    Feed(Bytes);
  }
}
