// Costs of the preview player on a 720p H.264/AAC clip: CPU time per second of playback against
// decoding the same clip with the libraries alone in the same run (the peer), and the memory the packet
// queues hold when they are full (playback paused while the reader keeps reading).
//
//   player_bench [seconds]     (default 10; the clip is made once in the bench folder)
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "EntryPoints.h"
#include "FFmpegLoader.h"
#include "FixtureWriter.h"
#include "MainThread.h"
#include "Player.h"

namespace fs = std::filesystem;
using namespace tessera;
using namespace std::chrono_literals;

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The peer: demux and decode every packet (video with one thread, as the player does), convert the
// pictures to 32-bit RGB and the sound to 16-bit, nothing else.
double DecodeAlone(const fs::path& Clip) {
    const double start = CpuSeconds();
    AVFormatContext* format = nullptr;
    if (ff::avformat_open_input(&format, Clip.c_str(), nullptr, nullptr) < 0) return -1;
    ff::avformat_find_stream_info(format, nullptr);
    AVCodecContext* decoders[2] = {};
    int indexes[2] = {-1, -1};
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const auto type = format->streams[i]->codecpar->codec_type;
        const int slot = type == AVMEDIA_TYPE_VIDEO ? 0 : type == AVMEDIA_TYPE_AUDIO ? 1 : -1;
        if (slot < 0 || indexes[slot] >= 0) continue;
        const AVCodec* codec = ff::avcodec_find_decoder(format->streams[i]->codecpar->codec_id);
        decoders[slot] = ff::avcodec_alloc_context3(codec);
        ff::avcodec_parameters_to_context(decoders[slot], format->streams[i]->codecpar);
        decoders[slot]->thread_count = 1;
        ff::avcodec_open2(decoders[slot], codec, nullptr);
        indexes[slot] = int(i);
    }
    AVPacket* packet = ff::av_packet_alloc();
    AVFrame* frame = ff::av_frame_alloc();
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    std::vector<uint8_t> picture, sound(288000);
    auto drain = [&](int slot) {
        while (ff::avcodec_receive_frame(decoders[slot], frame) == 0) {
            if (slot == 0) {
                scaler = ff::sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                                  frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr,
                                                  nullptr, nullptr);
                picture.resize(size_t(frame->width) * frame->height * 4);
                uint8_t* dst[4] = {picture.data()};
                int stride[4] = {frame->width * 4};
                ff::sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, dst, stride);
            } else {
                if (!resampler) {
                    AVChannelLayout stereo{};
                    ff::av_channel_layout_default(&stereo, 2);
                    ff::swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, frame->sample_rate, &frame->ch_layout,
                                            AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
                    ff::swr_init(resampler);
                }
                uint8_t* out[1] = {sound.data()};
                ff::swr_convert(resampler, out, int(sound.size() / 4), const_cast<const uint8_t**>(frame->extended_data),
                                frame->nb_samples);
            }
            ff::av_frame_unref(frame);
        }
    };
    while (ff::av_read_frame(format, packet) >= 0) {
        for (int slot = 0; slot < 2; ++slot)
            if (packet->stream_index == indexes[slot]) {
                ff::avcodec_send_packet(decoders[slot], packet);
                drain(slot);
            }
        ff::av_packet_unref(packet);
    }
    for (int slot = 0; slot < 2; ++slot)
        if (decoders[slot]) {
            ff::avcodec_send_packet(decoders[slot], nullptr);
            drain(slot);
            ff::avcodec_free_context(&decoders[slot]);
        }
    ff::sws_freeContext(scaler);
    ff::swr_free(&resampler);
    ff::av_frame_free(&frame);
    ff::av_packet_free(&packet);
    ff::avformat_close_input(&format);
    return CpuSeconds() - start;
}

// A surface that takes the pictures and draws nothing, so that the figure is the player's own cost
// (a window's painting comes on top).
class TNullSurface : public IDisplaySurface {
public:
    void ClientSize(int& Width, int& Height) override { Width = 1280, Height = 720; }
    bool SetVideoMode(int Width, int Height) override {
        W = Width, H = Height;
        return true;
    }
    void AreaSize(int& Width, int& Height) override { Width = W, Height = H; }
    void FillRect(const TDisplayRect&, uint32_t) override {}
    void ShowPicture(const uint8_t* Pixels, int, int, int, const TDisplayRect&) override { Last = Pixels; }
    void Present() override { ++Presents; }
    int W = 0, H = 0;
    const uint8_t* Last = nullptr;
    std::atomic<int> Presents{0};
};

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ZODAdevav player;
    if (!player.LoadAVLib("") || !FFLoader().Load(EngineLibraries)) {
        std::fprintf(stderr, "%s\n", FFLoader().GetLastErrMsg().c_str());
        return 1;
    }
    ff::av_log_set_level(AV_LOG_QUIET);
    const fs::path dir = fs::path(TESSERA_BENCH_DIR) / "player-bench";
    fs::create_directories(dir);
    const fs::path clip = dir / ("clip-720p-" + std::to_string(seconds) + "s.mp4");
    if (!fs::exists(clip)) {
        std::printf("generating %s ...\n", clip.c_str());
        const std::string error = fixtures::WriteMedia(clip, fixtures::H264AacClip(1280, 720, seconds));
        if (!error.empty()) {
            std::fprintf(stderr, "cannot make the clip: %s\n", error.c_str());
            return 1;
        }
    }

    // Playback in real time.
    TNullSurface surface;
    int64_t duration = 0;
    bool ended = false;
    player.OnFileOpen = [&](TCustomPlayer*, int64_t Duration, int, int, int&, int&) { duration = Duration; };
    player.OnState = [&](TCustomPlayer* Sender, TPlayState State) {
        if (State == psEnd && Sender->CurrentPosition() >= duration) ended = true;
    };
    const double before = CpuSeconds();
    if (!player.Open(clip.string(), &surface)) {
        std::fprintf(stderr, "%s\n", player.LastErrMsg().c_str());
        return 1;
    }
    WaitServingMainThread([&] { return ended; }, std::chrono::seconds(seconds * 3 + 10));
    const double playCpu = CpuSeconds() - before;
    const int presents = surface.Presents;
    player.Stop(true);

    // The peer, best of three.
    double peerCpu = 1e9;
    for (int run = 0; run < 3; ++run) peerCpu = std::min(peerCpu, DecodeAlone(clip));

    // Full queues: open, pause at once, let the reader fill the queues to their limits.
    const long idle = ResidentKiB();
    long full = idle;
    if (player.Open(clip.string(), &surface)) {
        player.Pause();
        WaitServingMainThread([] { return false; }, 1500ms);
        full = ResidentKiB();
        player.Stop(true);
    }

    const double mediaSeconds = double(duration) / 1e6;
    std::printf("clip: 1280x720 H.264 + AAC, %.2f s; %d pictures shown\n", mediaSeconds, presents);
    std::printf("%-34s %10s %10s %8s\n", "", "player", "decode", "ratio");
    std::printf("%-34s %10.4f %10.4f %8.2f\n", "CPU seconds per second of media", playCpu / mediaSeconds,
                peerCpu / mediaSeconds, playCpu / peerCpu);
    std::printf("queue limits: audio %d + video %d bytes; resident growth with full queues: %ld KiB\n",
                AudioQueueLimit, VideoQueueLimit, full - idle);
    return ended ? 0 : 1;
}
