// Chunked encoding against the same conversion in one piece, with tessera-cli as a user runs it:
//  1. one machine: 'convert' against 'convert --chunks N' (all cores each);
//  2. processes standing in for machines: one 'convert' held to two cores (taskset) against N
//     'convert --chunk K/N' at once, each held to two cores of its own, then 'join'.
// Prints wall and CPU seconds (the children's), the speed-up and the luma PSNR of both outputs
// against the source, with the machine's load (on a busy machine the wall figures move).
//
// Usage: chunk_bench [seconds] [profile-name] [chunks] [width]  (default 60 "WebM VP9" 4 1920)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "EntryPoints.h"
#include "FFmpegLoader.h"
#include "FixtureWriter.h"
#include "LumaPsnr.h"
#include "ProcessUsage.h"
#include "RunProgram.h"
#include "TempFolder.h"

namespace fs = std::filesystem;
using namespace tessera;

namespace {

double ChildrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct TTiming {
    double Wall = 0, Cpu = 0;
    bool Ok = true;
};

// Runs the command lines at once and waits for all of them.
TTiming RunAll(const std::vector<std::vector<std::string>>& Commands, const std::vector<std::string>& Env) {
    TTiming t;
    const double cpu0 = ChildrenCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> running;
    std::vector<int> status(Commands.size(), -1);
    for (size_t i = 0; i < Commands.size(); ++i)
        running.emplace_back([&, i] {
            std::vector<std::string> args(Commands[i].begin() + 1, Commands[i].end());
            const auto r = fixtures::RunProgram(Commands[i].front(), args, Env);
            status[i] = r.Status;
            if (r.Status != 0) std::fprintf(stderr, "%s", r.Err.c_str());
        });
    for (auto& r : running) r.join();
    t.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.Cpu = ChildrenCpuSeconds() - cpu0;
    for (int s : status) t.Ok = t.Ok && s == 0;
    return t;
}

void Row(const char* Name, const TTiming& T, double Psnr) {
    std::printf("%-44s %8.1f s wall %8.1f s CPU   PSNR %.2f dB%s\n", Name, T.Wall, T.Cpu, Psnr, T.Ok ? "" : "  FAILED");
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const std::string profile = argc > 2 ? argv[2] : "WebM VP9";
    const int chunks = argc > 3 ? std::atoi(argv[3]) : 4;
    const int width = argc > 4 ? std::atoi(argv[4]) : 1920;
    const std::string cli = (fs::path(TESSERA_BIN_DIR) / "tessera-cli").string();
    if (!FFLoader().Load(EngineLibraries)) {
        std::fprintf(stderr, "%s\n", FFLoader().GetLastErrMsg().c_str());
        return 1;
    }
    fixtures::TTempFolder work, home;
    const fs::path source = work / "source.mp4";
    auto recipe = fixtures::H264AacClip(width, width * 9 / 16 / 2 * 2, seconds);
    std::printf("Making a %d-second %dx%d source...\n", seconds, recipe.Video.Width, recipe.Video.Height);
    if (std::string e = fixtures::WriteMedia(source, recipe); !e.empty()) {
        std::fprintf(stderr, "%s\n", e.c_str());
        return 1;
    }
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + home.Path().string()};
    auto out = [&](const char* Name) {
        fs::create_directories(work / Name);
        return (work / Name).string();
    };
    const std::string ext = profile.find("WebM") != std::string::npos ? ".webm" : profile.find("MKV") != std::string::npos ? ".mkv" : ".mp4";
    auto psnr = [&](const std::string& Folder) { return bench::LumaPsnr(source, fs::path(Folder) / ("source" + ext)); };
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("%s, %d chunks, %u cores, load %s\n", profile.c_str(), chunks, cores, bench::LoadAverage().c_str());

    // 1. One machine, every core.
    const std::string one = out("one"), chunked = out("chunked");
    const TTiming a = RunAll({{cli, "-q", "convert", "-p", profile, "-o", one, source.string()}}, env);
    const TTiming b = RunAll({{cli, "-q", "convert", "--chunks", std::to_string(chunks), "-p", profile, "-o", chunked,
                               source.string()}}, env);
    Row("in one piece, all cores", a, psnr(one));
    Row(("--chunks " + std::to_string(chunks) + ", all cores").c_str(), b, psnr(chunked));
    std::printf("speed-up %.2fx (load %s)\n\n", a.Wall / b.Wall, bench::LoadAverage().c_str());

    // 2. Processes standing in for machines of two cores each.
    const std::string single = out("single"), farm = out("farm");
    const TTiming c = RunAll({{"/usr/bin/taskset", "-c", "0,1", cli, "-q", "convert", "--codec-threads", "2", "-p", profile, "-o",
                               single, source.string()}}, env);
    std::vector<std::vector<std::string>> nodes;
    for (int k = 1; k <= chunks; ++k) {
        const int first = ((k - 1) * 2) % int(std::max(cores, 2u));
        nodes.push_back({"/usr/bin/taskset", "-c", std::to_string(first) + "," + std::to_string(first + 1), cli, "-q", "convert",
                         "--chunk", std::to_string(k) + "/" + std::to_string(chunks), "--codec-threads", "2", "-p",
                         profile, "-o", farm, source.string()});
    }
    TTiming d = RunAll(nodes, env);
    const TTiming join = RunAll({{cli, "-q", "join", "-o", farm}}, env);
    d.Wall += join.Wall;
    d.Cpu += join.Cpu;
    d.Ok = d.Ok && join.Ok;
    Row("one process on 2 cores", c, psnr(single));
    Row((std::to_string(chunks) + " processes on 2 cores each, then join").c_str(), d, psnr(farm));
    std::printf("speed-up %.2fx (join %.1f s; load %s)\n", c.Wall / d.Wall, join.Wall, bench::LoadAverage().c_str());
    return a.Ok && b.Ok && c.Ok && d.Ok ? 0 : 1;
}
