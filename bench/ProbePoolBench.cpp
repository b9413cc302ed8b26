// The job list's durations for 1,000 files: the probe pool (one thread per usable core, a probe
// each) against the same probes one after another on one thread, as the window did before.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <thread>

#include "Concurrency.h"
#include "Fixtures.h"
#include "ProbeFileSet.h"
#include "ProbePool.h"

namespace fs = std::filesystem;
namespace fx = tessera::fixtures;
using namespace tessera;

namespace {

constexpr int FileCount = 1000;

bench::TProbeFileSet& Files() {
    static bench::TProbeFileSet set("tessera-probe-pool-bench", FileCount);
    return set;
}

void ProbeEveryFile(benchmark::State& State, int Threads) {
    auto& files = Files().Files;
    std::atomic<int> unknown{0};
    for (auto _ : State) {
        std::atomic<size_t> done{0};
        TProbePool pool("", Threads, [&](uint64_t, int64_t Duration, const std::string&) {
            if (Duration < 0) ++unknown;
            ++done;
        });
        for (size_t i = 0; i < files.size(); ++i) pool.Submit(i, files[i]);
        while (done.load() < files.size()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (unknown) State.SkipWithError("a file had no duration");
    State.counters["files_per_second"] =
        benchmark::Counter(double(State.iterations()) * double(files.size()), benchmark::Counter::kIsRate);
    State.counters["threads"] = Threads > 0 ? Threads : MachineCores();
}

void OneThread(benchmark::State& State) { ProbeEveryFile(State, 1); }
void Pool(benchmark::State& State) { ProbeEveryFile(State, 0); }

BENCHMARK(OneThread)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Pool)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Prints the usual table, then the pool's speed-up over one thread.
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
        const auto pool = Rates.find("Pool/iterations:3/real_time");
        const auto serial = Rates.find("OneThread/iterations:3/real_time");
        if (pool == Rates.end() || serial == Rates.end() || serial->second <= 0) return;
        char line[200];
        std::snprintf(line, sizeof line,
                      "probe pool: %.0f files/s on %d threads, one thread: %.0f files/s, speed-up %.2fx (%d files)\n",
                      pool->second, MachineCores(), serial->second, pool->second / serial->second, FileCount);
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
    for (const auto& file : Files().Files) benchmark::DoNotOptimize(TProbePool::ProbeDuration("", file));
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
