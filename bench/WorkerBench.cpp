// Per-job cost of worker processes: a batch of 40 one-second clips converted in this process
// (the converter component) and in worker processes (tessera-cli worker), one and four at a time,
// in the same run; reports both times and how much slower the workers are (goal: at most 5 %).
//
// Usage: worker_bench [clip-count]   (default 40)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ComponentRunConverter.h"
#include "FFmpegLoader.h"
#include "FFmpegVCL.h"
#include "FixtureWriter.h"
#include "MainThread.h"
#include "WorkerRunConverter.h"

using namespace tessera;
namespace fs = std::filesystem;

namespace {

// Seconds for the batch, -1 when a task failed.
double RunBatch(IRunConverter& C, const std::vector<fs::path>& Clips, const fs::path& OutDir, int ThreadCount) {
    bool ended = false, failed = false;
    C.SetEvents(nullptr, [&](int AIndex, bool AFinished, bool, const std::string& AMessage) {
        if (AIndex < 0)
            ended = true;
        else if (!AFinished) {
            std::fprintf(stderr, "task %d: %s\n", AIndex, AMessage.c_str());
            failed = true;
        }
    });
    C.LoadAVLib("");
    C.SetCodecThreads(1);
    for (size_t i = 0; i < Clips.size(); ++i) {
        TOutputOptions out;
        out.VideoCodec = "libx264";
        out.VideoPreset = "libx264-normal";
        out.VideoBitrate = 1000000;
        out.AudioCodec = "aac";
        out.AudioBitrate = 128000;
        const fs::path output = OutDir / ("out" + std::to_string(i) + ".mp4");
        fs::remove(output);
        const int index = C.AddInput(Clips[i].string(), TInputOptions{});
        if (index < 0 || !C.AddOutput(index, output.string(), out)) {
            std::fprintf(stderr, "%s\n", C.LastErrMsg().c_str());
            return -1;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    C.StartConvert(ThreadCount);
    WaitServingMainThread([&] { return ended; });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    C.SetEvents(nullptr, nullptr);
    C.ClearTasks();
    return failed ? -1 : seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int clipCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    if (!FFLoader().Load(EngineLibraries)) {
        std::fprintf(stderr, "%s\n", FFLoader().GetLastErrMsg().c_str());
        return 1;
    }
    const fs::path dir = fs::path(TESSERA_BENCH_DIR) / "worker-bench";
    fs::create_directories(dir);
    const fs::path clip = dir / "clip-1s.mp4";
    if (!fs::exists(clip)) {
        const std::string error = fixtures::WriteMedia(clip, fixtures::H264AacClip(640, 360, 1));
        if (!error.empty()) {
            std::fprintf(stderr, "cannot make %s: %s\n", clip.c_str(), error.c_str());
            return 1;
        }
    }
    const std::vector<fs::path> clips(size_t(clipCount), clip);
    std::printf("%d clips of 1 s, 640x360 H.264/AAC -> H.264/AAC, codec threads 1, %u cores\n", clipCount,
                std::thread::hardware_concurrency());
    for (int n : {1, 4}) {
        // Best of two rounds each, alternating, so both see the same machine.
        double inProcess = 1e9, workers = 1e9;
        for (int round = 0; round < 2; ++round) {
            RIRovevIRE component;
            TComponentRunConverter local(component);
            const double a = RunBatch(local, clips, dir, n);
            TWorkerSettings settings;
            settings.Program = (fs::path(TESSERA_BIN_DIR) / "tessera-cli").string();
            TWorkerRunConverter remote(settings);
            const double b = RunBatch(remote, clips, dir, n);
            if (a < 0 || b < 0) return 1;
            inProcess = std::min(inProcess, a);
            workers = std::min(workers, b);
        }
        std::printf("%d at once: in-process %6.2f s  workers %6.2f s  workers %+.1f %%\n", n, inProcess, workers,
                    (workers / inProcess - 1) * 100);
    }
    return 0;
}
