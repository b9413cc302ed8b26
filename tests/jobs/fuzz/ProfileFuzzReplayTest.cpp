// Runs the profile fuzz entry over its stored corpus and over deterministic mutations of it, in
// every build (a libFuzzer binary is built as well when clang can).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);

namespace {

int Feed(const std::string& S) { return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(S.data()), S.size()); }

std::vector<std::string> Corpus() {
    std::vector<std::string> seeds;
    for (const auto& e : std::filesystem::directory_iterator(TESSERA_PROFILE_CORPUS)) {
        std::ifstream f(e.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return seeds;
}

}  // namespace

TEST(ProfileFuzz, CorpusAndMutationsNeverCrashNorYieldNamelessProfiles) {
    const auto seeds = Corpus();
    ASSERT_FALSE(seeds.empty());
    for (const auto& s : seeds) EXPECT_EQ(Feed(s), 0);
    std::mt19937 rng(20091215);
    const std::string tokens[] = {"<", ">", "\"", "'", "&", "&amp;", "&#0;", "&#xD800;", "]]>", "<!--", "<![CDATA[",
                                  "<!DOCTYPE x [<!ENTITY e \"ee\">]>", "&e;", "\n\n", "\r", std::string(1, '\0'),
                                  "Name=\"\"", " Name=\"N\"", "\xEF\xBB\xBF", "\xFF\xFE", "</TProfile>", "<TProfile"};
    for (int i = 0; i < 2000; ++i) {
        std::string s = seeds[rng() % seeds.size()];
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits && !s.empty(); ++e) {
            const size_t at = rng() % (s.size() + 1);
            switch (rng() % 4) {
                case 0: s.insert(at, tokens[rng() % std::size(tokens)]); break;
                case 1: s.erase(at, 1 + rng() % 16); break;
                case 2: if (at < s.size()) s[at] = char(rng()); break;
                default: s.resize(at); break;
            }
        }
        ASSERT_EQ(Feed(s), 0);
    }
}
