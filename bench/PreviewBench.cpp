// What an open previewer costs a conversion: one 720p job with a profile (default "MP4 H.264", the
// automatic codec threads of a single job) converted without a previewer and with one, alternately,
// same run. The previewer is the run window's: a TPreviewer fed through the component's preview
// interface (OnPreviewBitmap with the PreviewBitmap flag, the engine's 100 ms throttle), painted by
// the Qt event loop (offscreen unless QT_QPA_PLATFORM says otherwise).
//
// Usage: preview_bench [seconds-of-clip] [rounds] [profile-name-part]   (default 10 s, 3 rounds)
#include "ProcessUsage.h"
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Concurrency.h"
#include "EngineRuns.h"
#include "FFmpegLoader.h"
#include "FFmpegProfile.h"
#include "FFmpegVCL.h"
#include "FixtureWriter.h"
#include "MOXUtils.h"
#include "Previewer.h"
#include "Profile.h"
#include "QtMainThread.h"

using namespace tessera;
namespace fs = std::filesystem;
using bench::LoadAverage;
using bench::ProcessCpuSeconds;

namespace {

struct TTimes {
    double Seconds = -1;
    double CpuSeconds = -1;
    int Previews = 0;
};

TTimes Convert(const TProfile& Profile, const fs::path& Source, const fs::path& Output, bool WithPreviewer) {
    TAVProbe probe;
    probe.LoadAVLib("");
    if (!probe.LoadFile(Source.string(), "")) return {};
    TInputOptions in;
    TMOXUtils::FillInputOptions(probe, in);
    TOutputOptions out;
    TFFmpegProfile(Profile, probe).FillOutputOptions(out);
    probe.CloseFile();

    RIRovevIRE c;
    c.SetCodecThreads(ChooseConcurrency(0, 1, 0, 0).CodecThreads);
    QEventLoop loop;
    std::atomic<bool> failed{false};
    c.OnTerminate = [&](int AIndex, bool AFinished, bool AException, const std::string& AMessage) {
        if (AIndex < 0)
            QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        else if (!AFinished || AException) {
            std::fprintf(stderr, "%s\n", AMessage.c_str());
            failed = true;
        }
    };
    fs::remove(Output);
    const int index = c.AddInput(Source.string(), &in);
    if (index < 0 || !c.AddOutput(index, Output.string(), &out)) {
        std::fprintf(stderr, "%s\n", c.LastErrMsg().c_str());
        return {};
    }
    TTimes t;
    TPreviewer previewer;
    if (WithPreviewer) {
        // As the run window wires it for the row whose previewer is open.
        c.OnPreviewBitmap = [&](int AIndex, const TBitmap24& Bitmap, int FrameNumber, int64_t Pts) {
            if (AIndex == index && previewer.PreviewFrame(Bitmap, FrameNumber, Pts)) ++t.Previews;
        };
        c.SetPreviewBitmap(true);
    }
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    c.StartConvert(1);
    loop.exec();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = ProcessCpuSeconds() - cpuStart;
    if (WithPreviewer && (previewer.Picture().isNull() || !previewer.isVisible())) {
        std::fprintf(stderr, "the previewer showed no picture\n");
        return {};
    }
    if (failed) return {};
    t.Seconds = seconds;
    t.CpuSeconds = cpu;
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto dispatcher = TQtMainThreadDispatcher::Install();
    const int clipSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string profileName = argc > 3 ? argv[3] : "MP4 H.264";
    TProfileList profiles;
    const TProfile* profile = bench::LoadEngineAndProfile(profiles, profileName);
    if (!profile) return 1;
    const fs::path dir = fs::path(TESSERA_BENCH_DIR) / "preview-bench";
    fs::create_directories(dir);
    const fs::path clip = dir / ("clip720p-" + std::to_string(clipSeconds) + "s.mp4");
    if (!fs::exists(clip)) {
        const std::string error = fixtures::WriteMedia(clip, fixtures::H264AacClip(1280, 720, clipSeconds));
        if (!error.empty()) {
            std::fprintf(stderr, "cannot make %s: %s\n", clip.c_str(), error.c_str());
            return 1;
        }
    }
    const std::string ext = profile->FileExt().empty() ? ".out" : profile->FileExt();
    std::printf("%d s 1280x720 clip, \"%s\", %d codec threads, %d cores, load average %s\n", clipSeconds,
                profile->DisplayName().c_str(), ChooseConcurrency(0, 1, 0, 0).CodecThreads, MachineCores(),
                LoadAverage().c_str());
    std::printf("%-6s %10s %8s   %10s %8s %9s %9s\n", "round", "closed s", "cpu s", "open s", "cpu s", "previews",
                "per s");
    double closedSum = 0, openSum = 0, closedCpu = 0, openCpu = 0;
    for (int r = 1; r <= rounds; ++r) {
        // Alternating which goes first spreads a change of the machine's load over both.
        TTimes closed, open;
        if (r % 2) {
            closed = Convert(*profile, clip, dir / ("closed" + ext), false);
            open = Convert(*profile, clip, dir / ("open" + ext), true);
        } else {
            open = Convert(*profile, clip, dir / ("open" + ext), true);
            closed = Convert(*profile, clip, dir / ("closed" + ext), false);
        }
        if (closed.Seconds < 0 || open.Seconds < 0) {
            std::printf("round %d failed\n", r);
            return 1;
        }
        std::printf("%-6d %10.2f %8.1f   %10.2f %8.1f %9d %9.1f\n", r, closed.Seconds, closed.CpuSeconds, open.Seconds,
                    open.CpuSeconds, open.Previews, open.Previews / open.Seconds);
        std::fflush(stdout);
        closedSum += closed.Seconds;
        openSum += open.Seconds;
        closedCpu += closed.CpuSeconds;
        openCpu += open.CpuSeconds;
    }
    std::printf("open previewer: %+.1f %% wall time, %+.1f %% CPU time (means of %d rounds); load average %s\n",
                (openSum / closedSum - 1) * 100, (openCpu / closedCpu - 1) * 100, rounds, LoadAverage().c_str());
    return 0;
}
