#include "LumaPsnr.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "EntryPoints.h"

namespace tessera::bench {

namespace {

struct TLumaFrame {
    double Seconds;
    std::vector<uint8_t> Y;
};

// Every picture of the file's first video stream as 8-bit luma of Width x Height (the stream's own
// size when 0; the size used is returned through them).
std::vector<TLumaFrame> DecodeLuma(const std::filesystem::path& File, int& Width, int& Height) {
    std::vector<TLumaFrame> frames;
    AVFormatContext* fmt = nullptr;
    if (ff::avformat_open_input(&fmt, File.c_str(), nullptr, nullptr) < 0) return frames;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = ff::av_packet_alloc();
    AVFrame* frame = ff::av_frame_alloc();
    SwsContext* sws = nullptr;
    int stream = -1;
    if (ff::avformat_find_stream_info(fmt, nullptr) >= 0)
        for (unsigned i = 0; i < fmt->nb_streams && stream < 0; ++i)
            if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) stream = int(i);
    const AVCodec* codec = stream >= 0 ? ff::avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id) : nullptr;
    if (codec && (dec = ff::avcodec_alloc_context3(codec)) &&
        ff::avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar) >= 0 &&
        ff::avcodec_open2(dec, codec, nullptr) >= 0) {
        const AVRational tb = fmt->streams[stream]->time_base;
        auto drain = [&] {
            while (ff::avcodec_receive_frame(dec, frame) >= 0) {
                if (Width <= 0 || Height <= 0) {
                    Width = frame->width;
                    Height = frame->height;
                }
                sws = ff::sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), Width,
                                               Height, AV_PIX_FMT_GRAY8, SWS_BICUBIC, nullptr, nullptr, nullptr);
                if (!sws) break;
                TLumaFrame f;
                const int64_t ts = frame->best_effort_timestamp;
                f.Seconds = ts == AV_NOPTS_VALUE ? double(frames.size()) / 25.0 : double(ts) * tb.num / tb.den;
                f.Y.resize(size_t(Width) * size_t(Height));
                uint8_t* dst[4] = {f.Y.data(), nullptr, nullptr, nullptr};
                int lines[4] = {Width, 0, 0, 0};
                ff::sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, lines);
                frames.push_back(std::move(f));
                ff::av_frame_unref(frame);
            }
        };
        while (ff::av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == stream && ff::avcodec_send_packet(dec, pkt) >= 0) drain();
            ff::av_packet_unref(pkt);
        }
        ff::avcodec_send_packet(dec, nullptr);
        drain();
    }
    ff::sws_freeContext(sws);
    ff::av_frame_free(&frame);
    ff::av_packet_free(&pkt);
    ff::avcodec_free_context(&dec);
    ff::avformat_close_input(&fmt);
    return frames;
}

}  // namespace

double LumaPsnr(const std::filesystem::path& Source, const std::filesystem::path& Output) {
    int w = 0, h = 0;
    const std::vector<TLumaFrame> src = DecodeLuma(Source, w, h);
    const std::vector<TLumaFrame> out = DecodeLuma(Output, w, h);
    if (src.empty() || out.empty()) return -1;
    // Output times may start at another origin; align the first pictures.
    const double shift = out.front().Seconds - src.front().Seconds;
    double squared = 0;
    uint64_t samples = 0;
    size_t s = 0;
    for (const auto& o : out) {
        const double t = o.Seconds - shift;
        while (s + 1 < src.size() && std::fabs(src[s + 1].Seconds - t) <= std::fabs(src[s].Seconds - t)) ++s;
        const std::vector<uint8_t>& a = src[s].Y;
        for (size_t i = 0; i < a.size(); ++i) {
            const double d = double(a[i]) - double(o.Y[i]);
            squared += d * d;
        }
        samples += a.size();
    }
    const double mse = squared / double(samples);
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace tessera::bench
