// Chunks across processes: 'convert --chunk K/N' runs at once into one folder, then 'join', against
// the same conversion in one run; a missing chunk; a re-run that finds its chunk done.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "EntryPoints.h"
#include "FFmpegLoader.h"
#include "FixtureWriter.h"
#include "LibraryObjects.h"
#include "RunProgram.h"
#include "TempFolder.h"

using namespace tessera;
namespace fs = std::filesystem;
namespace fx = tessera::fixtures;

namespace {

fx::TProgramRun Cli(const fs::path& Home, const std::vector<std::string>& Args) {
    return fx::RunProgram(TESSERA_CLI_PATH, Args, {"XDG_CONFIG_HOME=" + Home.string()});
}

// Presentation times of the video (in display order) and the audio, in microseconds.
std::pair<std::vector<int64_t>, std::vector<int64_t>> Times(const fs::path& File) {
    std::vector<int64_t> video, audio;
    TInputPtr input;
    const int opened = ff::avformat_open_input(TLibraryOut(input), File.c_str(), nullptr, nullptr);
    if (opened < 0 || ff::avformat_find_stream_info(input.get(), nullptr) < 0) return {};
    TPacketPtr packet = MakePacket();
    while (ff::av_read_frame(input.get(), packet.get()) >= 0) {
        const AVStream* st = input->streams[packet->stream_index];
        const int64_t t = ff::av_rescale_q(packet->pts, st->time_base, {1, AV_TIME_BASE});
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) video.push_back(t);
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) audio.push_back(t);
        ff::av_packet_unref(packet.get());
    }
    std::sort(video.begin(), video.end());
    return {video, audio};
}

class CliChunks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FFLoader().Load(EngineLibraries)) << FFLoader().GetLastErrMsg();
        Source = Work / "clip.mp4";
        ASSERT_EQ(fx::WriteMedia(Source, fx::H264AacClip(160, 120, 12)), "");
        fs::create_directories(Out.Path());
    }
    fx::TProgramRun Chunk(int K) {
        return Cli(Home.Path(), {"convert", "--chunk", std::to_string(K) + "/3", "-p", "MP4 H.264", "-o",
                                 Out.Path().string(), Source.string()});
    }

    fx::TTempFolder Home, Work, Out;
    fs::path Source;
};

TEST_F(CliChunks, ThreeProcessesThenJoinEqualOneRun) {
    std::vector<fx::TProgramRun> runs(3);
    {
        std::vector<std::thread> processes;
        for (int k = 1; k <= 3; ++k) processes.emplace_back([&, k] { runs[size_t(k - 1)] = Chunk(k); });
        for (auto& p : processes) p.join();
    }
    for (const auto& r : runs) EXPECT_EQ(r.Status, 0) << r.Err;
    const fs::path area = Out / ".tessera-chunks" / "clip.mp4";
    ASSERT_TRUE(fs::exists(area / "chunk-2-of-3.mp4"));

    // Run again: every chunk is there, nothing is encoded twice.
    const auto written = fs::last_write_time(area / "chunk-2-of-3.mp4");
    const fx::TProgramRun again = Chunk(2);
    EXPECT_EQ(again.Status, 0) << again.Err;
    EXPECT_NE(again.Err.find("Present"), std::string::npos) << again.Err;
    EXPECT_EQ(fs::last_write_time(area / "chunk-2-of-3.mp4"), written);

    const fx::TProgramRun join = Cli(Home.Path(), {"join", "-o", Out.Path().string()});
    ASSERT_EQ(join.Status, 0) << join.Err;
    EXPECT_FALSE(fs::exists(Out / ".tessera-chunks"));
    // Joined once: a second join finds nothing left and succeeds.
    const fx::TProgramRun second = Cli(Home.Path(), {"join", "-o", Out.Path().string()});
    EXPECT_EQ(second.Status, 0) << second.Err;
    EXPECT_NE(second.Err.find("Nothing to join"), std::string::npos) << second.Err;

    fx::TTempFolder single;
    const fx::TProgramRun one = Cli(Home.Path(), {"convert", "-p", "MP4 H.264", "-o", single.Path().string(), Source.string()});
    ASSERT_EQ(one.Status, 0) << one.Err;
    const auto joined = Times(Out / "clip.mp4"), whole = Times(single / "clip.mp4");
    EXPECT_EQ(joined.first.size(), 300u);
    EXPECT_EQ(joined.first, whole.first);
    EXPECT_EQ(joined.second, whole.second);
}

