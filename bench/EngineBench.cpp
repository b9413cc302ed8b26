// Conversion speed of the engine on typical jobs, against the libraries' own command-line tool running
// the same job with the same settings and thread count in the same run (when that tool is installed).
//
// Usage: engine_bench [seconds-of-clip [job-name-part [threads]]]
//   default: 20 s of 1280x720 test pattern with stereo audio, every job, 1 thread and automatic threads
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FFmpeg.h"
#include "FFmpegLoader.h"
#include "FixtureWriter.h"

using namespace tessera;
namespace fs = std::filesystem;

namespace {

using TOptions = std::vector<std::pair<std::string, std::string>>;

struct TJob {
    const char* Name;
    TOptions Options;              // engine options before the output
    std::vector<std::string> Peer;  // the same settings for the command-line tool
    const char* Output;
};

double Seconds(std::chrono::steady_clock::duration D) { return std::chrono::duration<double>(D).count(); }

double RunEngine(const fs::path& In, const TJob& Job, const fs::path& Out, int Threads) {
    auto start = std::chrono::steady_clock::now();
    TCustomFFmpeg e;
    e.ResetOptions();
    if (!e.MakeOptionContexts()) throw std::runtime_error("option contexts");
    e.Verbose = 0;
    e.ThreadCount = Threads;
    if (!e.OpenInputFile(In.string())) throw std::runtime_error(e.LastErrMsg);
    for (const auto& [n, v] : Job.Options) e.ParseOption(n, v);
    if (e.OpenOutputFile(Out.string(), false) < 0) throw std::runtime_error(e.LastErrMsg);
    e.TranscodeLoop();
    e.ReleaseAll();
    return Seconds(std::chrono::steady_clock::now() - start);
}

double RunPeer(const std::string& Tool, const fs::path& In, const TJob& Job, const fs::path& Out, int Threads) {
    std::vector<std::string> args = {Tool, "-nostdin", "-v", "error", "-y"};
    if (Threads > 0) args.insert(args.end(), {"-threads", std::to_string(Threads)});
    args.insert(args.end(), {"-i", In.string()});
    args.insert(args.end(), Job.Peer.begin(), Job.Peer.end());
    if (Threads > 0) args.insert(args.end(), {"-threads", std::to_string(Threads)});
    args.push_back(Out.string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("peer tool failed for " + std::string(Job.Name));
    return Seconds(std::chrono::steady_clock::now() - start);
}

std::string FindTool() {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin";
    size_t start = 0;
    while (start <= p.size()) {
        size_t colon = p.find(':', start);
        fs::path candidate = fs::path(p.substr(start, colon - start)) / "ffmpeg";
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    const int clipSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    if (!FFLoader().Load(EngineLibraries)) {
        std::fprintf(stderr, "%s\n", FFLoader().GetLastErrMsg().c_str());
        return 1;
    }
    const fs::path dir = fs::path(TESSERA_BENCH_DIR) / "engine-bench";
    fs::create_directories(dir);
    const fs::path clip = dir / ("clip-720p-" + std::to_string(clipSeconds) + "s.mp4");
    if (!fs::exists(clip)) {
        std::printf("generating %s ...\n", clip.c_str());
        std::string error = fixtures::WriteMedia(clip, fixtures::H264AacClip(1280, 720, clipSeconds));
        if (!error.empty()) {
            std::fprintf(stderr, "cannot make the clip: %s\n", error.c_str());
            return 1;
        }
    }

    const std::vector<TJob> jobs = {
        {"mpeg4+mp3 avi",
         {{"vcodec", "mpeg4"}, {"b", "800000"}, {"acodec", "libmp3lame"}, {"ab", "128000"}},
         {"-c:v", "mpeg4", "-b:v", "800000", "-c:a", "libmp3lame", "-b:a", "128000"},
         "job.avi"},
        {"libx264+aac mp4 veryfast",
         {{"vcodec", "libx264"}, {"preset", "veryfast"}, {"acodec", "aac"}},
         {"-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac"},
         "job.mp4"},
        {"stream copy mkv", {{"vcodec", "copy"}, {"acodec", "copy"}}, {"-c", "copy"}, "job.mkv"},
        {"audio-only mp3", {{"vn", "1"}, {"acodec", "libmp3lame"}, {"ab", "128000"}},
         {"-vn", "-c:a", "libmp3lame", "-b:a", "128000"}, "job.mp3"},
    };
    const std::string only = argc > 2 ? argv[2] : "";
    std::vector<int> threadCounts = {1, 0};
    if (argc > 3) threadCounts = {std::atoi(argv[3])};
    const std::string tool = FindTool();
    std::printf("%-26s %-8s %10s %10s %8s\n", "job", "threads", "engine s", "peer s", "ratio");
    for (int threads : threadCounts) {
        for (const TJob& job : jobs) {
            if (!only.empty() && std::string(job.Name).find(only) == std::string::npos) continue;
            const fs::path ours = dir / ("engine-" + std::string(job.Output));
            const fs::path peer = dir / ("peer-" + std::string(job.Output));
            // Best of three runs each, alternating, so that both see the same machine state.
            double best = 1e9, bestPeer = 1e9;
            try {
                for (int run = 0; run < 3; ++run) {
                    best = std::min(best, RunEngine(clip, job, ours, threads));
                    if (!tool.empty()) bestPeer = std::min(bestPeer, RunPeer(tool, clip, job, peer, threads));
                }
            } catch (const std::exception& e) {
                std::printf("%-26s failed: %s\n", job.Name, e.what());
                continue;
            }
            const char* threadText = threads ? "1" : "auto";
            if (tool.empty())
                std::printf("%-26s %-8s %10.3f %10s %8s\n", job.Name, threadText, best, "-", "-");
            else
                std::printf("%-26s %-8s %10.3f %10.3f %8.3f\n", job.Name, threadText, best, bestPeer, best / bestPeer);
            std::fflush(stdout);
        }
    }
    return 0;
}
