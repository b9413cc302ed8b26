// Every system profile that encodes video, on a 1280x720 clip (25 fps): conversion speed (media
// time per wall time, 2x = twice real time) and luma PSNR against the source. Each profile runs as
// the program converts it now (codec threads as the automatic setting gives one job: every core;
// the encoder speed settings of the profile translation) and as it converted before (one codec
// thread, no speed settings), same run. Goal: 2x or faster now, PSNR within 0.5 dB of before.
//
// Usage: profile_speed_bench [seconds-of-clip] [profile-name-part]   (default 5 s, every profile)
// To try other settings for "now": BENCH_THREADS=N (codec threads), BENCH_SPEED='a=1\nb=2' (the
// option lines in place of the translation's speed settings).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Concurrency.h"
#include "FFmpegLoader.h"
#include "FFmpegProfile.h"
#include "FFmpegVCL.h"
#include "FixtureWriter.h"
#include "MOXUtils.h"
#include "MainThread.h"
#include "LumaPsnr.h"
#include "Profile.h"

using namespace tessera;
namespace fs = std::filesystem;

namespace {

struct TResult {
    double Seconds = -1;
    double Psnr = -1;
};

// One conversion of Source with Profile; Classic strips the speed settings and uses one codec thread.
TResult Convert(const TProfile& Profile, const fs::path& Source, const fs::path& Output, bool Classic) {
    TAVProbe probe;
    probe.LoadAVLib("");
    if (!probe.LoadFile(Source.string(), "")) return {};
    TInputOptions in;
    TMOXUtils::FillInputOptions(probe, in);
    TOutputOptions out;
    TFFmpegProfile(Profile, probe).FillOutputOptions(out);
    probe.CloseFile();
    const std::string speed = TFFmpegProfile::EncoderSpeedOptions(out.VideoCodec);
    const char* trySpeed = std::getenv("BENCH_SPEED");
    if ((Classic || trySpeed) && !speed.empty()) {
        const size_t at = out.ExtOptions.find(speed);
        if (at != std::string::npos) out.ExtOptions.erase(at, speed.size());
    }
    if (!Classic && trySpeed) {
        std::string lines = trySpeed;
        for (size_t at; (at = lines.find("\\n")) != std::string::npos;) lines.replace(at, 2, "\n");
        out.ExtOptions += "\n" + lines;
    }
    const char* tryThreads = std::getenv("BENCH_THREADS");

    RIRovevIRE c;
    c.SetCodecThreads(Classic ? 1 : tryThreads ? std::atoi(tryThreads) : ChooseConcurrency(0, 1, 0, 0).CodecThreads);
    std::atomic<bool> ended{false}, failed{false};
    c.OnTerminate = [&](int AIndex, bool AFinished, bool AException, const std::string& AMessage) {
        if (AIndex < 0) {
            ended = true;
            WakeMainThread();
        } else if (!AFinished || AException) {
            std::fprintf(stderr, "%s: %s\n", Profile.DisplayName().c_str(), AMessage.c_str());
            failed = true;
        }
    };
    fs::remove(Output);
    const int index = c.AddInput(Source.string(), &in);
    if (index < 0 || !c.AddOutput(index, Output.string(), &out)) {
        std::fprintf(stderr, "%s: %s\n", Profile.DisplayName().c_str(), c.LastErrMsg().c_str());
        return {};
    }
    const auto start = std::chrono::steady_clock::now();
    c.StartConvert(1);
    WaitServingMainThread([&] { return ended.load(); });
    TResult r;
    if (failed) return r;
    r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.Psnr = bench::LumaPsnr(Source, Output);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int clipSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string filter = argc > 2 ? argv[2] : "";
    if (!FFLoader().Load(EngineLibraries)) {
        std::fprintf(stderr, "%s\n", FFLoader().GetLastErrMsg().c_str());
        return 1;
    }
    const fs::path dir = fs::path(TESSERA_BENCH_DIR) / "profile-speed-bench";
    fs::create_directories(dir);
    const fs::path clip = dir / ("clip720p-" + std::to_string(clipSeconds) + "s.mp4");
    if (!fs::exists(clip)) {
        const std::string error = fixtures::WriteMedia(clip, fixtures::H264AacClip(1280, 720, clipSeconds));
        if (!error.empty()) {
            std::fprintf(stderr, "cannot make %s: %s\n", clip.c_str(), error.c_str());
            return 1;
        }
    }
    TProfileList profiles;
    profiles.LoadFromFolder(TESSERA_PROFILES_DIR, true);
    std::vector<TProfile*> video;
    for (int i = 0; i < profiles.Count(); ++i) {
        TProfile* p = profiles.Items(i);
        if (!p->IsAudioOnly() && !p->VideoCodec().empty() && p->DisplayName().find(filter) != std::string::npos)
            video.push_back(p);
    }
    std::sort(video.begin(), video.end(), [](TProfile* A, TProfile* B) { return A->DisplayName() < B->DisplayName(); });

    std::printf("%d s 1280x720 H.264/AAC clip, %d cores; now = automatic codec threads + encoder speed settings\n",
                clipSeconds, MachineCores());
    std::printf("%-32s %10s %10s %9s %9s %8s\n", "Profile", "before x", "now x", "PSNR bef", "PSNR now", "dPSNR");
    int missed = 0;
    for (TProfile* p : video) {
        const std::string ext = p->FileExt().empty() ? ".out" : p->FileExt();
        const TResult before = Convert(*p, clip, dir / ("before" + ext), true);
        const TResult now = Convert(*p, clip, dir / ("now" + ext), false);
        if (before.Seconds < 0 || now.Seconds < 0) {
            std::printf("%-32s failed\n", p->DisplayName().c_str());
            ++missed;
            continue;
        }
        const double speedBefore = clipSeconds / before.Seconds, speedNow = clipSeconds / now.Seconds;
        const double delta = now.Psnr - before.Psnr;
        const bool ok = speedNow >= 2.0 && delta >= -0.5;
        missed += ok ? 0 : 1;
        std::printf("%-32s %9.2fx %9.2fx %9.2f %9.2f %+8.2f%s\n", p->DisplayName().c_str(), speedBefore, speedNow,
                    before.Psnr, now.Psnr, delta, ok ? "" : "  <- goal missed");
        std::fflush(stdout);
    }
    std::printf("%d of %zu profiles miss the goal\n", missed, video.size());
    return 0;
}
