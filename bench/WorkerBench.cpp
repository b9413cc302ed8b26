// What worker processes cost: the same run (a profile, default "MP4 H.264"; conversions at once and
// codec threads chosen automatically, as the run window and `tessera-cli convert` do) converted in
// this process (the converter component) and in worker processes (tessera-cli worker), on two
// batches: 16 clips of 8 s 720p, and 200 clips of 1 s 640x360. The two sides alternate (in, workers,
// workers, in, ...) so a drift of the machine's load falls on both; the medians are compared.
// Wall time is what a user waits for: the run's set-up (probing the sources, making the tasks) and
// the run from its start to its end; the run alone is shown as well, as in process the converter
// opens every source while the tasks are made and a worker opens its source when it takes the task.
// CPU time is user + system of this process and of its ended children (the workers), so it also
// shows what the waiting costs. Goal: workers at most 1.03x in-process in wall and CPU time.
//
// Usage: worker_bench [pairs] [profile-name-part] [long|short]   (default 3 pairs, "MP4 H.264", both
// batches; "long" or "short" runs that batch only)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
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
#include "ProcessUsage.h"
#include "Profile.h"
#include "ToBeConvertedFile.h"
#include "WorkerRunConverter.h"

using namespace tessera;
namespace fs = std::filesystem;
using bench::LoadAverage;

namespace {

// User + system time of this process and of its children that have been waited for, in seconds.
double CpuSecondsWithChildren() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        getrusage(who, &u);
        total += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

struct TTimes {
    double Seconds = -1;     // set-up and run
    double RunSeconds = -1;  // from the start to the end
    double CpuSeconds = -1;
    uint64_t WakeUps = 0;  // of this process's main thread while it waited for the run
};

TTimes Run(const std::vector<fs::path>& Clips, const TProfile& Profile, const fs::path& OutDir, bool Workers) {
    fs::remove_all(OutDir);
    fs::create_directories(OutDir);
    TToBeConvertedFileList jobs("");
    for (const fs::path& clip : Clips) jobs.Add(clip.string(), Profile.Clone());
    TAVProbe probe;
    probe.LoadAVLib("");
    TRunSettings settings;
    settings.OutputPath = OutDir.string();
    settings.DestFileExistAction = 1;
    settings.StopSettleMs = 0;
    settings.SimultaneousConversions = 0;
    settings.CodecThreadsPerConversion = 0;
    TTimes t;
    const double cpuStart = CpuSecondsWithChildren();
    double seconds = -1, runSeconds = -1;
    bool ok = true;
    uint64_t wakeUps = 0;
    {
        RIRovevIRE component;
        std::unique_ptr<IRunConverter> converter;
        if (Workers) {
            TWorkerSettings worker;
            worker.Program = (fs::path(TESSERA_BIN_DIR) / "tessera-cli").string();
            converter = std::make_unique<TWorkerRunConverter>(worker);
        } else {
            converter = std::make_unique<TComponentRunConverter>(component);
        }
        const auto setUp = std::chrono::steady_clock::now();
        TConversionRun run(*converter, probe, jobs, settings);
        if (run.Rows().size() != Clips.size()) {
            std::fprintf(stderr, "%zu of %zu jobs were skipped\n", Clips.size() - run.Rows().size(), Clips.size());
            return t;
        }
        const auto start = std::chrono::steady_clock::now();
        const uint64_t wakeStart = MainThreadWakeUps();
        run.Start();
        WaitServingMainThread([&] { return run.Finished(); });
        const auto end = std::chrono::steady_clock::now();
        seconds = std::chrono::duration<double>(end - setUp).count();
        runSeconds = std::chrono::duration<double>(end - start).count();
        wakeUps = MainThreadWakeUps() - wakeStart;
        for (const TRunRow& row : run.Rows())
            if (row.Status != TRowStatus::rsFinished) {
                std::fprintf(stderr, "%s: %s\n", row.Name.c_str(), row.Message.c_str());
                ok = false;
            }
    }  // the converter's end waits for its workers, so their CPU time is counted
    if (!ok) return t;
    t.Seconds = seconds;
    t.RunSeconds = runSeconds;
    t.CpuSeconds = CpuSecondsWithChildren() - cpuStart;
    t.WakeUps = wakeUps;
    return t;
}

fs::path MakeClip(const fs::path& Dir, int Width, int Height, int Seconds) {
    const fs::path clip =
        Dir / ("clip" + std::to_string(Width) + "x" + std::to_string(Height) + "-" + std::to_string(Seconds) + "s.mp4");
    if (fs::exists(clip)) return clip;
    const std::string error = fixtures::WriteMedia(clip, fixtures::H264AacClip(Width, Height, Seconds));
    if (!error.empty()) {
        std::fprintf(stderr, "cannot make %s: %s\n", clip.c_str(), error.c_str());
        return {};
    }
    return clip;
}

double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    const size_t n = V.size();
    return n % 2 ? V[n / 2] : (V[n / 2 - 1] + V[n / 2]) / 2;
}

