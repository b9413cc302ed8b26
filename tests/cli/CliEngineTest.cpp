// Runs "tessera-cli engine" on the media fixtures: a conversion, report lines off a terminal, Ctrl+C,
// failures and the overwrite guard.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "Fixtures.h"
#include "RunProgram.h"
#include "TempFolder.h"

namespace fs = std::filesystem;
namespace fx = tessera::fixtures;

namespace {

using TRun = fx::TProgramRun;

// Runs tessera-cli engine with Args; with InterruptAfter, sends it one SIGINT after that delay.
TRun RunEngine(const std::vector<std::string>& Args, std::chrono::milliseconds InterruptAfter = {}) {
    std::vector<std::string> args{"engine"};
    args.insert(args.end(), Args.begin(), Args.end());
    return fx::RunProgram(TESSERA_CLI_PATH, args, {}, InterruptAfter);
}

class CliEngine : public ::testing::Test {
protected:
    fx::TTempFolder Dir;
};

TEST_F(CliEngine, ConvertsAndWritesReportLinesOffATerminal) {
    const fs::path out = Dir / "out.avi";
    const TRun run = RunEngine({"-i", fx::Path(fx::H264AacMp4.Name).string(), "-vcodec", "mpeg4", "-acodec", "mp2",
                                out.string()});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_GT(fs::file_size(out), 10000u);
    EXPECT_NE(run.Err.find("Lsize="), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find('\r'), std::string::npos);
}

// "-b" is the video bit rate: the MP2 encoder beside it refused six megabits and the run failed.
TEST_F(CliEngine, TheClassicBitRateIsTheVideoRate) {
    const fs::path out = Dir / "dvd_like.mpg";
    const TRun run = RunEngine({"-i", fx::Path(fx::Mpeg4Mp3Avi.Name).string(), "-vcodec", "mpeg2video", "-b", "6000000",
                                "-acodec", "mp2", out.string()});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err.find("Error while opening encoder"), std::string::npos) << run.Err;
    EXPECT_TRUE(fs::exists(out));
}

TEST_F(CliEngine, CtrlCStopsAndFinalisesTheOutput) {
    const fs::path out = Dir / "stopped.avi";
    // Rate emulation: the two-second fixture takes two seconds. The interrupt comes half a second after
    // the output file appears (not after a fixed delay from the start: on a loaded machine loading the
    // libraries alone can take longer).
    const TRun run = fx::RunProgramSignalling(
        TESSERA_CLI_PATH,
        {"engine", "-re", "-i", fx::Path(fx::Mpeg4Mp3Avi.Name).string(), "-vcodec", "mpeg4", "-acodec", "mp2",
         out.string()},
        {}, {SIGINT}, [&, created = std::chrono::steady_clock::time_point()]() mutable {
            const auto now = std::chrono::steady_clock::now();
            if (created == std::chrono::steady_clock::time_point() && fs::exists(out)) created = now;
            return created != std::chrono::steady_clock::time_point() && now - created > std::chrono::milliseconds(500);
        });
    EXPECT_EQ(run.Status, 130) << run.Err;
    EXPECT_NE(run.Err.find("Stopped."), std::string::npos) << run.Err;
    ASSERT_TRUE(fs::exists(out));
    // A finalised AVI carries its index ("idx1") after the data.
    std::ifstream in(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(bytes.find("idx1"), std::string::npos);
}

// -threads before the files: 0 (automatic), 1 and 4 convert; a count that is not one fails with the
// reason and writes nothing.
TEST_F(CliEngine, ThreadsOption) {
    const std::pair<const char*, int> rows[] = {{"0", 0}, {"1", 0}, {"4", 0}, {"x", 1}, {"-2", 1}};
    for (const auto& [threads, status] : rows) {
        const fs::path out = Dir / ("threads" + std::string(threads) + ".avi");
        const TRun run = RunEngine({"-threads", threads, "-i", fx::Path(fx::H264AacMp4.Name).string(), "-vcodec",
                                    "mpeg4", "-acodec", "mp2", out.string()});
        EXPECT_EQ(run.Status, status) << threads << ": " << run.Err;
        if (status == 0) {
            EXPECT_GT(fs::file_size(out), 10000u) << threads;
        } else {
            EXPECT_NE(run.Err.find("Invalid thread count '" + std::string(threads) + "'"), std::string::npos)
                << run.Err;
            EXPECT_FALSE(fs::exists(out)) << threads;
        }
    }
}

TEST_F(CliEngine, FailuresAndTheOverwriteGuard) {
    const fs::path existing = Dir / "existing.avi";
    std::ofstream(existing) << "keep";
    struct TCase {
        std::vector<std::string> Args;
        int Status;
        const char* Text;
    };
    const TCase cases[] = {
        {{"-i", (Dir / "missing.avi").string(), (Dir / "x.avi").string()}, 1, "missing.avi"},
        {{"-i", fx::Path(fx::H264AacMp4.Name).string(), existing.string()}, 1, "already exists"},
        {{"-i", fx::Path(fx::H264AacMp4.Name).string(), "-s", "641x480", (Dir / "y.avi").string()}, 1,
         "Frame size must be a multiple of 2"},
        {{"-i", fx::Path(fx::H264AacMp4.Name).string()}, 2, "Usage"},
        {{}, 2, "Usage"},
    };
    for (const TCase& c : cases) {
        const TRun run = RunEngine(c.Args);
        EXPECT_EQ(run.Status, c.Status) << run.Err;
        EXPECT_NE(run.Err.find(c.Text), std::string::npos) << run.Err;
    }
    std::ifstream in(existing);
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "keep");
    EXPECT_EQ(RunEngine({"-y", "-i", fx::Path(fx::H264AacMp4.Name).string(), "-vcodec", "mpeg4", "-an",
                         existing.string()})
                  .Status,
              0);
    EXPECT_GT(fs::file_size(existing), 1000u);
}

}  // namespace
