// A run at the default concurrency against one conversion at a time, same run, with a profile
// (default "MP4 H.264"): a batch of 16 short 720p clips, and a single long 720p clip. Both sides use
// the run class with its automatic codec threads; the defaults also choose how many conversions go
// at once (ChooseConcurrency). Goal: the batch in at most 0.6x the time, the single clip no slower.
// Each side runs twice (mean shown). Wall and CPU time and the load average are shown: on a busy
// machine only the ratios mean much.
//
// Usage: batch_bench [short-clip-seconds] [long-clip-seconds] [profile-name-part]   (default 2, 24)
#include "ProcessUsage.h"
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ComponentRunConverter.h"
#include "Concurrency.h"
#include "ConversionRun.h"
#include "EngineRuns.h"
#include "FFmpegLoader.h"
#include "FFmpegVCL.h"
#include "FixtureWriter.h"
#include "MainThread.h"
#include "Profile.h"
#include "ToBeConvertedFile.h"

using namespace tessera;
namespace fs = std::filesystem;
using bench::LoadAverage;
using bench::ProcessCpuSeconds;

namespace {

constexpr int ShortClipCount = 16;

struct TTimes {
    double Seconds = -1;
    double CpuSeconds = -1;
    TConcurrency Chosen;
};

// One run of Clips with Profile; Simultaneous 0 is the default (automatic), 1 one at a time. Codec
// threads are automatic on both sides.
TTimes Run(const std::vector<fs::path>& Clips, const TProfile& Profile, const fs::path& OutDir, int Simultaneous) {
    fs::remove_all(OutDir);
    fs::create_directories(OutDir);
    TToBeConvertedFileList jobs("");
    for (const fs::path& clip : Clips) jobs.Add(clip.string(), Profile.Clone());
    RIRovevIRE component;
    TComponentRunConverter converter(component);
    TAVProbe probe;
    probe.LoadAVLib("");
    TRunSettings settings;
    settings.OutputPath = OutDir.string();
    settings.DestFileExistAction = 1;
    settings.StopSettleMs = 0;
    settings.SimultaneousConversions = Simultaneous;
    settings.CodecThreadsPerConversion = 0;
    TConversionRun run(converter, probe, jobs, settings);
    TTimes t;
    if (run.Rows().size() != Clips.size()) {
        std::fprintf(stderr, "%zu of %zu jobs were skipped\n", Clips.size() - run.Rows().size(), Clips.size());
        return t;
    }
    t.Chosen = run.Concurrency();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    run.Start();
    WaitServingMainThread([&] { return run.Finished(); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = ProcessCpuSeconds() - cpuStart;
    for (const TRunRow& row : run.Rows())
        if (row.Status != TRowStatus::rsFinished) {
            std::fprintf(stderr, "%s: %s\n", row.Name.c_str(), row.Message.c_str());
            return t;
        }
    t.Seconds = seconds;
    t.CpuSeconds = cpu;
    return t;
}

fs::path MakeClip(const fs::path& Dir, int Seconds, int Number) {
    const fs::path clip = Dir / ("clip720p-" + std::to_string(Seconds) + "s-" + std::to_string(Number) + ".mp4");
    if (fs::exists(clip)) return clip;
    const std::string error = fixtures::WriteMedia(clip, fixtures::H264AacClip(1280, 720, Seconds));
    if (!error.empty()) {
        std::fprintf(stderr, "cannot make %s: %s\n", clip.c_str(), error.c_str());
        return {};
    }
    return clip;
}

// Each side twice, in the order one, default, default, one, so a drift of the machine's load falls
// on both; the means are compared.
bool Compare(const char* What, const std::vector<fs::path>& Clips, const TProfile& Profile, const fs::path& Dir,
             double Goal) {
    TTimes one{0, 0, {}}, automatic{0, 0, {}};
    for (int side : {1, 0, 0, 1}) {
        const TTimes t = Run(Clips, Profile, Dir / (side ? "one-at-a-time" : "default"), side);
        if (t.Seconds < 0) {
            std::printf("%-22s failed\n", What);
            return false;
        }
        TTimes& mean = side ? one : automatic;
        mean.Chosen = t.Chosen;
        mean.Seconds += t.Seconds / 2;
        mean.CpuSeconds += t.CpuSeconds / 2;
    }
    const double ratio = automatic.Seconds / one.Seconds;
    const bool ok = ratio <= Goal;
    std::printf("%-22s %3d x %-2d %8.2f %8.1f   %3d x %-2d %8.2f %8.1f %7.2fx  (goal <= %.2fx)%s\n", What,
                one.Chosen.Simultaneous, one.Chosen.CodecThreads, one.Seconds, one.CpuSeconds,
                automatic.Chosen.Simultaneous, automatic.Chosen.CodecThreads, automatic.Seconds, automatic.CpuSeconds,
                ratio, Goal, ok ? "" : "  <- goal missed");
    std::fflush(stdout);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int shortSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    const int longSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 24;
    const std::string profileName = argc > 3 ? argv[3] : "MP4 H.264";
    TProfileList profiles;
    const TProfile* profile = bench::LoadEngineAndProfile(profiles, profileName);
    if (!profile) return 1;
    const fs::path dir = fs::path(TESSERA_BENCH_DIR) / "batch-bench";
    fs::create_directories(dir);
    std::vector<fs::path> batch;
    for (int i = 0; i < ShortClipCount; ++i) batch.push_back(MakeClip(dir, shortSeconds, i));
    const std::vector<fs::path> single = {MakeClip(dir, longSeconds, 0)};
    if (std::count(batch.begin(), batch.end(), fs::path()) > 0 || single[0].empty()) return 1;

    std::printf("\"%s\", %d cores, load average %s\n", profile->DisplayName().c_str(), MachineCores(),
                LoadAverage().c_str());
    std::printf("%-22s %-7s %8s %8s   %-7s %8s %8s %8s\n", "", "1 at a", "wall s", "cpu s", "default", "wall s",
                "cpu s", "ratio");
    const std::string batchName = std::to_string(ShortClipCount) + " x " + std::to_string(shortSeconds) + " s clips";
    const std::string singleName = "1 x " + std::to_string(longSeconds) + " s clip";
    int missed = 0;
    missed += Compare(batchName.c_str(), batch, *profile, dir, 0.6) ? 0 : 1;
    // The single clip gets the same choice either way; a few per cent are measuring noise.
    missed += Compare(singleName.c_str(), single, *profile, dir, 1.05) ? 0 : 1;
    std::printf("(conversions at once x codec threads each); %d of 2 goals missed; load average at the end %s\n",
                missed, LoadAverage().c_str());
    return 0;
}
