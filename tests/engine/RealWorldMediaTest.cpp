// The engine on media as it comes from phones, cameras and damaged copies: each fixture here is made
// by the test to show one fault (non-finite audio, a broken time stamp, a nominal rate far above the
// real one, pictures marked with a turn, cover pictures) and each output is read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "AVProbe.h"
#include "FFmpeg.h"
#include "FFUtils.h"
#include "FFmpegLoader.h"
#include "EngineFileTest.h"
#include "FixtureWriter.h"
#include "Fixtures.h"
#include "FloatSamples.h"
#include "PictureRotation.h"

using namespace tessera;
namespace fs = std::filesystem;

namespace {

class TTestEngine : public TCustomFFmpeg {
public:
    std::vector<std::string> Lines;
    void Log(int, const std::string& Text) override {
        Lines.push_back(Text);
        if (std::getenv("TESSERA_TEST_LOG")) std::fprintf(stderr, "%s\n", Text.c_str());
    }
    bool Logged(const std::string& Text) const {
        for (const auto& l : Lines)
            if (l == Text) return true;
        return false;
    }
};

using TOptions = std::vector<std::pair<std::string, std::string>>;

struct TStream {
    AVMediaType Type = AVMEDIA_TYPE_UNKNOWN;
    std::string Codec;
    int Width = 0, Height = 0, Channels = 0;
    int Rotation = 0;
    bool Cover = false;
    int Packets = 0;      // packets with data
    double Start = 1e9, End = -1e9;  // seconds
    AVRational RealRate{0, 1};
};

// What a file holds, read back packet by packet.
struct TFile {
    bool Opened = false;
    std::vector<TStream> Streams;
    const TStream* First(AVMediaType Type) const {
        for (const auto& s : Streams)
            if (s.Type == Type && !s.Cover) return &s;
        return nullptr;
    }
};

TFile Read(const fs::path& File) {
    TFile file;
    AVFormatContext* ic = nullptr;
    if (ff::avformat_open_input(&ic, File.c_str(), nullptr, nullptr) < 0) return file;
    ff::avformat_find_stream_info(ic, nullptr);
    file.Opened = true;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        TStream s;
        s.Type = st->codecpar->codec_type;
        s.Codec = ff::avcodec_get_name(st->codecpar->codec_id);
        s.Width = st->codecpar->width;
        s.Height = st->codecpar->height;
        s.Channels = st->codecpar->ch_layout.nb_channels;
        s.Rotation = StreamRotation(st);
        s.Cover = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
        s.RealRate = st->r_frame_rate;
        file.Streams.push_back(s);
    }
    AVPacket* pkt = ff::av_packet_alloc();
    while (ff::av_read_frame(ic, pkt) >= 0) {
        TStream& s = file.Streams[size_t(pkt->stream_index)];
        if (pkt->size > 0) {
            ++s.Packets;
            const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            const AVRational tb = ic->streams[pkt->stream_index]->time_base;
            if (ts != AV_NOPTS_VALUE) {
                s.Start = std::min(s.Start, ts * av_q2d(tb));
                s.End = std::max(s.End, (ts + pkt->duration) * av_q2d(tb));
            }
        }
        ff::av_packet_unref(pkt);
    }
    ff::av_packet_free(&pkt);
    ff::avformat_close_input(&ic);
    return file;
}

// The first decoded picture of a file's first video stream as 8-bit luma rows.
std::vector<std::vector<uint8_t>> FirstLuma(const fs::path& File) {
    std::vector<std::vector<uint8_t>> rows;
    AVFormatContext* ic = nullptr;
    if (ff::avformat_open_input(&ic, File.c_str(), nullptr, nullptr) < 0) return rows;
    ff::avformat_find_stream_info(ic, nullptr);
    int index = -1;
    for (unsigned i = 0; i < ic->nb_streams && index < 0; ++i)
        if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) index = int(i);
    const AVCodec* codec = index < 0 ? nullptr : ff::avcodec_find_decoder(ic->streams[index]->codecpar->codec_id);
    AVCodecContext* dec = codec ? ff::avcodec_alloc_context3(codec) : nullptr;
    AVPacket* pkt = ff::av_packet_alloc();
    AVFrame* frame = ff::av_frame_alloc();
    if (dec && ff::avcodec_parameters_to_context(dec, ic->streams[index]->codecpar) >= 0 &&
        ff::avcodec_open2(dec, codec, nullptr) >= 0) {
        bool got = false;
        while (!got && ff::av_read_frame(ic, pkt) >= 0) {
            if (pkt->stream_index == index && ff::avcodec_send_packet(dec, pkt) >= 0)
                got = ff::avcodec_receive_frame(dec, frame) >= 0;
            ff::av_packet_unref(pkt);
        }
        if (!got && ff::avcodec_send_packet(dec, nullptr) >= 0) got = ff::avcodec_receive_frame(dec, frame) >= 0;
        if (got)
            for (int y = 0; y < frame->height; ++y)
                rows.emplace_back(frame->data[0] + y * frame->linesize[0], frame->data[0] + y * frame->linesize[0] + frame->width);
    }
    ff::av_frame_free(&frame);
    ff::av_packet_free(&pkt);
    ff::avcodec_free_context(&dec);
    ff::avformat_close_input(&ic);
    return rows;
}

