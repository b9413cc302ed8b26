// Every built-in preset, applied through the option table with libx264 pending, opens a libx264
// encoder cleanly (no error logged, every option consumed) and encodes a few frames.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "CodecLock.h"
#include "OptionsTestUtils.h"

using namespace tessera;
using namespace tessera::test;

namespace {

// Settings of the encoder's own report that each preset must produce.
std::vector<const char*> ExpectedSettings(const std::string& Preset) {
    static const std::map<std::string, std::vector<const char*>> Table = {
        {"libx264-baseline", {"cabac=0", "bframes=0", "weightp=0", "8x8dct=0"}},
        {"libx264-default", {"cabac=1", "me=hex", "subme=7", "ref=3", "direct=1", "trellis=1", "analyse=0x3:0x113"}},
        {"libx264-fastfirstpass", {"me=dia", "subme=1", "ref=1", "b_pyramid=0", "analyse=0x1:0 ", "8x8dct=0", "weightb=0"}},
        {"libx264-hq", {"me=umh", "subme=8", "ref=4", "b_adapt=2", "direct=3"}},
        {"libx264-ipod320", {"cabac=0", "bframes=0", "weightp=0", "vbv_maxrate=768"}},
        {"libx264-ipod640", {"cabac=0", "ref=1", "vbv_maxrate=10000"}},
        {"libx264-lossless_fast", {"cabac=0", "subme=3", "analyse=0x1:0x11", "qp=0"}},
        {"libx264-lossless_max", {"me=esa", "subme=8", "ref=16", "qp=0"}},
        {"libx264-lossless_medium", {"subme=5", ":0x31 ", "qp=0"}},
        {"libx264-lossless_slow", {"me=umh", "subme=6", "ref=2", "qp=0"}},
        {"libx264-lossless_slower", {"subme=8", "ref=4", "qp=0"}},
        {"libx264-lossless_ultrafast", {"me=dia", "subme=0", "analyse=0x1:0 ", "qp=0"}},
        {"libx264-main", {"8x8dct=0"}},
        {"libx264-max", {"me=tesa", "subme=10", "me_range=24", "ref=16", "trellis=2", "fast_pskip=0"}},
        {"libx264-normal", {"subme=6", "ref=2", "direct=3", "trellis=0"}},
        {"libx264-slowfirstpass", {"subme=6", "ref=1", "b_adapt=2", "direct=3"}},
    };
    auto It = Table.find(Preset);
    return It == Table.end() ? std::vector<const char*>{} : It->second;
}

class PresetEncode : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { LoadEngineLibraries(); }
};

TEST_P(PresetEncode, AppliesCleanlyAndEncodes) {
    const AVCodec* X264 = ff::avcodec_find_encoder_by_name("libx264");
    if (!X264) GTEST_SKIP() << "libx264 is not available";
    TTestOptions Opts;
    ASSERT_TRUE(Opts.MakeOptionContexts());
    TLibraryLog Log(AV_LOG_ERROR);  // the encoder may warn (ipod320 asks for more VBV than its level has)
    Opts.ParseOption("vcodec", "libx264");
    Opts.ParseOption("vpre", GetParam());

    // What the engine does with the pending state when it opens the video encoder.
    AVCodecContext* Enc = ff::avcodec_alloc_context3(X264);
    ASSERT_NE(Enc, nullptr);
    SetContextOptions(Opts.OptionContexts, Enc, Opts.OptionContexts.CodecContexts[AVMEDIA_TYPE_VIDEO].get(),
                      AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    Enc->width = 64;
    Enc->height = 48;
    Enc->pix_fmt = AV_PIX_FMT_YUV420P;
    Enc->time_base = {1, 25};
    TPrivateOptions Private(Opts.OptionContexts, TPrivateOptions::Codec,
                            AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    int Ret;
    {
        TCodecLockGuard Lock(CodecLock());
        Ret = ff::avcodec_open2(Enc, X264, Private.Dict());
    }
    ASSERT_GE(Ret, 0);
    Private.Done();
    EXPECT_EQ(WarnUnusedPrivateOptions(Opts.OptionContexts), 0);

    AVFrame* Frame = ff::av_frame_alloc();
    Frame->format = Enc->pix_fmt;
    Frame->width = Enc->width;
    Frame->height = Enc->height;
    ASSERT_GE(ff::av_frame_get_buffer(Frame, 0), 0);
    AVPacket* Pkt = ff::av_packet_alloc();
    int Packets = 0;
    std::string FirstPacket;  // carries the encoder's settings as text
    auto Drain = [&] {
        while (ff::avcodec_receive_packet(Enc, Pkt) >= 0) {
            if (!Packets++) FirstPacket.assign(reinterpret_cast<const char*>(Pkt->data), Pkt->size);
            ff::av_packet_unref(Pkt);
        }
    };
    for (int I = 0; I < 12; ++I) {
        ASSERT_GE(ff::av_frame_make_writable(Frame), 0);
        for (int P = 0; P < 3; ++P) {
            int Rows = P ? Frame->height / 2 : Frame->height;
            for (int R = 0; R < Rows; ++R)
                std::memset(Frame->data[P] + R * Frame->linesize[P], P ? 128 : (16 + I * 8 + R) & 0xFF,
                            P ? Frame->width / 2 : Frame->width);
        }
        Frame->pts = I;
        ASSERT_GE(ff::avcodec_send_frame(Enc, Frame), 0);
        Drain();
    }
    ASSERT_GE(ff::avcodec_send_frame(Enc, nullptr), 0);
    Drain();
    EXPECT_EQ(Packets, 12);
    // The translated settings took effect.
    for (const char* Setting : ExpectedSettings(GetParam()))
        EXPECT_NE(FirstPacket.find(Setting), std::string::npos) << Setting;
    EXPECT_EQ(Log.Lines(), std::vector<std::string>{});

    ff::av_packet_free(&Pkt);
    ff::av_frame_free(&Frame);
    TCodecLockGuard Lock(CodecLock());
    ff::avcodec_free_context(&Enc);
}

std::vector<std::string> PresetNames() {
    std::vector<std::string> Names;
    for (const auto& P : BuiltinPresets()) Names.emplace_back(P.Name);
    return Names;
}

INSTANTIATE_TEST_SUITE_P(Builtin, PresetEncode, ::testing::ValuesIn(PresetNames()),
                         [](const ::testing::TestParamInfo<std::string>& Info) {
                             std::string N = Info.param;
                             for (char& C : N)
                                 if (!isalnum((unsigned char)C)) C = '_';
                             return N;
                         });

}  // namespace
