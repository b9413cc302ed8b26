// A run of many files as a batch farm gives it: `tessera-cli convert --files-from LIST --events`
// over N hard links of one 0.1 s tone. Reports, per N, the set-up time (from start until the first
// event after the task list), the whole run's time, and the peak open descriptors and peak memory
// of the run's own process (the workers apart). The peer is the smallest run: set-up time per job
// of the larger ones against it shows whether set-up grows linearly (ratio near 1).
//
// Usage: run_scale_bench [N ...]   (default 1000 10000)
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AVProbe.h"
#include "FixtureWriter.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct TResult {
    double SetUpSeconds = -1, TotalSeconds = -1;
    int PeakFds = 0;
    long PeakRssKb = 0;
    int Status = -1;
};

int OpenFds(pid_t Pid) {
    std::error_code ec;
    int n = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(Pid) + "/fd", ec), end; !ec && it != end; it.increment(ec))
        ++n;
    return n;
}

long PeakRssKb(pid_t Pid) {
    std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

TResult Run(const fs::path& List, const fs::path& Out, const fs::path& Home) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string cli = std::string(TESSERA_BIN_DIR) + "/tessera-cli";
    std::vector<std::string> words{cli, "convert", "--profile", "WAV", "--events", "--output", Out.string(),
                                   "--files-from", List.string()};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env{"XDG_CONFIG_HOME=" + Home.string(), "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    TResult r;
    const auto start = Clock::now();
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) return r;
    std::string pending;
    char chunk[65536];
    for (;;) {
        pollfd p{pipeFds[0], POLLIN, 0};
        ::poll(&p, 1, 20);
        r.PeakFds = std::max(r.PeakFds, OpenFds(pid));
        r.PeakRssKb = std::max(r.PeakRssKb, PeakRssKb(pid));
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        if (r.SetUpSeconds >= 0) continue;
        pending.append(chunk, size_t(n));
        for (size_t at = 0, nl; (nl = pending.find('\n', at)) != std::string::npos; at = nl + 1) {
            const std::string line = pending.substr(at, nl - at);
            if (line.find("\"event\":\"task\"") == std::string::npos && line.find("\"event\":\"skipped\"") == std::string::npos) {
                r.SetUpSeconds = std::chrono::duration<double>(Clock::now() - start).count();
                break;
            }
        }
        if (pending.size() > (1 << 20)) pending.erase(0, pending.rfind('\n') + 1);
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.TotalSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {1000, 10000};
    tessera::TAVProbe probe;
    if (!probe.LoadAVLib("")) return 1;  // the fixture writer's libraries
    const fs::path dir = fs::path(TESSERA_BENCH_DIR) / "run-scale";
    fs::remove_all(dir);
    fs::create_directories(dir / "src");
    tessera::fixtures::TMediaRecipe recipe;
    recipe.Muxer = "wav";
    recipe.HasAudio = true;
    recipe.Audio.Encoder = "pcm_s16le";
    recipe.Audio.SampleRate = 8000;
    recipe.Audio.Channels = 1;
    recipe.Audio.Samples = 800;
    if (!tessera::fixtures::WriteMedia(dir / "src" / "tone.wav", recipe).empty()) return 1;
    double peerPerJob = -1;
    std::printf("%8s  %10s  %12s  %10s  %9s  %12s  %s\n", "jobs", "set-up s", "per job ms", "total s", "peak fds",
                "peak RSS MB", "set-up per job / smallest run's");
    for (int n : counts) {
        std::ofstream list(dir / "list.txt");
        for (int i = 0; i < n; ++i) {
            const fs::path link = dir / "src" / ("t" + std::to_string(i) + ".wav");
            if (!fs::exists(link)) fs::create_hard_link(dir / "src" / "tone.wav", link);
            list << link.string() << "\n";
        }
        list.close();
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        const TResult r = Run(dir / "list.txt", dir / "out", dir);
        const double perJob = r.SetUpSeconds / n;
        if (peerPerJob < 0) peerPerJob = perJob;
        std::printf("%8d  %10.2f  %12.3f  %10.1f  %9d  %12.1f  %.2f%s\n", n, r.SetUpSeconds, perJob * 1000,
                    r.TotalSeconds, r.PeakFds, r.PeakRssKb / 1024.0, perJob / peerPerJob,
                    r.Status == 0 ? "" : "  (a file failed)");
    }
    fs::remove_all(dir);
    return 0;
}