// A 32-bit float WAV file of Frames sample frames; Damage writes some samples of its own.
void WriteFloatWav(const fs::path& File, int Channels, int Rate, int Frames,
                   const std::vector<std::pair<int, float>>& Damage) {
    std::vector<float> samples(size_t(Frames) * Channels);
    for (int i = 0; i < Frames; ++i)
        for (int c = 0; c < Channels; ++c) samples[size_t(i) * Channels + c] = 0.25f * std::sin(0.05f * float(i) * float(c + 1));
    for (const auto& [at, value] : Damage) samples.at(size_t(at)) = value;
    auto put = [](std::ofstream& O, uint32_t V, int Bytes) {
        for (int b = 0; b < Bytes; ++b) O.put(char((V >> (8 * b)) & 0xff));
    };
    const uint32_t data = uint32_t(samples.size() * 4);
    std::ofstream o(File, std::ios::binary);
    o.write("RIFF", 4);
    put(o, 36 + data, 4);
    o.write("WAVEfmt ", 8);
    put(o, 16, 4);
    put(o, 3, 2);  // IEEE float
    put(o, uint32_t(Channels), 2);
    put(o, uint32_t(Rate), 4);
    put(o, uint32_t(Rate * Channels * 4), 4);
    put(o, uint32_t(Channels * 4), 2);
    put(o, 32, 2);
    o.write("data", 4);
    put(o, data, 4);
    o.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(data));
}

fixtures::TMediaRecipe VideoClip(const std::string& Muxer, int Frames = 25) {
    fixtures::TMediaRecipe r;
    r.Muxer = Muxer;
    r.HasVideo = true;
    r.Video.Encoder = "mpeg4";
    r.Video.Frames = Frames;
    return r;
}

class RealWorldMedia : public test::TEngineFileTest {
protected:
    RealWorldMedia() : TEngineFileTest("tessera-realworld") {}
    // One task; "" when it ran to the end, else where and why it failed.
    std::string Run(const TOptions& InputOptions, const fs::path& Input, const TOptions& OutputOptions,
                    const fs::path& Output, TTestEngine* Use = nullptr) {
        TTestEngine local;
        return test::RunTask(Use ? *Use : local, InputOptions, Input, OutputOptions, Output, 1);
    }
};

// ---- Non-finite and out-of-range float audio ----

TEST(FloatSamples, NonFiniteBecomeSilenceAndLoudAreClipped) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> in{0.5f, -1.0f, 1.0f, nan, inf, -inf, 1.5f, -7e30f, 0.0f};
    const std::vector<float> want{0.5f, -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, 0.0f};
    // A bad sample anywhere in a long block is found, also past the vectorised blocks.
    for (size_t at : {size_t(0), size_t(63), size_t(64), size_t(200)}) {
        std::vector<float> block(201, 0.1f);
        EXPECT_FALSE(engine::FloatSamplesNeedSanitizing(block.data(), block.size()));
        block[at] = nan;
        EXPECT_TRUE(engine::FloatSamplesNeedSanitizing(block.data(), block.size())) << at;
    }
    EXPECT_TRUE(engine::FloatSamplesNeedSanitizing(in.data(), in.size()));
    EXPECT_EQ(engine::SanitizeFloatSamples(in.data(), in.size()), 5u);
    EXPECT_EQ(in, want);
    EXPECT_FALSE(engine::FloatSamplesNeedSanitizing(in.data(), in.size()));
}

