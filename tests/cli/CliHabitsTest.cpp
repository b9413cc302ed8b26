// The command-line habits of tessera-cli: --version, --name=value and short options, -q, folders as
// sources, the engine's information lists and the exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Fixtures.h"
#include "RunProgram.h"
#include "TempFolder.h"

namespace fs = std::filesystem;
namespace fx = tessera::fixtures;

namespace {

using TRun = fx::TProgramRun;

// Runs tessera-cli with its user data under Home.
TRun Cli(const fs::path& Home, const std::vector<std::string>& Args) {
    return fx::RunProgram(TESSERA_CLI_PATH, Args, {"XDG_CONFIG_HOME=" + Home.string()});
}

bool Has(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

class CliHabits : public ::testing::Test {
protected:
    void SetUp() override { fx::Dir(); }
    fx::TTempFolder Home, Out, In;
};

}  // namespace

TEST_F(CliHabits, VersionAndExitStatuses) {
    const struct {
        std::vector<std::string> Args;
        int Status;
        const char* Out;  // on standard output, empty for none
        const char* Err;  // on standard error, empty for none
    } cases[] = {
        {{"--version"}, 0, "tessera-cli 1.", ""},
        {{"-V"}, 0, "tessera-cli 1.", ""},
        // With -v: which libraries were loaded from where, and the folders the program uses.
        {{"--version", "-v"}, 0, "libavcodec      59.", ""},
        {{"-v", "--version"}, 0, "/libavformat.so.59", ""},
        {{"--version", "-v"}, 0, "profiles        ", ""},
        {{"--version", "probe"}, 2, "", "--version takes no command"},
        {{"--frobnicate"}, 2, "", "unknown option '--frobnicate'"},
        {{"convert", "--profile=No Such Profile", "x.mp4"}, 2, "", "no profile named 'No Such Profile'"},
        {{"convert", "-p", "MP3", "--parallel=many", "x.mp4"}, 2, "", "--parallel needs 'auto' or a number"},
        {{"convert", "-x", "x.mp4"}, 2, "", "unknown option '-x'"},
        // An empty value is no value: never the default folder in its place.
        {{"convert", "-p", "MP3", "--output=", "x.mp4"}, 2, "", "--output needs a value"},
        {{"convert", "--profile=", "x.mp4"}, 2, "", "--profile needs a value"},
        {{"convert", "-p", "MP3", "x.mp4", "-o"}, 2, "", "--output needs a value"},
        {{"engine", "-i", "x.mp4", "out.mp4", "--codec-threads="}, 2, "", "--codec-threads needs a number"},
        {{"engine", "-i", "x.mp4", "out.mp4", "--codec-threads", "2x"}, 2, "", "--codec-threads needs a number"},
        {{"engine", "-i", "x.mp4", "out.mp4", "--codec-threads"}, 2, "", "--codec-threads needs a number"},
        {{"engine", "-encoders"}, 0, " libx264 ", ""},
        {{"engine", "-decoders"}, 0, " h264 ", ""},
        {{"engine", "-codecs"}, 0, " DEV.LS h264 ", ""},
        {{"engine", "-formats"}, 0, " DE avi ", ""},
        {{"engine", "-filters"}, 0, " scale ", ""},
        {{"engine", "-version"}, 0, "libavcodec     59.", ""},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.Args) line += a + " ";
        SCOPED_TRACE(line);
        const TRun run = Cli(Home.Path(), c.Args);
        EXPECT_EQ(run.Status, c.Status) << run.Err;
        if (*c.Out) {
            EXPECT_TRUE(Has(run.Out, c.Out)) << run.Out;
        }
        if (*c.Err) {
            EXPECT_TRUE(Has(run.Err, c.Err)) << run.Err;
        }
    }
}

TEST_F(CliHabits, FoldersLongValuesShortFormsAndQuiet) {
    // A folder of sources walked as a drop on the main window: media files only, sub-folders included.
    fs::create_directories(In / "sub");
    fs::copy_file(fx::Path(fx::H264AacMp4.Name), In / "a.mp4");
    fs::copy_file(fx::Path(fx::PcmWav.Name), In / "sub" / "b.wav");
    std::ofstream(In / "notes.txt") << "not a clip";
    fs::create_directory(In / "empty");

    TRun run = Cli(Home.Path(), {"convert", "--profile=MP3", "--output=" + Out.Path().string(), "-j", "2",
                                 In.Path().string(), (In / "empty").string()});
    EXPECT_EQ(run.Status, 1) << run.Err;  // the empty folder counts as skipped
    EXPECT_TRUE(fs::exists(Out / "a.mp3"));
    EXPECT_TRUE(fs::exists(Out / "b.mp3"));
    EXPECT_FALSE(fs::exists(Out / "notes.mp3"));
    EXPECT_TRUE(Has(run.Err, "Converting 2 files, 2 at once")) << run.Err;
    EXPECT_TRUE(Has(run.Err, (In / "empty").string() + ": no media files in this folder")) << run.Err;

    // A skipped file takes no slot in the count line.
    run = Cli(Home.Path(), {"convert", "-p", "MP3", "-o", Out.Path().string(), "-j", "2",
                            fx::Path(fx::H264AacMp4.Name).string(), fx::Path(std::string(fx::NotMediaMp4)).string()});
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(Has(run.Err, "Converting 1 file, 1 at once, ")) << run.Err;
    EXPECT_TRUE(Has(run.Err, "(1 skipped)")) << run.Err;

    // -q: no summary and no progress, only the problem.
    run = Cli(Home.Path(), {"-q", "convert", "-p", "MP3", "-o", Out.Path().string(), "-y",
                            fx::Path(fx::H264AacMp4.Name).string(), fx::Path(std::string(fx::NotMediaMp4)).string()});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_FALSE(Has(run.Err, "Converting")) << run.Err;
    EXPECT_TRUE(Has(run.Err, "Skipped  " + fx::Path(std::string(fx::NotMediaMp4)).string())) << run.Err;
    run = Cli(Home.Path(), {"convert", "-q", "-p", "MP3", "-o", Out.Path().string(), "-y",
                            fx::Path(fx::H264AacMp4.Name).string()});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out + run.Err, "");
}