// Two sources of one output name (a/clip.mp4, b/clip.mp4) never share chunks: the second is refused.
TEST_F(CliChunks, TwoSourcesOfOneOutputNameNeverShareChunks) {
    fs::create_directories(Work / "b");
    fs::copy_file(Source, Work / "b" / "clip.mp4");
    const fx::TProgramRun run = Cli(Home.Path(), {"convert", "--chunk", "1/3", "-p", "MP4 H.264", "-o", Out.Path().string(),
                                                  Source.string(), (Work / "b" / "clip.mp4").string()});
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("holds the chunks of another source"), std::string::npos) << run.Err;
}

TEST_F(CliChunks, JoinRefusesAMissingChunkAndFinishesLater) {
    for (int k : {1, 3}) ASSERT_EQ(Chunk(k).Status, 0);
    fx::TProgramRun join = Cli(Home.Path(), {"join", "-o", Out.Path().string()});
    EXPECT_EQ(join.Status, 1);
    EXPECT_NE(join.Err.find("chunk 2 of 3 is missing"), std::string::npos) << join.Err;
    EXPECT_NE(join.Err.find("chunk-2-of-3.mp4"), std::string::npos) << join.Err;
    EXPECT_FALSE(fs::exists(Out / "clip.mp4"));

    ASSERT_EQ(Chunk(2).Status, 0);
    join = Cli(Home.Path(), {"join", "-o", Out.Path().string()});
    EXPECT_EQ(join.Status, 0) << join.Err;
    EXPECT_EQ(Times(Out / "clip.mp4").first.size(), 300u);
}

// --chunks N on one machine: the chunks in processes of their own at once, joined, equal to one run;
// the output is there afterwards, so a second run refuses to write it again without --overwrite.
TEST_F(CliChunks, ChunksOnOneMachineEqualOneRun) {
    const fx::TProgramRun run =
        Cli(Home.Path(), {"convert", "--chunks", "3", "-p", "MP4 H.264", "-o", Out.Path().string(), Source.string()});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Err.find("(3 chunks)"), std::string::npos) << run.Err;
    EXPECT_FALSE(fs::exists(Out / ".tessera-chunks"));
    fx::TTempFolder single;
    ASSERT_EQ(Cli(Home.Path(), {"convert", "-p", "MP4 H.264", "-o", single.Path().string(), Source.string()}).Status, 0);
    EXPECT_EQ(Times(Out / "clip.mp4"), Times(single / "clip.mp4"));

    const fx::TProgramRun again =
        Cli(Home.Path(), {"convert", "--chunks", "3", "-p", "MP4 H.264", "-o", Out.Path().string(), Source.string()});
    EXPECT_EQ(again.Status, 1);
    EXPECT_NE(again.Err.find("exists already"), std::string::npos) << again.Err;

    // A source in the output folder under the output's name is never replaced, even with --overwrite:
    // it goes through the run, which names its output apart.
    const auto before = fs::file_size(Out / "clip.mp4");
    const auto written = fs::last_write_time(Out / "clip.mp4");
    const fx::TProgramRun self = Cli(Home.Path(), {"convert", "--chunks", "3", "--overwrite", "-p", "MP4 H.264", "-o",
                                                   Out.Path().string(), (Out / "clip.mp4").string()});
    EXPECT_EQ(fs::file_size(Out / "clip.mp4"), before);
    EXPECT_EQ(fs::last_write_time(Out / "clip.mp4"), written) << self.Err;
}

