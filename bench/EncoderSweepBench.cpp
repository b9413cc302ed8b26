// Encoder speed settings of one system profile, side by side, on 1280x720 sources: "natural" (8 s,
// a slow hand-held pan over a noise-textured still with film grain, as camera footage looks to an
// encoder), "camera" (the corpus's camera clip scaled to 720p, 5.8 s, where the corpus is there)
// and "pattern" (8 s of the fixtures' synthetic test pattern, which exaggerates what faster
// settings cost). For each set of settings: speed (media time per wall time), CPU seconds, luma
// PSNR against the source, its change against the first set (the translation's settings today) and
// the output's bit rate. The sets take turns in each round (the order rotates from round to round)
// so a change in the machine's load falls on all of them; the wall figure is the best round, the
// CPU figure the median. The machine's load is printed before and after.
//
// Usage: encoder_sweep_bench [profile-name-part] [settings-file] [rounds]
//   profile-name-part: "WebM VP9" by default; "OGG Theora" etc.
//   settings-file: one set per line, options as the profile translation writes them ("name=value",
//     separated by blanks); "threads=N" sets the codec threads (default: the automatic choice for
//     one job); a line "-" is the set without options; '#' starts a comment. Without a file (or
//     with ""): a grid for libvpx-vp9 (deadline x cpu-used x lag-in-frames x auto-alt-ref, then
//     tiles, threads and frame-parallel around today's setting).
//   rounds: 1 by default.
// BENCH_PNG=1 also writes one picture (at 4 s) of every output and every source as PNG files
// in build/bench/encoder-sweep-bench/ (names: setting number and source).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Concurrency.h"
#include "EngineRuns.h"
#include "FFmpegLoader.h"
#include "FFmpegProfile.h"
#include "FFmpegVCL.h"
#include "FixtureWriter.h"
#include "LumaPsnr.h"
#include "MOXUtils.h"
#include "MainThread.h"
#include "ProcessUsage.h"
#include "Profile.h"

using namespace tessera;
namespace fs = std::filesystem;
using bench::LoadAverage;
using bench::ProcessCpuSeconds;

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFps = 25, kSeconds = 8;

struct TRun {
    double Seconds = -1;
    double CpuSeconds = -1;
    double Psnr = -1;
    double Kbps = -1;
};

struct TSetting {
    std::string Text;           // as printed
    std::string Lines;          // option lines for the profile's options
    int Threads = -1;           // codec threads, -1 automatic
    std::vector<TRun> Runs[3];  // per source, one per round
};

// A smooth random field: bilinear interpolation of a random lattice with the given cell size.
class TValueNoise {
public:
    TValueNoise(int Width, int Height, int Cell, uint32_t Seed)
        : FCell(Cell), FCols(Width / Cell + 2), FRows(Height / Cell + 2), FLattice(size_t(FCols) * FRows) {
        std::mt19937 rng(Seed);
        std::uniform_real_distribution<float> d(-1.f, 1.f);
        for (float& v : FLattice) v = d(rng);
    }
    float At(float X, float Y) const {
        const float fx = X / float(FCell), fy = Y / float(FCell);
        const int x0 = std::clamp(int(fx), 0, FCols - 2), y0 = std::clamp(int(fy), 0, FRows - 2);
        const float tx = fx - float(x0), ty = fy - float(y0);
        const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
        const float* r0 = &FLattice[size_t(y0) * FCols + x0];
        const float* r1 = r0 + FCols;
        return (r0[0] * (1 - sx) + r0[1] * sx) * (1 - sy) + (r1[0] * (1 - sx) + r1[1] * sx) * sy;
    }

private:
    int FCell, FCols, FRows;
    std::vector<float> FLattice;
};

struct TPlane {
    int Width = 0, Height = 0;
    std::vector<float> V;
    float At(float X, float Y) const {  // bilinear, X and Y inside
        const int x0 = int(X), y0 = int(Y);
        const float tx = X - float(x0), ty = Y - float(y0);
        const float* r0 = &V[size_t(y0) * Width + x0];
        const float* r1 = r0 + Width;
        return (r0[0] * (1 - tx) + r0[1] * tx) * (1 - ty) + (r1[0] * (1 - tx) + r1[1] * tx) * ty;
    }
};