// Encoders that abort the process on such samples (the MP3 encoder) or refuse them (AAC).
TEST_F(RealWorldMedia, DamagedFloatAudioConverts) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct {
        const char* Name;
        int Channels;
        TOptions Options;
        const char* Output;
    } rows[] = {
        {"stereo to mp3", 2, {{"acodec", "libmp3lame"}}, "nan.mp3"},
        {"stereo to aac", 2, {{"acodec", "aac"}}, "nan.m4a"},
        {"six channels to stereo mp3", 6, {{"acodec", "libmp3lame"}, {"ac", "2"}}, "nan6.mp3"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name);
        const int rate = 44100, frames = rate / 2;
        std::vector<std::pair<int, float>> damage;
        for (int i = 1000; i < frames * r.Channels; i += 997) damage.push_back({i, i % 3 == 0 ? nan : i % 3 == 1 ? inf : 3e9f});
        const fs::path in = Dir / "damaged.wav";
        WriteFloatWav(in, r.Channels, rate, frames, damage);
        ASSERT_EQ(Run({}, in, r.Options, Dir / r.Output), "");
        const TFile f = Read(Dir / r.Output);
        const TStream* a = f.First(AVMEDIA_TYPE_AUDIO);
        ASSERT_TRUE(a);
        EXPECT_NEAR(a->End - a->Start, 0.5, 0.06);
    }
}

// ---- Video sync and frame rates ----

// A gap in the time stamps is filled with copies of the picture for a constant-rate container as
// long as it can be a pause; a damaged time stamp an hour ahead is not.
TEST_F(RealWorldMedia, DuplicationHasABound) {
    struct {
        const char* Name;
        int64_t GapMs;
        bool Skipped;
        int MinPackets, MaxPackets;
    } rows[] = {
        {"five second pause", 5000, false, 170, 180},
        {"time stamp an hour ahead", 3600000, true, 50, 52},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name);
        fixtures::TMediaRecipe recipe = VideoClip("matroska");
        recipe.Video.Encoder = "libx264";  // the MPEG-4 encoder cannot code an hour between two pictures
        for (int i = 0; i < 50; ++i) recipe.Video.PtsMs.push_back(i * 40 + (i >= 25 ? r.GapMs : 0));
        const fs::path in = Make("jump.mkv", recipe);
        TTestEngine e;
        ASSERT_EQ(Run({}, in, {{"vcodec", "mpeg1video"}, {"r", "25"}}, Dir / "jump.mpg", &e), "");
        EXPECT_EQ(e.Logged("frame duplication too large, skipping"), r.Skipped);
        const TFile vFile = Read(Dir / "jump.mpg");
        const TStream* v = vFile.First(AVMEDIA_TYPE_VIDEO);
        ASSERT_TRUE(v);
        EXPECT_GE(v->Packets, r.MinPackets);
        EXPECT_LE(v->Packets, r.MaxPackets);
    }
}

// Copies an MP4's only stream with decoding times one tick apart, as some phones write them: the
// container's sample table then gives a nominal rate of one picture per tick, while the presentation
// times (kept) and the average rate stay those of the source.
std::string RemuxWithTickDts(const fs::path& From, const fs::path& To) {
    AVFormatContext* ic = nullptr;
    AVFormatContext* oc = nullptr;
    std::string error;
    if (ff::avformat_open_input(&ic, From.c_str(), nullptr, nullptr) < 0 || ff::avformat_find_stream_info(ic, nullptr) < 0)
        error = "open source";
    if (error.empty() && ff::avformat_alloc_output_context2(&oc, nullptr, "mp4", To.c_str()) < 0) error = "muxer";
    AVStream* st = error.empty() ? ff::avformat_new_stream(oc, nullptr) : nullptr;
    if (error.empty() && st) {
        ff::avcodec_parameters_copy(st->codecpar, ic->streams[0]->codecpar);
        st->codecpar->codec_tag = 0;
        st->time_base = ic->streams[0]->time_base;
        if (ff::avio_open2(&oc->pb, To.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr) < 0 ||
            ff::avformat_write_header(oc, nullptr) < 0)
            error = "write header";
    }
    std::vector<AVPacket*> packets;
    AVPacket* pkt = ff::av_packet_alloc();
    while (error.empty() && ff::av_read_frame(ic, pkt) >= 0) {
        packets.push_back(ff::av_packet_clone(pkt));
        ff::av_packet_unref(pkt);
    }
    ff::av_packet_free(&pkt);
    int64_t end = 0;
    for (AVPacket* p : packets) end = std::max(end, p->pts + p->duration);
    for (size_t i = 0; i < packets.size() && error.empty(); ++i) {
        AVPacket* p = packets[i];
        ff::av_packet_rescale_ts(p, ic->streams[0]->time_base, st->time_base);
        p->dts = int64_t(i);
        p->duration = i + 1 < packets.size() ? 1 : ff::av_rescale_q(end, ic->streams[0]->time_base, st->time_base) - int64_t(i);
        p->stream_index = 0;
        if (ff::av_write_frame(oc, p) < 0) error = "write packet";
    }
    for (AVPacket*& p : packets) ff::av_packet_free(&p);
    if (error.empty() && ff::av_write_trailer(oc) < 0) error = "write trailer";
    if (oc) {
        ff::avio_closep(&oc->pb);
        ff::avformat_free_context(oc);
    }
    ff::avformat_close_input(&ic);
    return error;
}

