// Probing many small files: the probe (open, stream analysis, every getter, close) against the bare
// library calls it is built on (open, stream analysis, close) as the peer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>

#include "AVProbe.h"
#include "EntryPoints.h"
#include "Fixtures.h"
#include "ProbeFileSet.h"

namespace fs = std::filesystem;
namespace fx = tessera::fixtures;
using namespace tessera;

namespace {

constexpr int FileCount = 1000;

bench::TProbeFileSet& Files() {
    static bench::TProbeFileSet set("tessera-probe-bench", FileCount);
    return set;
}

void ProbeFiles(benchmark::State& State) {
    auto& files = Files().Files;
    TAVProbe probe;
    if (!probe.LoadAVLib("")) {
        State.SkipWithError(probe.LastErrMsg().c_str());
        return;
    }
    ff::av_log_set_level(AV_LOG_QUIET);
    int64_t failures = 0;
    for (auto _ : State) {
        for (const auto& file : files) {
            if (!probe.LoadFile(file)) {
                ++failures;
                continue;
            }
            TFileStreamInfo info;
            TVideoStreamInfo video;
            TAudioStreamInfo audio;
            probe.GetFileStreamInfo(info);
            if (probe.FirstVideoStreamIndex() >= 0) probe.GetVideoStreamInfo(video);
            if (probe.FirstAudioStreamIndex() >= 0) probe.GetAudioStreamInfo(audio);
            benchmark::DoNotOptimize(info.Duration);
            probe.CloseFile();
        }
    }
    if (failures) State.SkipWithError("a file could not be probed");
    State.counters["files_per_second"] =
        benchmark::Counter(double(State.iterations()) * double(files.size()), benchmark::Counter::kIsRate);
}

void BareLibraryFiles(benchmark::State& State) {
    auto& files = Files().Files;
    TAVProbe loader;
    if (!loader.LoadAVLib("")) {
        State.SkipWithError(loader.LastErrMsg().c_str());
        return;
    }
    ff::av_log_set_level(AV_LOG_QUIET);
    for (auto _ : State) {
        for (const auto& file : files) {
            AVFormatContext* ctx = nullptr;
            if (ff::avformat_open_input(&ctx, file.c_str(), nullptr, nullptr) < 0) continue;
            ff::avformat_find_stream_info(ctx, nullptr);
            benchmark::DoNotOptimize(ctx->duration);
            ff::avformat_close_input(&ctx);
        }
    }
    State.counters["files_per_second"] =
        benchmark::Counter(double(State.iterations()) * double(files.size()), benchmark::Counter::kIsRate);
}

BENCHMARK(BareLibraryFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ProbeFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Prints the usual table, then the probe's rate as a ratio of the peer's.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override {
        ConsoleReporter::ReportRuns(Runs);
        for (const auto& run : Runs) {
            const auto it = run.counters.find("files_per_second");
            if (it != run.counters.end() && !run.error_occurred) Rates[run.benchmark_name()] = it->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto probe = Rates.find("ProbeFiles/iterations:3/real_time");
        const auto peer = Rates.find("BareLibraryFiles/iterations:3/real_time");
        if (probe == Rates.end() || peer == Rates.end() || peer->second <= 0) return;
        char line[160];
        std::snprintf(line, sizeof line, "probe: %.0f files/s, bare library calls: %.0f files/s, ratio %.3f (%d files)\n",
                      probe->second, peer->second, probe->second / peer->second, FileCount);
        GetOutputStream() << line << std::flush;
    }

private:
    std::map<std::string, double> Rates;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    fx::Dir();
    // One untimed pass, so neither side pays for first use (page cache, library start-up).
    {
        TAVProbe probe;
        if (probe.LoadAVLib("")) {
            ff::av_log_set_level(AV_LOG_QUIET);
            for (const auto& file : Files().Files) probe.LoadFile(file);
        }
    }
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
