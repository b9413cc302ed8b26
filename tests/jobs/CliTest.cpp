// tessera-cli profiles and convert, run as a user would.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Fixtures.h"
#include "Profile.h"
#include "RunProgram.h"
#include "TempDir.h"

using namespace tessera;
using tessera::testing::ReadBytes;
using tessera::testing::TTempDir;

namespace {

using TResult = fixtures::TProgramRun;

// Runs tessera-cli with its user data under Home.
TResult Cli(const std::filesystem::path& Home, const std::vector<std::string>& Args) {
    const char* bin = std::getenv("TESSERA_BIN_DIR");
    return fixtures::RunProgram((std::filesystem::path(bin ? bin : ".") / "tessera-cli").string(), Args,
                                {"XDG_CONFIG_HOME=" + Home.string()});
}

}  // namespace

TEST(Cli, ProfilesListsSystemThenUserProfiles) {
    TTempDir home;
    TResult before = Cli(home.Path(), {"profiles"});
    ASSERT_EQ(before.Status, 0);
    EXPECT_NE(before.Out.find("AVI MPEG-4 (.avi)\n"), std::string::npos);
    // The user profiles folder is created on first use; a user profile is listed after the system ones.
    auto folders = std::filesystem::recursive_directory_iterator(home.Path());
    std::filesystem::path userFolder;
    for (const auto& e : folders)
        if (e.is_directory() && e.path().filename() == "UserProfiles") userFolder = e.path();
    ASSERT_FALSE(userFolder.empty());
    TProfile mine;
    mine.SetSysProfileName("AVI MPEG-4");
    mine.SetName("Zz Mine");
    mine.SetFileExt("avi");
    mine.SaveToFile(userFolder / "mine.xml");
    TResult after = Cli(home.Path(), {"profiles"});
    EXPECT_EQ(after.Out, before.Out + "Zz Mine (.avi)\n");
}

TEST(Cli, ConvertRunsSkipsAndNeverOverwritesASource) {
    TTempDir home, out;
    const std::string mp4 = fixtures::Path(fixtures::H264AacMp4.Name).string();
    const std::string bad = fixtures::Path(fixtures::NotMediaMp4).string();

    TResult r = Cli(home.Path(), {"convert", "--profile", "AVI MPEG-4", "--output", out.Path().string(), mp4, mp4});
    EXPECT_EQ(r.Status, 0) << r.Out;
    EXPECT_TRUE(std::filesystem::exists(out / "h264_aac.avi"));
    EXPECT_TRUE(std::filesystem::exists(out / "h264_aac[1].avi"));
    EXPECT_NE(r.Out.find("Finish"), std::string::npos);

    // A file that cannot be converted makes the exit status 1; the others still convert.
    r = Cli(home.Path(), {"convert", "--profile", "mp3", "--parallel", "2", "--output", out.Path().string(), bad, mp4});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Out.find("Skipped"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(out / "h264_aac.mp3"));

    // With --overwrite, a source in the output folder with the profile's extension is kept.
    const std::string source = (out / "h264_aac.avi").string();
    const std::string before = ReadBytes(source);
    r = Cli(home.Path(), {"convert", "--profile", "AVI MPEG-4 (.avi)", "--overwrite", "--output", out.Path().string(), source});
    EXPECT_EQ(r.Status, 0) << r.Out;
    EXPECT_EQ(ReadBytes(source), before);
    EXPECT_TRUE(std::filesystem::exists(out / "h264_aac[2].avi"));

    // Bad command lines.
    EXPECT_EQ(Cli(home.Path(), {"convert", "--profile", "no such profile", mp4}).Status, 2);
    EXPECT_EQ(Cli(home.Path(), {"convert", mp4}).Status, 2);
    EXPECT_EQ(Cli(home.Path(), {"convert", "--profile", "MP3", "--parallel", "-1", mp4}).Status, 2);
    EXPECT_EQ(Cli(home.Path(), {"convert", "--profile", "MP3", "--codec-threads", "many", mp4}).Status, 2);
}

TEST(Cli, ConvertTakesConcurrencyFromTheSettingsUnlessGiven) {
    TTempDir home, out;
    const std::string mp4 = fixtures::Path(fixtures::H264AacMp4.Name).string();
    ASSERT_EQ(Cli(home.Path(), {"profiles"}).Status, 0);  // makes the user data folder
    std::filesystem::path dataFolder;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.Path()))
        if (e.is_directory() && e.path().filename() == "UserProfiles") dataFolder = e.path().parent_path();
    ASSERT_FALSE(dataFolder.empty());
    tessera::testing::WriteBytes(dataFolder / "tessera-cli.ini", "[General]\nSimultaneousConversions=1\nCodecThreadsPerConversion=3\n");

    const std::vector<std::string> files = {mp4, mp4};
    auto run = [&](std::vector<std::string> Options) {
        std::vector<std::string> args = {"convert", "--profile", "mp3", "--output", out.Path().string()};
        args.insert(args.end(), Options.begin(), Options.end());
        args.insert(args.end(), files.begin(), files.end());
        return Cli(home.Path(), args);
    };
    TResult r = run({});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Err.find("2 file(s), 1 at once, 3 codec thread(s) each"), std::string::npos) << r.Err;
    r = run({"--parallel", "auto", "--codec-threads", "2"});
    EXPECT_NE(r.Err.find("2 file(s), 2 at once, 2 codec thread(s) each"), std::string::npos) << r.Err;
}