TEST_F(RealWorldMedia, VariableRateClipKeepsItsRealFrameCount) {
    fixtures::TMediaRecipe recipe = VideoClip("mp4");
    recipe.Video.Encoder = "libx264";
    for (int i = 0; i < 20; ++i) recipe.Video.PtsMs.push_back(i * 135);  // about 7 pictures a second
    const fs::path source = Make("vfr_source.mp4", recipe), in = Dir / "vfr_phone.mp4";
    ASSERT_EQ(RemuxWithTickDts(source, in), "");
    const TFile nominalFile = Read(in);
    const TStream* nominal = nominalFile.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(nominal);
    ASSERT_GE(av_q2d(nominal->RealRate), 500.0) << "the fixture must show a nominal rate far above the real one";
    ASSERT_EQ(Run({}, in, {{"vcodec", "mpeg4"}}, Dir / "vfr_phone.avi"), "");
    const TFile vFile = Read(Dir / "vfr_phone.avi");
    const TStream* v = vFile.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(v);
    EXPECT_GE(v->Packets, 19);
    EXPECT_LE(v->Packets, 25);
}

// Each decoded picture of a file's first video stream: its time (seconds) and its mean luma.
std::vector<std::pair<double, double>> PictureTimes(const fs::path& File) {
    std::vector<std::pair<double, double>> pictures;
    AVFormatContext* ic = nullptr;
    if (ff::avformat_open_input(&ic, File.c_str(), nullptr, nullptr) < 0) return pictures;
    ff::avformat_find_stream_info(ic, nullptr);
    int index = -1;
    for (unsigned i = 0; i < ic->nb_streams && index < 0; ++i)
        if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) index = int(i);
    const AVCodec* codec = index < 0 ? nullptr : ff::avcodec_find_decoder(ic->streams[index]->codecpar->codec_id);
    AVCodecContext* dec = codec ? ff::avcodec_alloc_context3(codec) : nullptr;
    AVPacket* pkt = ff::av_packet_alloc();
    AVFrame* frame = ff::av_frame_alloc();
    auto take = [&] {
        while (ff::avcodec_receive_frame(dec, frame) >= 0) {
            double sum = 0;
            for (int y = 0; y < frame->height; ++y)
                for (int x = 0; x < frame->width; ++x) sum += frame->data[0][y * frame->linesize[0] + x];
            const double t = double(frame->best_effort_timestamp) * av_q2d(ic->streams[index]->time_base);
            pictures.emplace_back(t, sum / (double(frame->width) * frame->height));
            ff::av_frame_unref(frame);
        }
    };
    if (dec && ff::avcodec_parameters_to_context(dec, ic->streams[index]->codecpar) >= 0 &&
        ff::avcodec_open2(dec, codec, nullptr) >= 0) {
        while (ff::av_read_frame(ic, pkt) >= 0) {
            if (pkt->stream_index == index && ff::avcodec_send_packet(dec, pkt) >= 0) take();
            ff::av_packet_unref(pkt);
        }
        if (ff::avcodec_send_packet(dec, nullptr) >= 0) take();
    }
    ff::av_frame_free(&frame);
    ff::av_packet_free(&pkt);
    ff::avcodec_free_context(&dec);
    ff::avformat_close_input(&ic);
    return pictures;
}

