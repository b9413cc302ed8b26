// Every shipped system profile converts: a run through the converter component on a fixture with
// video and audio (and, for audio-only profiles, on an audio fixture), checked with the probe.
#include <gtest/gtest.h>

#include <algorithm>

#include "ComponentRunConverter.h"
#include "FixtureWriter.h"
#include "FFmpegLoader.h"
#include "Fixtures.h"
#include "MainThread.h"
#include "TempDir.h"

using namespace tessera;
using tessera::testing::TTempDir;

// libx265 keeps one allocation of its own until process exit; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace {

std::vector<std::string> ProfileFiles() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(TESSERA_PROFILES_DIR))
        if (e.path().extension() == ".xml") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct TOutcome {
    TRunRow Row;
    std::vector<TSkippedJob> Skipped;
};

// Runs one job the way the run window does and waits for the end of the run.
TOutcome Convert(const TProfile& Profile, const std::filesystem::path& Source, const std::filesystem::path& OutDir) {
    TToBeConvertedFileList jobs("");
    jobs.Add(Source.string(), Profile.Clone());
    RIRovevIRE component;
    TComponentRunConverter converter(component);
    TAVProbe probe;
    EXPECT_TRUE(probe.LoadAVLib(""));
    TRunSettings settings;
    settings.OutputPath = OutDir.string();
    settings.StopSettleMs = 0;
    TConversionRun run(converter, probe, jobs, settings);
    TOutcome outcome;
    outcome.Skipped = run.Skipped();
    if (run.Rows().empty()) return outcome;
    run.Start(1);
    EXPECT_TRUE(WaitServingMainThread([&] { return run.Finished(); }, std::chrono::seconds(120)));
    outcome.Row = run.Rows()[0];
    if (outcome.Row.Status == TRowStatus::rsFinished) {
        EXPECT_EQ(run.Position(), run.Maximum());
        EXPECT_EQ(run.CurrentProgress(), run.Totals());
    }
    return outcome;
}

// Half a second of test pattern and tone: short, so that the large device sizes stay quick.
std::filesystem::path ShortAudioVideo(const std::filesystem::path& Dir) {
    EXPECT_TRUE(FFLoader().Load(ProbeLibraries)) << FFLoader().GetLastErrMsg();  // for the writer
    fixtures::TMediaRecipe recipe;
    recipe.Muxer = "mp4";
    recipe.HasVideo = true;
    recipe.Video.Encoder = "mpeg4";
    recipe.Video.Frames = 12;
    recipe.HasAudio = true;
    recipe.Audio.Encoder = "aac";
    recipe.Audio.Samples = 22050;
    const auto file = Dir / "short.mp4";
    EXPECT_EQ(fixtures::WriteMedia(file, recipe), "");
    return file;
}

class SystemProfileConverts : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(SystemProfileConverts, OutputProbesAsTheProfileSays) {
    TProfile profile;
    profile.LoadFromFile(std::filesystem::path(TESSERA_PROFILES_DIR) / (GetParam() + ".xml"));
    TTempDir in;
    std::vector<std::filesystem::path> sources{ShortAudioVideo(in.Path())};
    if (profile.IsAudioOnly()) sources.push_back(fixtures::Path(fixtures::PcmWav.Name));
    for (const auto& source : sources) {
        SCOPED_TRACE(source.string());
        TTempDir out;
        TOutcome r = Convert(profile, source, out.Path());
        ASSERT_TRUE(r.Skipped.empty()) << r.Skipped[0].Reason;
        ASSERT_EQ(r.Row.State, "Finish") << r.Row.Message;

        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(r.Row.OutputFile)) << probe.LastErrMsg();
        EXPECT_EQ(std::filesystem::path(r.Row.OutputFile).extension().string(), profile.FileExt());
        EXPECT_EQ(probe.VideoStreamCount() > 0, !profile.IsAudioOnly());
        EXPECT_EQ(probe.AudioStreamCount() > 0, !profile.AudioCodec().empty());
        TFileStreamInfo info;
        probe.GetFileStreamInfo(info);
        EXPECT_GT(info.Duration, 300000) << "duration " << info.Duration;
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, SystemProfileConverts, ::testing::ValuesIn(ProfileFiles()),
                         [](const ::testing::TestParamInfo<std::string>& Info) { return Info.param; });
