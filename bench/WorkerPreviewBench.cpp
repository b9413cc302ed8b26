// Cost of an open previewer on a conversion in a worker process: one clip converted with no preview
// and with encoded pictures asked for (the run window's previewer: pictures scaled to 320x180 in the
// worker and sent to this process), alternately, same run; the same pair in this process (the
// component's bitmaps, copied as the previewer copies them) as the reference. Reports the times and
// how much slower the preview makes each (goal: not measurably slower). preview_bench measures the
// in-process previewer window itself.
//
// Usage: worker_preview_bench [seconds-of-clip]   (default 4)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

struct TResult {
    double Seconds = -1;  // -1 when the task failed
    int Pictures = 0;
};

// Converts Clip once; Preview wires the pictures as the run window does.
TResult Convert(const fs::path& Clip, const fs::path& Output, bool Workers, bool Preview) {
    RIRovevIRE component;
    std::unique_ptr<IRunConverter> converter;
    TWorkerRunConverter* worker = nullptr;
    if (Workers) {
        TWorkerSettings settings;
        settings.Program = (fs::path(TESSERA_BIN_DIR) / "tessera-cli").string();
        auto w = std::make_unique<TWorkerRunConverter>(settings);
        worker = w.get();
        converter = std::move(w);
    } else {
        converter = std::make_unique<TComponentRunConverter>(component);
    }
    TResult result;
    bool ended = false, failed = false;
    std::vector<uint8_t> shown;  // the previewer's copy of the picture
    converter->SetEvents(nullptr, [&](int AIndex, bool AFinished, bool, const std::string& AMessage) {
        if (AIndex < 0) {
            ended = true;
        } else if (!AFinished) {
            std::fprintf(stderr, "%s\n", AMessage.c_str());
            failed = true;
        }
    });
    if (Preview && Workers) {
        converter->SetEventSink([&](const TConversionEvent& E) {
            if (E.Kind != TEventKind::ekPreview) return;
            shown.assign(E.Pixels.begin(), E.Pixels.end());
            ++result.Pictures;
        });
        worker->SetPreview(true, 320, 180);
    } else if (Preview) {
        component.OnPreviewBitmap = [&](int, const TBitmap24& B, int, int64_t) {
            shown.resize(size_t(B.Width()) * 3 * size_t(B.Height()));
            for (int y = 0; y < B.Height(); ++y)
                std::memcpy(shown.data() + size_t(y) * B.Width() * 3, B.ScanLine(y), size_t(B.Width()) * 3);
            ++result.Pictures;
        };
        component.SetPreviewBitmap(true);
    }
    converter->LoadAVLib("");
    converter->SetCodecThreads(1);
    TOutputOptions out;
    out.VideoCodec = "libx264";
    out.VideoPreset = "libx264-normal";
    out.VideoBitrate = 2000000;
    out.AudioCodec = "aac";
    out.AudioBitrate = 128000;
    fs::remove(Output);
    const int index = converter->AddInput(Clip.string(), TInputOptions{});
    if (index < 0 || !converter->AddOutput(index, Output.string(), out)) {
        std::fprintf(stderr, "%s\n", converter->LastErrMsg().c_str());
        return result;
    }
    const auto start = std::chrono::steady_clock::now();
    converter->StartConvert(1);
    WaitServingMainThread([&] { return ended; });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    converter->SetEvents(nullptr, nullptr);
    converter->SetEventSink(nullptr);
    converter->ClearTasks();
    if (!failed) result.Seconds = seconds;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const int clipSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    if (!FFLoader().Load(EngineLibraries)) {
        std::fprintf(stderr, "%s\n", FFLoader().GetLastErrMsg().c_str());
        return 1;
    }
    const fs::path dir = fs::path(TESSERA_BENCH_DIR) / "worker-preview-bench";
    fs::create_directories(dir);
    const fs::path clip = dir / ("clip-720p-" + std::to_string(clipSeconds) + "s.mp4");
    if (!fs::exists(clip)) {
        const std::string error = fixtures::WriteMedia(clip, fixtures::H264AacClip(1280, 720, clipSeconds));
        if (!error.empty()) {
            std::fprintf(stderr, "cannot make %s: %s\n", clip.c_str(), error.c_str());
            return 1;
        }
    }
    std::printf("one %d s 1280x720 H.264/AAC clip -> H.264/AAC, codec threads 1, %u cores; best of 3\n", clipSeconds,
                std::thread::hardware_concurrency());
    for (bool workers : {false, true}) {
        // Alternating rounds, so both see the same machine.
        double plain = 1e9, previewed = 1e9;
        int pictures = 0;
        for (int round = 0; round < 3; ++round) {
            const TResult a = Convert(clip, dir / "out.mp4", workers, false);
            const TResult b = Convert(clip, dir / "out.mp4", workers, true);
            if (a.Seconds < 0 || b.Seconds < 0) return 1;
            plain = std::min(plain, a.Seconds);
            previewed = std::min(previewed, b.Seconds);
            pictures = b.Pictures;
        }
        std::printf("%-10s no preview %6.2f s  previewer open %6.2f s (%d pictures)  %+.1f %%\n",
                    workers ? "workers" : "in-process", plain, previewed, pictures, (previewed / plain - 1) * 100);
    }
    return 0;
}