// A clip whose rate drops from 30 to 15 pictures a second (a phone in low light): in a constant-rate
// output each picture is shown from its own time on, the gaps filled with the picture before; none
// comes more than a slot early, and only the first after the drop comes early at all. Each source picture is a flat
// grey of its own, so the output's pictures tell which source picture they show; the source's own decoded times are the
// reference.
TEST_F(RealWorldMedia, PicturesAfterARateDropKeepTheirTimes) {
    fixtures::TMediaRecipe recipe = VideoClip("mp4");
    recipe.Video.Encoder = "libx264";
    for (int i = 0; i < 30; ++i) recipe.Video.PtsMs.push_back(i * 1000 / 30);
    for (int i = 0; i < 15; ++i) recipe.Video.PtsMs.push_back(1000 + i * 1000 / 15);
    recipe.FillVideo = [](AVFrame* F, int64_t Index) {
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < (p ? F->height / 2 : F->height); ++y)
                std::memset(F->data[p] + y * F->linesize[p], p ? 128 : int(16 + 5 * Index),
                            size_t(p ? F->width / 2 : F->width));
    };
    const fs::path in = Make("phone.mp4", recipe);
    const auto source = PictureTimes(in);
    ASSERT_EQ(source.size(), 45u);
    // The source's time of the picture an output picture shows: its first picture of that grey.
    auto sourceTime = [&](double Luma) {
        for (const auto& [time, luma] : source)
            if (std::abs(luma - Luma) < 2) return time - source[0].first;
        return -1.0;
    };
    const struct {
        const char* Output;
        TOptions Options;
    } targets[] = {
        {"rate_drop.mp4", {{"vcodec", "libx264"}, {"preset", "ultrafast"}}},
        {"rate_drop.avi", {{"vcodec", "mpeg4"}, {"qscale", "2"}}},
    };
    for (const auto& t : targets) {
        SCOPED_TRACE(t.Output);
        ASSERT_EQ(Run({}, in, t.Options, Dir / t.Output), "");
        const auto out = PictureTimes(Dir / t.Output);
        ASSERT_GE(out.size(), 59u);  // 30 a second for the whole clip
        EXPECT_LE(out.size(), 61u);
        double shown = -1;
        int offSlot = 0;
        for (const auto& [time, luma] : out) {
            const double expected = sourceTime(luma);
            ASSERT_GE(expected, 0) << "a picture of no source picture at " << time;
            if (expected == shown) continue;  // the same picture again
            shown = expected;
            const double at = time - out[0].first;
            EXPECT_GE(at, expected - 0.034) << "the picture of " << expected << " s comes early";
            EXPECT_LE(at, expected + 0.017) << "the picture of " << expected << " s comes late";
            offSlot += std::abs(at - expected) > 0.017;
        }
        // The first picture after the drop may take the next slot (a picture one slot late is taken
        // for a time stamp one slot off); from the second on the output follows the lower rate.
        EXPECT_LE(offSlot, 1);
    }
}

// ---- Pictures marked with a turn ----

TEST(PictureRotation, TurnsClockwise) {
    ASSERT_TRUE(FFLoader().Load(EngineLibraries)) << FFLoader().GetLastErrMsg();
    // A 3x2 grey picture: 1 2 3 / 4 5 6.
    AVFrame* in = ff::av_frame_alloc();
    in->format = AV_PIX_FMT_GRAY8;
    in->width = 3;
    in->height = 2;
    ASSERT_GE(ff::av_frame_get_buffer(in, 0), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) in->data[0][y * in->linesize[0] + x] = uint8_t(1 + y * 3 + x);
    struct {
        int Rotation;
        std::vector<std::vector<int>> Rows;
    } rows[] = {
        {90, {{4, 1}, {5, 2}, {6, 3}}},
        {180, {{6, 5, 4}, {3, 2, 1}}},
        {270, {{3, 6}, {2, 5}, {1, 4}}},
    };
    engine::TPictureRotator rotator;
    AVFrame* out = ff::av_frame_alloc();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Rotation);
        ASSERT_TRUE(rotator.Rotate(in, r.Rotation, out));
        ASSERT_EQ(out->height, int(r.Rows.size()));
        ASSERT_EQ(out->width, int(r.Rows[0].size()));
        for (int y = 0; y < out->height; ++y)
            for (int x = 0; x < out->width; ++x) EXPECT_EQ(out->data[0][y * out->linesize[0] + x], r.Rows[y][x]) << y << "," << x;
    }
    // 4:2:2 chroma cannot be turned a quarter on its own: the picture becomes 4:4:4 first.
    EXPECT_EQ(engine::UprightFormat(AV_PIX_FMT_YUV422P, 90), AV_PIX_FMT_YUV444P);
    EXPECT_EQ(engine::UprightFormat(AV_PIX_FMT_YUV422P, 180), AV_PIX_FMT_YUV422P);
    EXPECT_EQ(engine::UprightFormat(AV_PIX_FMT_YUV420P, 270), AV_PIX_FMT_YUV420P);
    ff::av_frame_free(&out);
    ff::av_frame_free(&in);
}

