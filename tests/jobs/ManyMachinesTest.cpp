// The many-machine recipes of contrib/ as the README gives them: GNU parallel running four shards at
// once into one folder (on this machine, and through an ssh login file naming this machine), and a
// Slurm job array's tasks. Every source is converted exactly once, no two outputs share a name and
// no file already in the folder is overwritten.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>
#include <sstream>

#include "AVProbe.h"
#include "ConversionEvents.h"
#include "Fixtures.h"
#include "RunProgram.h"
#include "TempDir.h"

using namespace tessera;
using tessera::testing::ReadBytes;
using tessera::testing::TTempDir;
using tessera::testing::WriteBytes;
namespace fs = std::filesystem;

namespace {

const fs::path Contrib = fs::path(TESSERA_SOURCE_DIR) / "contrib";

std::vector<std::string> Env(const fs::path& Home, std::vector<std::string> More = {}) {
    const char* bin = std::getenv("TESSERA_BIN_DIR");
    const char* path = std::getenv("PATH");
    More.push_back("PATH=" + std::string(bin ? bin : ".") + ":" + (path ? path : "/usr/bin:/bin"));
    More.push_back("XDG_CONFIG_HOME=" + Home.string());
    return More;
}

bool HaveParallel() {
    return fixtures::RunProgram("/bin/sh", {"-c", "command -v parallel"}).Status == 0;
}

// Seven sources, four of them named clip.wav in different folders, listed first so that every
// shard's first file wants the same output name.
struct TBatch {
    TTempDir Src, Out, Logs;
    std::vector<std::string> Sources;
    fs::path List = Src / "list.txt";
    std::string Precious = "an output of an earlier run";

    TBatch() {
        const std::string wav = ReadBytes(fixtures::Path(fixtures::PcmWav.Name));
        const std::string mp3 = ReadBytes(fixtures::Path(fixtures::TaggedMp3.Name));
        for (const char* d : {"a", "b", "c", "d"}) {
            fs::create_directories(Src / d);
            Sources.push_back((Src / d / "clip.wav").string());
            WriteBytes(Sources.back(), wav);
        }
        for (const char* f : {"a/tone.wav", "b/tone.wav", "c/song.mp3"}) {
            Sources.push_back((Src / f).string());
            WriteBytes(Sources.back(), std::string(f).ends_with(".mp3") ? mp3 : wav);
        }
        std::string list;
        for (const auto& s : Sources) list += s + "\n";
        WriteBytes(List, list);
        WriteBytes(Out / "clip.mp3", Precious);
    }

    // The shards' event streams: every source once, outputs distinct, all finished and complete.
    void Check(const std::vector<fs::path>& Streams) {
        std::map<std::string, int> converted;
        std::set<std::string> outputs;
        int ends = 0;
        for (const auto& stream : Streams) {
            std::istringstream lines(ReadBytes(stream));
            std::string line;
            while (std::getline(lines, line)) {
                std::optional<TConversionEvent> e = DecodeEvent(line);
                ASSERT_TRUE(e) << line;
                if (e->Kind == TEventKind::ekTask) {
                    ++converted[e->Input];
                    EXPECT_TRUE(outputs.insert(e->Output).second) << "two shards wrote " << e->Output;
                }
                if (e->Kind == TEventKind::ekEnd) {
                    ++ends;
                    EXPECT_TRUE(e->Finished) << line;
                }
            }
        }
        EXPECT_EQ(ends, int(Sources.size()));
        for (const auto& s : Sources) EXPECT_EQ(converted[s], 1) << s;
        EXPECT_EQ(ReadBytes(Out / "clip.mp3"), Precious);
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadAVLib(""));
        for (const auto& o : outputs) {
            EXPECT_TRUE(probe.LoadFile(o)) << o;
            TFileStreamInfo info;
            probe.GetFileStreamInfo(info);
            EXPECT_NEAR(double(info.Duration), 2e6, 1e5) << o;
            probe.CloseFile();
        }
        size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(Out.Path())) ++files;
        EXPECT_EQ(files, Sources.size() + 1);  // the outputs and the earlier file, nothing else
    }
};

}  // namespace

TEST(ManyMachines, GnuParallelShardsConvertEverySourceOnceIntoOneFolder) {
    if (!HaveParallel()) GTEST_SKIP() << "GNU parallel is not installed (make deps installs it)";
    for (bool viaLoginFile : {false, true}) {
        SCOPED_TRACE(viaLoginFile ? "ssh login file naming this machine" : "this machine");
        TTempDir home;
        TBatch batch;
        std::vector<std::string> args = {(Contrib / "convert-with-parallel.sh").string(), "4", batch.List.string(),
                                         batch.Out.Path().string(), "MP3", batch.Logs.Path().string()};
        if (viaLoginFile) {
            WriteBytes(home / "nodes", "4/:\n");  // four jobs on this machine
            args.push_back((home / "nodes").string());
        }
        const fixtures::TProgramRun r = fixtures::RunProgram("/bin/bash", args, Env(home.Path()));
        EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
        std::vector<fs::path> streams;
        for (int k = 1; k <= 4; ++k) streams.push_back(batch.Logs / ("shard-" + std::to_string(k) + ".jsonl"));
        batch.Check(streams);
    }
}

TEST(ManyMachines, SlurmArrayTasksCoverTheList) {
    TTempDir home;
    TBatch batch;
    constexpr int Tasks = 3;
    std::vector<std::future<fixtures::TProgramRun>> runs;
    for (int k = 1; k <= Tasks; ++k)
        runs.push_back(std::async(std::launch::async, [&, k] {
            return fixtures::RunProgram(
                "/bin/bash",
                {(Contrib / "tessera-slurm.sh").string(), batch.List.string(), batch.Out.Path().string(), "MP3"},
                Env(home.Path(), {"SLURM_ARRAY_TASK_ID=" + std::to_string(k), "SLURM_ARRAY_TASK_COUNT=" + std::to_string(Tasks),
                                  "SLURM_ARRAY_JOB_ID=77", "SLURM_SUBMIT_DIR=" + batch.Logs.Path().string()}));
        }));
    for (auto& r : runs) {
        const fixtures::TProgramRun run = r.get();
        EXPECT_EQ(run.Status, 0) << run.Err;
    }
    std::vector<fs::path> streams;
    for (int k = 1; k <= Tasks; ++k) streams.push_back(batch.Logs / ("tessera-77-" + std::to_string(k) + ".jsonl"));
    batch.Check(streams);
}
