// Every system profile that encodes video, on a 1280x720 clip (25 fps): conversion speed (media
// time per wall time, 2x = twice real time) and luma PSNR against the source. Each profile runs as
// the program converts it now (codec threads as the automatic setting gives one job: every core;
// the encoder speed settings of the profile translation) and as it converted before (one codec
// thread, no speed settings), same run. Goal: 2x or faster now, PSNR within 0.5 dB of before.
//
// The source is camera footage: a media file (by default the corpus's motorbike clip) scaled to
// 1280x720 H.264 at a high quality; a synthetic test pattern exaggerates what faster encoder
// settings cost, so it is only the fall-back (or asked for with a number of seconds).
// Both the wall time and the CPU time of each conversion are shown, with the load average, since
// the figures are only meaningful on a quiet machine.
//
// Usage: profile_speed_bench [source-file | seconds-of-pattern] [profile-name-part]
// To try other settings for "now": BENCH_THREADS=N (codec threads), BENCH_SPEED='a=1\nb=2' (the
// option lines in place of the translation's speed settings), BENCH_SKIP_BEFORE=1 (no "before").
#include "ProcessUsage.h"
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "Concurrency.h"
#include "EngineRuns.h"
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
using bench::LoadAverage;
using bench::ProcessCpuSeconds;

namespace {

struct TResult {
    double Seconds = -1;
    double CpuSeconds = -1;  // user + system time of every thread of this process
    double Psnr = -1;
    double Kbps = -1;  // the output's whole bit rate, so a PSNR change is read at the bit rate it cost
};

// One conversion of Source with Profile; Classic strips the speed settings and uses one codec thread.
TResult Convert(const TProfile& Profile, const fs::path& Source, const fs::path& Output, bool Classic,
                double ClipSeconds) {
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
    const double cpuStart = ProcessCpuSeconds();
    c.StartConvert(1);
    WaitServingMainThread([&] { return ended.load(); });
    TResult r;
    if (failed) return r;
    r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.CpuSeconds = ProcessCpuSeconds() - cpuStart;
    r.Psnr = bench::LumaPsnr(Source, Output);
    std::error_code ec;
    const auto bytes = fs::file_size(Output, ec);
    if (!ec) r.Kbps = double(bytes) * 8 / ClipSeconds / 1000;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string sourceArg = argc > 1 ? argv[1] : "";
    const std::string filter = argc > 2 ? argv[2] : "";
    if (!FFLoader().Load(EngineLibraries)) {
        std::fprintf(stderr, "%s\n", FFLoader().GetLastErrMsg().c_str());
        return 1;
    }
    const fs::path dir = fs::path(TESSERA_BENCH_DIR) / "profile-speed-bench";
    fs::create_directories(dir);
    const bool pattern = !sourceArg.empty() && std::isdigit(static_cast<unsigned char>(sourceArg[0])) &&
                         !fs::exists(sourceArg);
    const fs::path footage =
        sourceArg.empty() ? fs::path(TESSERA_CORPUS_DIR) / "ogv_theora_vorbis.ogv" : fs::path(sourceArg);
    fs::path clip;
    std::string what;
    if (!pattern && fs::exists(footage)) {
        clip = dir / ("source720p-" + footage.stem().string() + ".mp4");
        what = footage.filename().string() + " scaled to 1280x720";
        if (!fs::exists(clip)) {
            const std::string error =
                bench::RunCommandLine({"-y", "-i", footage.string(), "-s", "1280x720", "-aspect", "16:9", "-vcodec",
                                "libx264", "-crf", "16", "-acodec", "aac", "-ab", "128k", clip.string()});
            if (!error.empty()) {
                fs::remove(clip);
                std::fprintf(stderr, "cannot make %s: %s\n", clip.c_str(), error.c_str());
                return 1;
            }
        }
    } else {
        const int seconds = pattern ? std::max(1, std::atoi(sourceArg.c_str())) : 5;
        clip = dir / ("clip720p-" + std::to_string(seconds) + "s.mp4");
        what = "test pattern 1280x720";
        if (!fs::exists(clip)) {
            const std::string error = fixtures::WriteMedia(clip, fixtures::H264AacClip(1280, 720, seconds));
            if (!error.empty()) {
                std::fprintf(stderr, "cannot make %s: %s\n", clip.c_str(), error.c_str());
                return 1;
            }
        }
    }
    const double clipSeconds = bench::MediaSeconds(clip);
    if (clipSeconds <= 0) {
        std::fprintf(stderr, "no duration for %s\n", clip.c_str());
        return 1;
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

    const bool skipBefore = std::getenv("BENCH_SKIP_BEFORE") != nullptr;
    std::printf("%.2f s H.264/AAC clip (%s), %d cores, load average %s\n", clipSeconds, what.c_str(),
                MachineCores(), LoadAverage().c_str());
    std::printf("now = automatic codec threads + encoder speed settings; cpu = CPU seconds of the conversion\n");
    std::printf("%-28s %9s %7s %9s %7s %9s %9s %7s %8s %8s\n", "Profile", "before x", "cpu s", "now x", "cpu s",
                "PSNR bef", "PSNR now", "dPSNR", "kb/s bef", "kb/s now");
    int missed = 0;
    for (TProfile* p : video) {
        const std::string ext = p->FileExt().empty() ? ".out" : p->FileExt();
        const TResult before = skipBefore ? TResult{} : Convert(*p, clip, dir / ("before" + ext), true, clipSeconds);
        const TResult now = Convert(*p, clip, dir / ("now" + ext), false, clipSeconds);
        if ((!skipBefore && before.Seconds < 0) || now.Seconds < 0) {
            std::printf("%-28s failed\n", p->DisplayName().c_str());
            ++missed;
            continue;
        }
        const double speedBefore = skipBefore ? 0 : clipSeconds / before.Seconds;
        const double speedNow = clipSeconds / now.Seconds;
        const double delta = skipBefore ? 0 : now.Psnr - before.Psnr;
        const bool ok = speedNow >= 2.0 && delta >= -0.5;
        missed += ok ? 0 : 1;
        std::printf("%-28s %8.2fx %7.1f %8.2fx %7.1f %9.2f %9.2f %+7.2f %8.0f %8.0f%s\n", p->DisplayName().c_str(),
                    speedBefore, before.CpuSeconds, speedNow, now.CpuSeconds, before.Psnr, now.Psnr, delta,
                    before.Kbps, now.Kbps, ok ? "" : "  <- goal missed");
        std::fflush(stdout);
    }
    std::printf("%d of %zu profiles miss the goal; load average at the end %s\n", missed, video.size(),
                LoadAverage().c_str());
    return 0;
}