// Encoded: the output is upright (its size too) and carries no turn; copied: the turn goes along.
TEST_F(RealWorldMedia, TurnedClipsComeOutUpright) {
    for (int rotation : {90, 180, 270}) {
        SCOPED_TRACE(rotation);
        fixtures::TMediaRecipe recipe = VideoClip("mp4", 5);
        recipe.Video.Rotation = rotation;
        const fs::path in = Make("turned.mp4", recipe);
        const bool quarter = rotation != 180;

        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(in.string()));
        TVideoStreamInfo info;
        probe.GetVideoStreamInfo(-1, info);
        EXPECT_EQ(info.Width, quarter ? 120 : 160);
        EXPECT_EQ(info.Height, quarter ? 160 : 120);
        probe.CloseFile();

        // Lossless, so the picture can be checked: frame 0 has a bright bar in its leftmost column.
        ASSERT_EQ(Run({}, in, {{"vcodec", "ffv1"}}, Dir / "upright.mkv"), "");
        const TFile encoded = Read(Dir / "upright.mkv");
        const TStream* v = encoded.First(AVMEDIA_TYPE_VIDEO);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->Width, quarter ? 120 : 160);
        EXPECT_EQ(v->Height, quarter ? 160 : 120);
        EXPECT_EQ(v->Rotation, 0);
        const auto luma = FirstLuma(Dir / "upright.mkv");
        ASSERT_EQ(int(luma.size()), v->Height);
        const int w = v->Width, h = v->Height;
        auto bright = [](int Value) { return Value >= 230; };
        int barCells = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool onBar = rotation == 90 ? y == 0 : rotation == 270 ? y == h - 1 : x == w - 1;
                if (onBar) barCells += bright(luma[size_t(y)][size_t(x)]);
            }
        EXPECT_EQ(barCells, rotation == 180 ? h : w) << "the bar lies where the turned left column goes";

        ASSERT_EQ(Run({}, in, {{"vcodec", "copy"}}, Dir / "copied.mp4"), "");
        const TFile cFile = Read(Dir / "copied.mp4");
        const TStream* c = cFile.First(AVMEDIA_TYPE_VIDEO);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->Width, 160);
        EXPECT_EQ(c->Height, 120);
        EXPECT_EQ(c->Rotation, rotation);
    }
}

// ---- Cover pictures ----

TEST_F(RealWorldMedia, CoverPicturesAreNotVideo) {
    // An MP3 with a cover into AVI: audio only (a cover stream made the AVI muxer refuse its time base).
    fixtures::TMediaRecipe mp3;
    mp3.Muxer = "mp3";
    mp3.HasAudio = true;
    mp3.Audio.Encoder = "libmp3lame";
    mp3.Audio.Samples = 22050;
    mp3.Cover = true;
    const fs::path coveredMp3 = Make("covered.mp3", mp3);
    ASSERT_TRUE(Read(coveredMp3).Streams.size() == 2 && Read(coveredMp3).Streams[1].Cover);
    ASSERT_EQ(Run({}, coveredMp3, {}, Dir / "from_mp3.avi"), "");
    const TFile avi = Read(Dir / "from_mp3.avi");
    EXPECT_FALSE(avi.First(AVMEDIA_TYPE_VIDEO));
    EXPECT_TRUE(avi.First(AVMEDIA_TYPE_AUDIO));

    // A video with a cover: converted at the video's size, from the video's pictures.
    fixtures::TMediaRecipe mkv = VideoClip("matroska");
    mkv.Cover = true;
    const fs::path coveredMkv = Make("covered.mkv", mkv);
    ASSERT_TRUE(Read(coveredMkv).Streams.size() == 2 && Read(coveredMkv).Streams[1].Cover);
    ASSERT_EQ(Run({}, coveredMkv, {{"vcodec", "mpeg4"}}, Dir / "from_mkv.avi"), "");
    const TFile vFile = Read(Dir / "from_mkv.avi");
    const TStream* v = vFile.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->Width, 160);
    EXPECT_EQ(v->Height, 120);
    EXPECT_EQ(v->Packets, 25);
}