// The still the camera pans over: several octaves of noise (fine texture like foliage or gravel),
// large soft shapes and a few hard-edged blocks (objects with edges), colour in broad areas.
void MakeStill(int Width, int Height, TPlane& Y, TPlane& U, TPlane& V) {
    Y.Width = U.Width = V.Width = Width;
    Y.Height = U.Height = V.Height = Height;
    Y.V.assign(size_t(Width) * Height, 0);
    U.V = V.V = Y.V;
    const int cells[] = {160, 64, 24, 9, 4, 2};
    const float weights[] = {50, 28, 16, 10, 7, 5};
    std::vector<TValueNoise> octaves;
    for (int i = 0; i < 6; ++i) octaves.emplace_back(Width, Height, cells[i], 11u + uint32_t(i));
    const TValueNoise cu(Width, Height, 200, 101), cv(Width, Height, 170, 102);
    std::mt19937 rng(7);
    struct TBlock {
        int X, Y, W, H;
        float Level;
    };
    std::vector<TBlock> blocks;
    for (int i = 0; i < 14; ++i) {
        std::uniform_int_distribution<int> px(0, Width - 200), py(0, Height - 150), sz(40, 190);
        std::uniform_real_distribution<float> lv(-60, 60);
        blocks.push_back({px(rng), py(rng), sz(rng), sz(rng), lv(rng)});
    }
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            float l = 118;
            for (int i = 0; i < 6; ++i) l += weights[i] * octaves[size_t(i)].At(float(x), float(y));
            for (const TBlock& b : blocks)
                if (x >= b.X && x < b.X + b.W && y >= b.Y && y < b.Y + b.H) l += b.Level;
            const size_t at = size_t(y) * Width + x;
            Y.V[at] = std::clamp(l, 16.f, 235.f);
            U.V[at] = 128 + 40 * cu.At(float(x), float(y));
            V.V[at] = 128 + 40 * cv.At(float(x), float(y));
        }
}

// Writes the natural source as YUV4MPEG (uncompressed) and has the engine encode it to H.264 at a
// high quality; "" or why it failed.
std::string MakeNaturalSource(const fs::path& Out) {
    const int margin = 400;
    TPlane sy, su, sv;
    MakeStill(kWidth + margin, kHeight + margin / 2, sy, su, sv);
    const fs::path raw = fs::path(Out).replace_extension(".y4m");
    {
        std::ofstream f(raw, std::ios::binary);
        f << "YUV4MPEG2 W" << kWidth << " H" << kHeight << " F" << kFps << ":1 Ip A1:1 C420jpeg\n";
        std::mt19937 rng(3);
        std::normal_distribution<float> grain(0, 2.5f);
        std::vector<uint8_t> y(size_t(kWidth) * kHeight), u(y.size() / 4), v(y.size() / 4);
        for (int n = 0; n < kFps * kSeconds; ++n) {
            // A slow, slightly uneven pan, as from a hand-held camera.
            const float ox = 20 + 1.6f * float(n) + 3 * std::sin(float(n) / 9.f);
            const float oy = 20 + 0.5f * float(n) + 2 * std::sin(float(n) / 7.f);
            for (int r = 0; r < kHeight; ++r)
                for (int c = 0; c < kWidth; ++c)
                    y[size_t(r) * kWidth + c] =
                        uint8_t(std::clamp(sy.At(ox + float(c), oy + float(r)) + grain(rng), 0.f, 255.f) + 0.5f);
            for (int r = 0; r < kHeight / 2; ++r)
                for (int c = 0; c < kWidth / 2; ++c) {
                    const float x = ox + 2.f * float(c) + 0.5f, yy = oy + 2.f * float(r) + 0.5f;
                    const size_t at = size_t(r) * (kWidth / 2) + c;
                    u[at] = uint8_t(std::clamp(su.At(x, yy) + grain(rng) * 0.5f, 0.f, 255.f) + 0.5f);
                    v[at] = uint8_t(std::clamp(sv.At(x, yy) + grain(rng) * 0.5f, 0.f, 255.f) + 0.5f);
                }
            f << "FRAME\n";
            f.write(reinterpret_cast<const char*>(y.data()), std::streamsize(y.size()));
            f.write(reinterpret_cast<const char*>(u.data()), std::streamsize(u.size()));
            f.write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size()));
        }
        if (!f) return "cannot write " + raw.string();
    }
    const std::string error =
        bench::RunCommandLine({"-y", "-i", raw.string(), "-vcodec", "libx264", "-crf", "12", Out.string()});
    fs::remove(raw);
    if (!error.empty()) fs::remove(Out);
    return error;
}

std::string Trimmed(const std::string& S) {
    const size_t a = S.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    return S.substr(a, S.find_last_not_of(" \t\r") - a + 1);
}

TSetting ParseSetting(const std::string& Text) {
    TSetting s;
    s.Text = Text.empty() ? "(none)" : Text;
    std::istringstream words(Text);
    for (std::string w; words >> w;) {
        if (w.rfind("threads=", 0) == 0) {
            s.Threads = std::atoi(w.c_str() + 8);
            continue;
        }
        s.Lines += (s.Lines.empty() ? "" : "\n") + w;
    }
    return s;
}