bool Compare(const std::string& What, const std::vector<fs::path>& Clips, const TProfile& Profile, const fs::path& Dir,
             int Pairs) {
    constexpr double Goal = 1.03;
    std::vector<double> wall[2], run[2], cpu[2], wakesPerSecond[2];
    for (int pair = 0; pair < Pairs; ++pair) {
        // in, workers / workers, in / ...
        for (int k = 0; k < 2; ++k) {
            const bool workers = (pair + k) % 2 == 1;
            const TTimes t = Run(Clips, Profile, Dir / (workers ? "workers" : "in-process"), workers);
            if (t.Seconds < 0) {
                std::printf("%-20s failed\n", What.c_str());
                return false;
            }
            wall[workers].push_back(t.Seconds);
            run[workers].push_back(t.RunSeconds);
            cpu[workers].push_back(t.CpuSeconds);
            wakesPerSecond[workers].push_back(double(t.WakeUps) / t.RunSeconds);
            std::printf("  %-20s pair %d %-10s wall %7.2f s (run %7.2f s)  cpu %7.1f s  main-thread wake-ups %6.1f/s\n",
                        What.c_str(), pair + 1, workers ? "workers" : "in-process", t.Seconds, t.RunSeconds,
                        t.CpuSeconds, double(t.WakeUps) / t.RunSeconds);
            std::fflush(stdout);
        }
    }
    const double wallRatio = Median(wall[1]) / Median(wall[0]), cpuRatio = Median(cpu[1]) / Median(cpu[0]);
    const double runRatio = Median(run[1]) / Median(run[0]);
    const bool ok = wallRatio <= Goal && cpuRatio <= Goal;
    std::printf(
        "%-20s in-process %7.2f s %7.1f cpu s   workers %7.2f s %7.1f cpu s   wall %.3fx (run alone %.3fx)  "
        "cpu %.3fx  (goal <= %.2fx)%s\n",
        What.c_str(), Median(wall[0]), Median(cpu[0]), Median(wall[1]), Median(cpu[1]), wallRatio, runRatio, cpuRatio,
        Goal, ok ? "" : "  <- goal missed");
    std::fflush(stdout);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string profileName = argc > 2 ? argv[2] : "MP4 H.264";
    const std::string batch = argc > 3 ? argv[3] : "";
    if (!batch.empty() && batch != "long" && batch != "short") {
        std::fprintf(stderr, "the batch is \"long\" or \"short\", not \"%s\"\n", batch.c_str());
        return 1;
    }
    TProfileList profiles;
    const TProfile* profile = bench::LoadEngineAndProfile(profiles, profileName);
    if (!profile) return 1;
    const fs::path dir = fs::path(TESSERA_BENCH_DIR) / "worker-bench";
    fs::create_directories(dir);
    const fs::path long720 = MakeClip(dir, 1280, 720, 8), short360 = MakeClip(dir, 640, 360, 1);
    if (long720.empty() || short360.empty()) return 1;

    std::printf("\"%s\", %d usable cores, load average %s, %d alternated pairs, medians\n",
                profile->DisplayName().c_str(), MachineCores(), LoadAverage().c_str(), pairs);
    int missed = 0, goals = 0;
    if (batch != "short") {
        ++goals;
        missed += Compare("16 x 8 s 720p", std::vector<fs::path>(16, long720), *profile, dir, pairs) ? 0 : 1;
    }
    if (batch != "long") {
        ++goals;
        missed += Compare("200 x 1 s 360p", std::vector<fs::path>(200, short360), *profile, dir, pairs) ? 0 : 1;
    }
    std::printf("%d of %d goals missed; load average at the end %s\n", missed, goals, LoadAverage().c_str());
    return 0;
}