// ---- Start times ----

// The demuxer starts a seeked input at the key frame before the seek point: the audio before the
// point is dropped like the video, so both start together and last as long.
TEST_F(RealWorldMedia, InputSeekDropsPreRollAudio) {
    const fs::path in = fixtures::Path(fixtures::Mpeg4Mp3Avi.Name);  // 2.04 s, a key frame every 0.48 s
    ASSERT_EQ(Run({{"ss", "0.9"}}, in, {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}}, Dir / "seek.avi"), "");
    const TFile f = Read(Dir / "seek.avi");
    const TStream *v = f.First(AVMEDIA_TYPE_VIDEO), *a = f.First(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(v && a);
    EXPECT_NEAR(a->End - a->Start, 1.14, 0.08);
    EXPECT_NEAR(v->Packets, 29, 1);
    EXPECT_NEAR(a->Start, v->Start, 0.03);
}

// Cues are moved by the output start time like audio and video.
TEST_F(RealWorldMedia, SubtitlesFollowTheOutputStartTime) {
    const fs::path in = fixtures::Path(fixtures::SubtitleFirstMkv.Name);  // cues at 0 and 1 s
    ASSERT_EQ(Run({}, in, {{"ss", "0.5"}, {"vcodec", "mpeg4"}}, Dir / "late.mkv"), "");
    const TFile sFile = Read(Dir / "late.mkv");
    const TStream* s = sFile.First(AVMEDIA_TYPE_SUBTITLE);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Packets, 1);
    EXPECT_NEAR(s->Start, 0.5 + 0.021, 0.03);  // the second cue; the source's audio priming delays it 21 ms
}

}  // namespace

// ---- Subtitles the output's encoder cannot take ----

// Bitmap subtitles (DVD, TV recordings) into a container whose subtitle encoder takes text, and text
// into a bitmap encoder: the stream is copied when the container stores its codec, else left out,
// with one log line; audio and video convert either way.
TEST_F(RealWorldMedia, SubtitlesTheEncoderCannotTakeAreCopiedOrLeftOut) {
    auto withBitmaps = [](const std::string& Encoder) {
        fixtures::TMediaRecipe r = VideoClip("matroska");
        r.HasAudio = true;
        r.Audio.Encoder = "aac";
        r.Audio.Samples = 44100;
        r.BitmapSubtitle = Encoder;
        return r;
    };
    const fs::path dvd = Make("dvd_subtitles.mkv", withBitmaps("dvdsub"));
    const fs::path dvb = Make("dvb_subtitles.mkv", withBitmaps("dvbsub"));
    const fs::path text = fixtures::Path(fixtures::SubtitleFirstMkv.Name);
    ASSERT_EQ(Read(dvd).Streams.size(), 3u);
    ASSERT_EQ(Read(dvd).Streams[2].Codec, "dvd_subtitle");
    ASSERT_EQ(Read(dvd).Streams[2].Packets, 2);

    const TOptions mpeg4{{"vcodec", "mpeg4"}};
    const struct {
        fs::path Input;
        TOptions Options;
        const char* Output;
        const char* Subtitle;  // codec of the output's subtitle stream, "" none
        const char* Line;
    } rows[] = {
        {dvd, {}, "dvd.mkv", "dvd_subtitle", "Subtitle stream #0.2 (dvd_subtitle) cannot be encoded as ass: copied as it is"},
        // With maps the stream is paired only when the task starts; it is copied there.
        {dvd, {{"map", "0.0"}, {"map", "0.1"}, {"map", "0.2"}, {"vcodec", "mpeg4"}}, "mapped.mkv", "dvd_subtitle",
         "Subtitle stream #0.2 (dvd_subtitle) cannot be encoded as ass: copied as it is"},
        {dvb, mpeg4, "dvb.mkv", "dvb_subtitle", "Subtitle stream #0.2 (dvb_subtitle) cannot be encoded as ass: copied as it is"},
        {dvb, {{"vcodec", "libvpx"}}, "dvb.webm", "",
         "Subtitle stream #0.2 (dvb_subtitle) cannot be encoded as webvtt nor stored in webm: left out"},
        {text, {{"vcodec", "mpeg4"}, {"scodec", "dvdsub"}}, "text.mkv", "subrip",
         "Subtitle stream #0.0 (subrip) cannot be encoded as dvd_subtitle: copied as it is"},
        {text, {{"vcodec", "mpeg4"}, {"scodec", "dvdsub"}}, "text.mp4", "",
         "Subtitle stream #0.0 (subrip) cannot be encoded as dvd_subtitle nor stored in mp4: left out"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Output);
        TTestEngine engine;
        ASSERT_EQ(Run({}, row.Input, row.Options, Dir / row.Output, &engine), "");
        EXPECT_TRUE(engine.Logged(row.Line));
        const TFile out = Read(Dir / row.Output);
        const TStream *v = out.First(AVMEDIA_TYPE_VIDEO), *a = out.First(AVMEDIA_TYPE_AUDIO),
                      *s = out.First(AVMEDIA_TYPE_SUBTITLE);
        ASSERT_TRUE(v && a);
        EXPECT_GE(v->Packets, 25);
        EXPECT_GT(a->Packets, 0);
        if (*row.Subtitle) {
            ASSERT_TRUE(s);
            EXPECT_EQ(s->Codec, row.Subtitle);
            EXPECT_EQ(s->Packets, 2);
        } else {
            EXPECT_FALSE(s);
        }
    }
}

