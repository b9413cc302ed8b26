// Throughput of the converter component on a batch of eight clips, run one at a time and two and
// four at once (StartConvert(1), (2), (4)); reports clips per second and the speed-up against one at
// a time measured in the same run.
//
// Usage: component_bench [seconds-of-clip]   (default 4 s of 640x360 with stereo audio per clip)
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "FFmpegLoader.h"
#include "FFmpegVCL.h"
#include "FixtureWriter.h"
#include "MainThread.h"

using namespace tessera;
namespace fs = std::filesystem;

namespace {

constexpr int ClipCount = 8;

// Seconds for the whole batch with ThreadCount tasks at once; -1 when a task failed.
double RunBatch(const std::vector<fs::path>& Clips, const fs::path& OutDir, int ThreadCount) {
    RIRovevIRE c;
    std::atomic<bool> ended{false}, failed{false};
    c.OnTerminate = [&](int AIndex, bool AFinished, bool AException, const std::string& AMessage) {
        if (AIndex < 0) {
            ended = true;
            WakeMainThread();
        } else if (!AFinished || AException) {
            std::fprintf(stderr, "task %d: %s\n", AIndex, AMessage.c_str());
            failed = true;
        }
    };
    for (size_t i = 0; i < Clips.size(); ++i) {
        TOutputOptions out;
        InitOutputOptions(out);
        out.VideoCodec = "libx264";
        out.VideoPreset = "libx264-normal";
        out.VideoBitrate = 1000000;
        out.AudioCodec = "aac";
        out.AudioBitrate = 128000;
        const int index = c.AddInput(Clips[i].string());
        const fs::path output = OutDir / ("n" + std::to_string(ThreadCount) + "_" + std::to_string(i) + ".mp4");
        fs::remove(output);
        if (index < 0 || !c.AddOutput(index, output.string(), &out)) {
            std::fprintf(stderr, "%s\n", c.LastErrMsg().c_str());
            return -1;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    c.StartConvert(ThreadCount);
    WaitServingMainThread([&] { return ended.load(); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return failed ? -1 : seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int clipSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    if (!FFLoader().Load(EngineLibraries)) {
        std::fprintf(stderr, "%s\n", FFLoader().GetLastErrMsg().c_str());
        return 1;
    }
    const fs::path dir = fs::path(TESSERA_BENCH_DIR) / "component-bench";
    fs::create_directories(dir);
    std::vector<fs::path> clips;
    for (int i = 0; i < ClipCount; ++i) {
        const fs::path clip = dir / ("clip" + std::to_string(i) + "-" + std::to_string(clipSeconds) + "s.mp4");
        if (!fs::exists(clip)) {
            const std::string error = fixtures::WriteMedia(clip, fixtures::H264AacClip(640, 360, clipSeconds));
            if (!error.empty()) {
                std::fprintf(stderr, "cannot make %s: %s\n", clip.c_str(), error.c_str());
                return 1;
            }
        }
        clips.push_back(clip);
    }
    std::printf("%d clips of %d s, 640x360 H.264/AAC -> H.264/AAC, codec threads 1, %u cores\n", ClipCount,
                clipSeconds, std::thread::hardware_concurrency());
    double one = 0;
    for (int n : {1, 2, 4}) {
        const double seconds = RunBatch(clips, dir, n);
        if (seconds < 0) return 1;
        if (n == 1) one = seconds;
        std::printf("StartConvert(%d): %6.2f s  %5.2f clips/s  %5.1fx realtime  speed-up %.2f\n", n, seconds,
                    ClipCount / seconds, ClipCount * clipSeconds / seconds, one / seconds);
    }
    return 0;
}