std::vector<TSetting> DefaultVp9Grid(const std::string& Today) {
    std::vector<std::string> texts;
    std::string today = Today;
    std::replace(today.begin(), today.end(), '\n', ' ');
    texts.push_back(today);
    for (const char* deadline : {"good", "realtime"})
        for (int speed = 4; speed <= 8; ++speed)
            for (int lag : {0, 16, 25})
                for (int altRef : {0, 1}) {
                    if (lag == 0 && altRef) continue;  // no alternate reference without look-ahead
                    texts.push_back(std::string("deadline=") + deadline + " cpu-used=" + std::to_string(speed) +
                                    " lag-in-frames=" + std::to_string(lag) +
                                    " auto-alt-ref=" + std::to_string(altRef) + " row-mt=1 tile-columns=2");
                }
    for (const char* extra :
         {"tile-columns=1", "tile-columns=3", "tile-columns=2 threads=4", "tile-columns=2 threads=16",
          "tile-columns=2 frame-parallel=1", "tile-columns=2 tile-rows=1"})
        texts.push_back("cpu-used=5 row-mt=1 " + std::string(extra));
    std::vector<TSetting> out;
    for (const auto& t : texts) out.push_back(ParseSetting(t));
    return out;
}

TRun Convert(const TProfile& Profile, const fs::path& Source, double Seconds, const fs::path& Output,
             const TSetting& Setting) {
    TAVProbe probe;
    probe.LoadAVLib("");
    if (!probe.LoadFile(Source.string(), "")) return {};
    TInputOptions in;
    TMOXUtils::FillInputOptions(probe, in);
    TOutputOptions out;
    TFFmpegProfile(Profile, probe).FillOutputOptions(out);
    probe.CloseFile();
    const std::string today = TFFmpegProfile::EncoderSpeedOptions(out.VideoCodec);
    if (!today.empty()) {
        const size_t at = out.ExtOptions.find(today);
        if (at != std::string::npos) out.ExtOptions.erase(at, today.size());
    }
    if (!Setting.Lines.empty()) out.ExtOptions += "\n" + Setting.Lines;

    RIRovevIRE c;
    c.SetCodecThreads(Setting.Threads >= 0 ? Setting.Threads : ChooseConcurrency(0, 1, 0, 0).CodecThreads);
    std::atomic<bool> ended{false}, failed{false};
    c.OnTerminate = [&](int AIndex, bool AFinished, bool AException, const std::string& AMessage) {
        if (AIndex < 0) {
            ended = true;
            WakeMainThread();
        } else if (!AFinished || AException) {
            std::fprintf(stderr, "%s: %s\n", Setting.Text.c_str(), AMessage.c_str());
            failed = true;
        }
    };
    fs::remove(Output);
    const int index = c.AddInput(Source.string(), &in);
    if (index < 0 || !c.AddOutput(index, Output.string(), &out)) {
        std::fprintf(stderr, "%s: %s\n", Setting.Text.c_str(), c.LastErrMsg().c_str());
        return {};
    }
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    c.StartConvert(1);
    WaitServingMainThread([&] { return ended.load(); });
    TRun r;
    if (failed) return r;
    r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.CpuSeconds = ProcessCpuSeconds() - cpuStart;
    r.Psnr = bench::LumaPsnr(Source, Output);
    std::error_code ec;
    const auto bytes = fs::file_size(Output, ec);
    if (!ec) r.Kbps = double(bytes) * 8 / Seconds / 1000;
    return r;
}

void WritePicture(const fs::path& Media, const fs::path& Png) {
    const std::string error =
        bench::RunCommandLine({"-y", "-ss", "4", "-i", Media.string(), "-vframes", "1", "-an", Png.string()});
    if (!error.empty()) std::fprintf(stderr, "no picture of %s: %s\n", Media.c_str(), error.c_str());
}

