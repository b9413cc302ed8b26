#pragma once
// Engine tests on files the test makes: the media libraries loaded, a temporary folder per test
// (kept with TESSERA_KEEP_TEST_OUTPUT set), and one task run to its end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "FFmpeg.h"
#include "FFmpegLoader.h"
#include "FixtureWriter.h"

namespace tessera::test {

using TOptionList = std::vector<std::pair<std::string, std::string>>;

class TEngineFileTest : public ::testing::Test {
protected:
    // Prefix names the temporary folder ("<Prefix>-<pid>").
    explicit TEngineFileTest(std::string Prefix) : FPrefix(std::move(Prefix)) {}

    void SetUp() override {
        ASSERT_TRUE(FFLoader().Load(EngineLibraries)) << FFLoader().GetLastErrMsg();
        Dir = std::filesystem::temp_directory_path() / (FPrefix + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(Dir);
    }
    void TearDown() override {
        if (std::getenv("TESSERA_KEEP_TEST_OUTPUT")) return;
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
    std::filesystem::path Make(const std::string& Name, const fixtures::TMediaRecipe& Recipe) {
        const std::filesystem::path file = Dir / Name;
        EXPECT_EQ(fixtures::WriteMedia(file, Recipe), "") << Name;
        return file;
    }

    std::filesystem::path Dir;

private:
    std::string FPrefix;
};

// One task on E; "" when it ran to the end, else where and why it failed. Verbose is the log level
// unless TESSERA_TEST_LOG asks for everything.
inline std::string RunTask(TCustomFFmpeg& E, const TOptionList& InputOptions, const std::filesystem::path& Input,
                           const TOptionList& OutputOptions, const std::filesystem::path& Output, int Verbose) {
    E.ResetOptions();
    if (!E.MakeOptionContexts()) return "option contexts";
    E.Verbose = std::getenv("TESSERA_TEST_LOG") ? 3 : Verbose;
    for (const auto& [n, v] : InputOptions) E.ParseOption(n, v);
    if (!E.OpenInputFile(Input.string())) return "input: " + E.LastErrMsg;
    for (const auto& [n, v] : OutputOptions) E.ParseOption(n, v);
    if (E.OpenOutputFile(Output.string(), false) < 0) return "output: " + E.LastErrMsg;
    try {
        E.TranscodeLoop();
    } catch (const FFmpegException& ex) {
        E.CloseCodecs();
        E.ReleaseAll();
        return std::string("run: ") + ex.what();
    }
    E.ReleaseAll();
    return "";
}

}  // namespace tessera::test
