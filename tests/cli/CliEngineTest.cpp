// Runs "tessera-cli engine" on the media fixtures: a conversion, report lines off a terminal, Ctrl+C,
// failures and the overwrite guard.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Fixtures.h"

namespace fs = std::filesystem;
namespace fx = tessera::fixtures;

namespace {

struct TRun {
    int Status = -1;
    std::string Err;
};

// Runs tessera-cli engine with Args; with InterruptAfter, sends it one SIGINT after that delay.
TRun RunEngine(const std::vector<std::string>& Args, std::chrono::milliseconds InterruptAfter = {}) {
    const fs::path err = fs::path(::testing::TempDir()) / ("cli-engine-err-" + std::to_string(::getpid()));
    std::vector<std::string> argv{TESSERA_CLI_PATH, "engine"};
    argv.insert(argv.end(), Args.begin(), Args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(e, 2);
        ::execv(cargv[0], cargv.data());
        ::_exit(127);
    }
    if (InterruptAfter.count() > 0) {
        std::this_thread::sleep_for(InterruptAfter);
        ::kill(pid, SIGINT);
    }
    TRun run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(err, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    run.Err = s.str();
    return run;
}

class CliEngine : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = fs::path(::testing::TempDir()) / ("cli-engine-" + std::to_string(::getpid()));
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }
    fs::path Dir;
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

TEST_F(CliEngine, CtrlCStopsAndFinalisesTheOutput) {
    const fs::path out = Dir / "stopped.avi";
    // Rate emulation: the two-second fixture takes two seconds.
    const TRun run = RunEngine({"-re", "-i", fx::Path(fx::Mpeg4Mp3Avi.Name).string(), "-vcodec", "mpeg4", "-acodec",
                                "mp2", out.string()},
                               std::chrono::milliseconds(900));
    EXPECT_EQ(run.Status, 130) << run.Err;
    EXPECT_NE(run.Err.find("Stopped."), std::string::npos) << run.Err;
    ASSERT_TRUE(fs::exists(out));
    // A finalised AVI carries its index ("idx1") after the data.
    std::ifstream in(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(bytes.find("idx1"), std::string::npos);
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