// The contrib/ recipes: GNU parallel runs the chunks then the join; the Slurm script submits an
// array and a join that waits for it, and its array tasks and join job do the work.
// The recipes find tessera-cli on the PATH (after Before, when given).
std::vector<std::string> RecipeEnv(const fs::path& Home, std::vector<std::string> More = {}, const fs::path& Before = {}) {
    const char* bin = std::getenv("TESSERA_BIN_DIR");
    const char* path = std::getenv("PATH");
    More.push_back("PATH=" + (Before.empty() ? std::string() : Before.string() + ":") + (bin ? bin : ".") + ":" +
                   (path ? path : "/usr/bin:/bin"));
    More.push_back("XDG_CONFIG_HOME=" + Home.string());
    return More;
}
const fs::path Contrib = fs::path(TESSERA_SOURCE_DIR) / "contrib";

TEST_F(CliChunks, ParallelRecipe) {
    if (fx::RunProgram("/bin/sh", {"-c", "command -v parallel"}).Status != 0) GTEST_SKIP() << "GNU parallel is not installed";
    const fs::path list = Work / "list.txt";
    std::ofstream(list) << Source.string() << "\n";
    const fx::TProgramRun run = fx::RunProgram((Contrib / "convert-chunks-with-parallel.sh").string(),
                                               {"3", list.string(), Out.Path().string(), "MP4 H.264"}, RecipeEnv(Home.Path()));
    ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
    EXPECT_EQ(Times(Out / "clip.mp4").first.size(), 300u);
    EXPECT_FALSE(fs::exists(Out / ".tessera-chunks"));
}

TEST_F(CliChunks, SlurmRecipe) {
    const fs::path list = Work / "list.txt";
    std::ofstream(list) << Source.string() << "\n";
    const std::vector<std::string> args = {list.string(), Out.Path().string(), "MP4 H.264"};
    auto script = [&](std::vector<std::string> Env, const fs::path& Before = {}) {
        std::vector<std::string> a = {"3"};
        a.insert(a.end(), args.begin(), args.end());
        return fx::RunProgram((Contrib / "tessera-slurm-chunks.sh").string(), a, RecipeEnv(Home.Path(), std::move(Env), Before));
    };
    // Submitted: an array of three, then a join that waits for it (a stand-in sbatch records both).
    fx::TTempFolder bin;
    const fs::path calls = bin / "calls.txt";
    std::ofstream(bin / "sbatch") << "#!/bin/sh\necho \"$*\" >> " << calls.string() << "\necho 4242\n";
    fs::permissions(bin / "sbatch", fs::perms::owner_all);
    const fx::TProgramRun submit = script({}, bin.Path());
    ASSERT_EQ(submit.Status, 0) << submit.Err;
    std::ifstream in(calls);
    std::string array, join;
    std::getline(in, array);
    std::getline(in, join);
    EXPECT_NE(array.find("--array=1-3"), std::string::npos) << array;
    EXPECT_NE(join.find("--dependency=afterany:4242"), std::string::npos) << join;
    EXPECT_NE(join.find("TESSERA_CHUNKS_JOIN=1"), std::string::npos) << join;

    // The array's tasks at once, then the join job.
    std::vector<fx::TProgramRun> tasks(3);
    {
        std::vector<std::thread> running;
        for (int k = 1; k <= 3; ++k)
            running.emplace_back([&, k] { tasks[size_t(k - 1)] = script({"SLURM_ARRAY_TASK_ID=" + std::to_string(k)}); });
        for (auto& t : running) t.join();
    }
    for (const auto& t : tasks) EXPECT_EQ(t.Status, 0) << t.Err;
    const fx::TProgramRun joined = script({"TESSERA_CHUNKS_JOIN=1"});
    ASSERT_EQ(joined.Status, 0) << joined.Err;
    EXPECT_EQ(Times(Out / "clip.mp4").first.size(), 300u);
}

}  // namespace
