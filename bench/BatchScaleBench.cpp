// Scale of a batch in the converter component:
//   - 2,000 tasks of one-second clips queued and waiting: memory and descriptors each waiting task
//     holds (goal: under 64 KB and no descriptor);
//   - peak memory of a run of 40 clips against a run of 5, one task at a time (goal: within 1.2x).
// Each figure is measured in a child process of its own, so that peaks do not mix.
//
// Usage: batch_scale_bench [queued-tasks]   (default 2000)
//        batch_scale_bench queue N FOLDER | run N FOLDER   (the child measurements)
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FFmpegLoader.h"
#include "FFmpegVCL.h"
#include "FixtureWriter.h"
#include "MainThread.h"

using namespace tessera;
namespace fs = std::filesystem;

namespace {

// A field of /proc/self/status in KB ("VmRSS", "VmHWM").
long StatusKb(const std::string& Field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(Field + ":", 0) == 0) return std::atol(line.c_str() + Field.size() + 1);
    return -1;
}

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TOutputOptions Mp4Record() {
    TOutputOptions out;
    InitOutputOptions(out);
    out.VideoCodec = "libx264";
    out.VideoPreset = "libx264-normal";
    out.VideoBitrate = 500000;
    out.AudioCodec = "aac";
    out.AudioBitrate = 96000;
    return out;
}

bool AddTasks(RIRovevIRE& C, const fs::path& Clip, const fs::path& Folder, const std::string& Prefix, int Count) {
    const TOutputOptions out = Mp4Record();
    for (int i = 0; i < Count; ++i) {
        const int index = C.AddInput(Clip.string());
        if (index < 0 || !C.AddOutput(index, (Folder / (Prefix + std::to_string(i) + ".mp4")).string(), &out)) {
            std::fprintf(stderr, "task %d: %s\n", i, C.LastErrMsg().c_str());
            return false;
        }
    }
    return true;
}

// Child: Count tasks added and left waiting. Prints "rss-KB-per-task peak-KB-per-task fds add-seconds".
int Queue(int Count, const fs::path& Folder) {
    const fs::path clip = Folder / "clip.mp4";
    RIRovevIRE c;
    // The libraries' own first-use allocations are not the tasks'.
    if (!AddTasks(c, clip, Folder, "warm", 5)) return 1;
    c.ClearTasks();
    malloc_trim(0);
    const long rss = StatusKb("VmRSS"), peak = StatusKb("VmHWM");
    const int fds = OpenDescriptors();
    const auto start = std::chrono::steady_clock::now();
    if (!AddTasks(c, clip, Folder, "q", Count)) return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long rssAfter = StatusKb("VmRSS"), peakAfter = StatusKb("VmHWM");
    const int fdsAfter = OpenDescriptors();
    std::printf("%.2f %.2f %.4f %.3f\n", double(rssAfter - rss) / Count, double(peakAfter - peak) / Count,
                double(fdsAfter - fds) / Count, seconds);
    c.ClearTasks();
    return 0;
}

// Child: Count clips converted one at a time. Prints "peak-KB rss-KB-at-end seconds".
int Run(int Count, const fs::path& Folder) {
    const fs::path clip = Folder / "clip.mp4";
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
    const std::string prefix = "r" + std::to_string(Count) + "_";
    if (!AddTasks(c, clip, Folder, prefix, Count)) return 1;
    const auto start = std::chrono::steady_clock::now();
    c.StartConvert(1);
    WaitServingMainThread([&] { return ended.load(); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld %ld %.2f\n", StatusKb("VmHWM"), StatusKb("VmRSS"), seconds);
    c.ClearTasks();
    for (int i = 0; i < Count; ++i) fs::remove(Folder / (prefix + std::to_string(i) + ".mp4"));
    return failed ? 1 : 0;
}

// Runs this program with Args; the numbers of its one line of output.
std::vector<double> Child(const std::string& Args) {
    const std::string command = fs::read_symlink("/proc/self/exe").string() + " " + Args;
    std::vector<double> values;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return values;
    char line[256] = {};
    if (std::fgets(line, sizeof line, pipe)) {
        std::istringstream in(line);
        double v;
        while (in >> v) values.push_back(v);
    }
    if (::pclose(pipe) != 0) values.clear();
    return values;
}

}  // namespace

int main(int argc, char** argv) {
    if (!FFLoader().Load(EngineLibraries)) {
        std::fprintf(stderr, "%s\n", FFLoader().GetLastErrMsg().c_str());
        return 1;
    }
    if (argc == 4) {
        const std::string mode = argv[1];
        const int count = std::max(1, std::atoi(argv[2]));
        if (mode == "queue") return Queue(count, argv[3]);
        if (mode == "run") return Run(count, argv[3]);
    }
    const int queued = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const fs::path folder = fs::path(TESSERA_BENCH_DIR) / "batch-scale-bench";
    fs::create_directories(folder);
    const fs::path clip = folder / "clip.mp4";
    if (!fs::exists(clip)) {
        const std::string error = fixtures::WriteMedia(clip, fixtures::H264AacClip(320, 240, 1));
        if (!error.empty()) {
            std::fprintf(stderr, "cannot make %s: %s\n", clip.c_str(), error.c_str());
            return 1;
        }
    }
    std::printf("one-second 320x240 H.264/AAC clips -> H.264/AAC MP4\n");
    const std::vector<double> q = Child("queue " + std::to_string(queued) + " " + folder.string());
    if (q.size() != 4) return 1;
    std::printf("%d waiting tasks: %.1f KB resident and %.1f KB peak each (goal < 64), %.3f descriptors each "
                "(goal 0), added in %.2f s (%.2f ms each)\n",
                queued, q[0], q[1], q[2], q[3], 1000 * q[3] / queued);
    const std::vector<double> five = Child("run 5 " + folder.string());
    const std::vector<double> forty = Child("run 40 " + folder.string());
    if (five.size() != 3 || forty.size() != 3) return 1;
    std::printf("one at a time:  5 clips peak %.1f MB (end %.1f MB, %.2f s); 40 clips peak %.1f MB (end %.1f MB, "
                "%.2f s); ratio %.2f (goal <= 1.2)\n",
                five[0] / 1024, five[1] / 1024, five[2], forty[0] / 1024, forty[1] / 1024, forty[2],
                forty[0] / five[0]);
    return 0;
}