double Median(std::vector<double> V) {
    if (V.empty()) return -1;
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::string filter = argc > 1 ? argv[1] : "WebM VP9";
    const std::string settingsFile = argc > 2 ? argv[2] : "";
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    TProfileList profiles;
    const TProfile* profile = bench::LoadEngineAndProfile(profiles, filter);
    if (!profile) return 1;
    const fs::path dir = fs::path(TESSERA_BENCH_DIR) / "encoder-sweep-bench";
    fs::create_directories(dir);
    struct TSource {
        const char* Name;
        fs::path File;
        double Seconds = 0;
    };
    std::vector<TSource> sources = {{"natural", dir / "natural720p-8s.mp4"},
                                    {"camera", dir / "camera720p.mp4"},
                                    {"pattern", dir / "pattern720p-8s.mp4"}};
    const fs::path footage = fs::path(TESSERA_CORPUS_DIR) / "ogv_theora_vorbis.ogv";
    for (auto it = sources.begin(); it != sources.end();) {
        std::string error;
        if (!fs::exists(it->File)) {
            if (it == sources.begin())
                error = MakeNaturalSource(it->File);
            else if (std::string(it->Name) == "pattern")
                error = fixtures::WriteMedia(it->File, fixtures::H264AacClip(kWidth, kHeight, kSeconds));
            else if (fs::exists(footage))
                error = bench::RunCommandLine({"-y", "-i", footage.string(), "-s", "1280x720", "-aspect", "16:9", "-vcodec",
                                        "libx264", "-crf", "16", "-acodec", "aac", "-ab", "128k", it->File.string()});
            else {
                std::fprintf(stderr, "no %s: the camera source is left out\n", footage.c_str());
                it = sources.erase(it);
                continue;
            }
        }
        it->Seconds = error.empty() ? bench::MediaSeconds(it->File) : 0;
        if (it->Seconds <= 0) {
            fs::remove(it->File);
            std::fprintf(stderr, "cannot make %s: %s\n", it->File.c_str(), error.c_str());
            return 1;
        }
        ++it;
    }
    const bool pictures = std::getenv("BENCH_PNG") != nullptr;
    if (pictures)
        for (const TSource& src : sources) WritePicture(src.File, dir / (std::string("source-") + src.Name + ".png"));

    std::vector<TSetting> settings;
    if (settingsFile.empty()) {
        settings = DefaultVp9Grid(TFFmpegProfile::EncoderSpeedOptions("libvpx-vp9"));
    } else {
        std::ifstream f(settingsFile);
        if (!f) {
            std::fprintf(stderr, "cannot read %s\n", settingsFile.c_str());
            return 1;
        }
        for (std::string line; std::getline(f, line);) {
            line = Trimmed(line.substr(0, line.find('#')));
            if (!line.empty()) settings.push_back(ParseSetting(line == "-" ? "" : line));
        }
        if (settings.empty()) {
            std::fprintf(stderr, "no settings in %s\n", settingsFile.c_str());
            return 1;
        }
    }

    std::printf("\"%s\", %dx%d sources:", profile->DisplayName().c_str(), kWidth, kHeight);
    for (const TSource& src : sources) std::printf(" %s %.1f s", src.Name, src.Seconds);
    std::printf("; %d cores, %zu settings x %d rounds, load average %s\n", MachineCores(), settings.size(), rounds,
                LoadAverage().c_str());
    std::fflush(stdout);
    const std::string ext = profile->FileExt().empty() ? ".out" : profile->FileExt();
    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < settings.size(); ++i) {
            const size_t n = (i + size_t(round) * (settings.size() / size_t(rounds) + 1)) % settings.size();
            for (size_t k = 0; k < sources.size(); ++k) {
                const fs::path out = dir / ("out" + std::to_string(n) + "-" + sources[k].Name + ext);
                settings[n].Runs[k].push_back(Convert(*profile, sources[k].File, sources[k].Seconds, out, settings[n]));
                if (pictures && round == 0)
                    WritePicture(out, dir / ("s" + std::to_string(n) + "-" + sources[k].Name + ".png"));
                fs::remove(out);
            }
            std::fprintf(stderr, "round %d: %zu of %zu (load %s)\n", round + 1, i + 1, settings.size(),
                         LoadAverage().c_str());
        }

    // x = best round's speed; cpu = median CPU seconds; PSNR and kb/s do not change between rounds.
    double basePsnr[3] = {-1, -1, -1};
    for (size_t k = 0; k < sources.size(); ++k)
        if (!settings[0].Runs[k].empty()) basePsnr[k] = settings[0].Runs[k].front().Psnr;
    std::printf("per source: x = speed (best round), cpu = CPU seconds (median), PSNR (dB), dPSNR against #0, kb/s\n");
    std::printf("%-3s %-66s", "#", "settings");
    for (const TSource& src : sources)
        std::printf(" | %-7.7s %5s %6s %6s %5s", src.Name, "cpu", "PSNR", "dPSNR", "kb/s");
    std::printf("\n");
    for (size_t n = 0; n < settings.size(); ++n) {
        std::printf("%-3zu %-66s", n, settings[n].Text.c_str());
        for (size_t k = 0; k < sources.size(); ++k) {
            double best = 1e9;
            std::vector<double> cpu;
            const TRun* any = nullptr;
            for (const TRun& r : settings[n].Runs[k])
                if (r.Seconds > 0) {
                    best = std::min(best, r.Seconds);
                    cpu.push_back(r.CpuSeconds);
                    any = &r;
                }
            if (!any) {
                std::printf(" | %34s", "failed");
                continue;
            }
            std::printf(" | %6.2fx %5.1f %6.2f %+6.2f %5.0f", sources[k].Seconds / best, Median(cpu), any->Psnr,
                        any->Psnr - basePsnr[k], any->Kbps);
        }
        std::printf("\n");
    }
    std::printf("load average at the end %s\n", LoadAverage().c_str());
    return 0;
}