// ---- Bit-stream filters ----

// A filter that cuts each packet into several and keeps the rest of the stream until its end: every
// sample reaches the output, the last piece when the filter is drained.
TEST_F(RealWorldMedia, BitstreamFiltersPassEveryPacketAndAreDrained) {
    const fs::path in = fixtures::Path(fixtures::PcmWav.Name);  // 88,200 stereo samples in 1,024-sample packets
    ASSERT_EQ(Run({}, in, {{"acodec", "copy"}, {"absf", "pcm_rechunk=nb_out_samples=256:pad=0"}}, Dir / "rechunked.mkv"),
              "");
    const TFile f = Read(Dir / "rechunked.mkv");
    const TStream* a = f.First(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Packets, 345);  // 344 of 256 samples and the last 136
    EXPECT_NEAR(a->End - a->Start, 2.0, 0.001);
}

// A packet the filter fails on (a damaged length field) is logged and goes on unchanged.
TEST_F(RealWorldMedia, APacketTheFilterFailsOnGoesOnUnchanged) {
    fixtures::TMediaRecipe recipe = VideoClip("mp4");
    recipe.Video.Encoder = "libx264";
    const fs::path clip = Make("damaged_nal.mp4", recipe);
    // The tenth packet's first NAL unit claims more bytes than the packet has.
    int64_t at = -1;
    {
        AVFormatContext* ic = nullptr;
        ASSERT_GE(ff::avformat_open_input(&ic, clip.c_str(), nullptr, nullptr), 0);
        AVPacket* pkt = ff::av_packet_alloc();
        for (int i = 0; i < 10 && ff::av_read_frame(ic, pkt) >= 0; ++i) {
            at = pkt->pos;
            ff::av_packet_unref(pkt);
        }
        ff::av_packet_free(&pkt);
        ff::avformat_close_input(&ic);
    }
    ASSERT_GT(at, 0);
    {
        std::fstream f(clip, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(at);
        f.write("\x7f\xff\xff\xff", 4);
    }
    TTestEngine engine;
    ASSERT_EQ(Run({}, clip, {{"vcodec", "copy"}, {"vbsf", "h264_mp4toannexb"}}, Dir / "annexb.nut", &engine), "");
    EXPECT_TRUE(engine.Logged("h264_mp4toannexb failed for stream 0, codec copy: Invalid data found when processing input"));
    const TFile out = Read(Dir / "annexb.nut");
    const TStream* v = out.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->Packets, 25);
}
