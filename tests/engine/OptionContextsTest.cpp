// Option contexts (generic fallback, copying into real contexts, private options handed to the real
// open) and frame bitmaps.
#include <gtest/gtest.h>

#include <cstring>

#include "CodecLock.h"
#include "FFmpegLogger.h"
#include "FrameBitmap.h"
#include "OptionContexts.h"
#include "OptionsTestUtils.h"

using namespace tessera;
using namespace tessera::test;

namespace {

class OptionContexts : public ::testing::Test {
protected:
    void SetUp() override {
        LoadEngineLibraries();
        ASSERT_TRUE(AllocOptionContexts(C, SWS_BICUBIC));
    }
    bool Recorded(const std::string& Name) const {
        for (auto& N : C.Names)
            if (N == Name) return true;
        return false;
    }
    const TPendingPrivateOption* Pending(const std::vector<TPendingPrivateOption>& List, const std::string& Name) {
        for (auto& E : List)
            if (E.Name == Name) return &E;
        return nullptr;
    }
    TOptionContexts C;
};

TEST_F(OptionContexts, GenericFallbackAcceptsWhatSomeTableKnows) {
    enum TWhere { Refused, Generic, CodecPrivate, FormatPrivate };
    struct TCase {
        const char* Name;
        const char* Value;
        TWhere Where;
        const char* Recorded;  // the name as recorded
        bool LogsInvalid;
    };
    const TCase Cases[] = {
        {"b", "1000", Generic, "b", false},
        {"vb", "500000", Generic, "b", false},          // stripped "v": the video context's "b"
        {"ab", "64000", Generic, "ab", false},          // today's libraries know "ab" itself
        {"g", "12", Generic, "g", false},
        {"packetsize", "2324", Generic, "packetsize", false},
        {"sws_flags", "bilinear", Generic, "sws_flags", false},
        {"abt", "10", Refused, "", false},              // "bt" is a video option only
        {"gop", "12", Refused, "", false},
        {"", "1", Refused, "", false},
        {"  ", "1", Refused, "", false},
        {"b", "", Refused, "", false},
        {"b", "   ", Refused, "", false},
        {"b", "notanumber", Refused, "", true},
        {"crf", "23", CodecPrivate, "crf", false},
        {"crf", "abc", Refused, "", true},
        {"preset", "slow", CodecPrivate, "preset", false},
        {"x264-params", "keyint=60:min-keyint=6", CodecPrivate, "x264-params", false},
        {"muxrate", "1411200", FormatPrivate, "muxrate", false},
        {"muxrate", "-5", Refused, "", true},
    };
    for (const auto& T : Cases) {
        TOptionContexts Ctx;
        ASSERT_TRUE(AllocOptionContexts(Ctx, SWS_BICUBIC));
        TLibraryLog Log;
        bool Ok = SetGenericOption(Ctx, T.Name, T.Value);
        SCOPED_TRACE(std::string(T.Name) + "=" + T.Value);
        EXPECT_EQ(Ok, T.Where != Refused);
        EXPECT_EQ(Ctx.Names, T.Where == Generic ? std::vector<std::string>{T.Recorded} : std::vector<std::string>{});
        EXPECT_EQ(Ctx.CodecPrivate.size(), T.Where == CodecPrivate ? 1u : 0u);
        EXPECT_EQ(Ctx.FormatPrivate.size(), T.Where == FormatPrivate ? 1u : 0u);
        if (T.Where == CodecPrivate) {
            EXPECT_EQ(Ctx.CodecPrivate[0].Name, T.Recorded);
        }
        std::string Invalid = "Invalid value \"" + std::string(T.Value) + "\" for option \"" + T.Name + "\"";
        EXPECT_EQ(Log.Contains(Invalid), T.LogsInvalid);
    }
}

TEST_F(OptionContexts, ValuesReachTheContextsOfTheirMediaTypes) {
    ASSERT_TRUE(SetGenericOption(C, "b", "800000"));
    ASSERT_TRUE(SetGenericOption(C, "ab", "96000"));
    ASSERT_TRUE(SetGenericOption(C, "ar", "22050"));
    EXPECT_EQ(OptionText(C.CodecContexts[AVMEDIA_TYPE_VIDEO].get(), "b"), "800000");
    EXPECT_EQ(OptionText(C.CodecContexts[AVMEDIA_TYPE_AUDIO].get(), "b"), "96000");  // "ab" is the same field
    const std::string SubtitleRate = OptionText(C.CodecContexts[AVMEDIA_TYPE_SUBTITLE].get(), "b");
    EXPECT_TRUE(SubtitleRate != "800000" && SubtitleRate != "96000") << SubtitleRate;  // not a subtitle option
    EXPECT_EQ(C.Names, (std::vector<std::string>{"b", "ab", "ar"}));
}

TEST_F(OptionContexts, CopiesRecordedOptionsWhoseFlagsMatch) {
    ASSERT_TRUE(SetGenericOption(C, "b", "800000"));
    ASSERT_TRUE(SetGenericOption(C, "g", "7"));
    ASSERT_TRUE(SetGenericOption(C, "flags", "+global_header"));
    ASSERT_TRUE(SetGenericOption(C, "ab", "96000"));
    ASSERT_TRUE(SetGenericOption(C, "ar", "22050"));
    const AVCodec* Mpeg2 = ff::avcodec_find_encoder_by_name("mpeg2video");
    const AVCodec* Mp2 = ff::avcodec_find_encoder_by_name("mp2");
    ASSERT_TRUE(Mpeg2 && Mp2);
    AVCodecContext* Video = ff::avcodec_alloc_context3(Mpeg2);
    AVCodecContext* Audio = ff::avcodec_alloc_context3(Mp2);
    SetContextOptions(C, Video, C.CodecContexts[AVMEDIA_TYPE_VIDEO].get(),
                      AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    SetContextOptions(C, Audio, C.CodecContexts[AVMEDIA_TYPE_AUDIO].get(),
                      AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    EXPECT_EQ(Video->bit_rate, 800000);
    EXPECT_EQ(Video->gop_size, 7);
    EXPECT_TRUE(Video->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
    EXPECT_EQ(Video->sample_rate, 0);  // "ar" is no video option
    EXPECT_EQ(Audio->bit_rate, 96000);
    EXPECT_EQ(Audio->sample_rate, 22050);
    EXPECT_NE(Audio->gop_size, 7);
    ff::avcodec_free_context(&Video);
    ff::avcodec_free_context(&Audio);
}

TEST_F(OptionContexts, PrivateOptionsGoToTheRealOpenAndLeftoversAreReported) {
    ASSERT_TRUE(SetGenericOption(C, "preset", "ultrafast"));
    ASSERT_TRUE(SetGenericOption(C, "crf", "30"));
    ASSERT_TRUE(SetGenericOption(C, "muxrate", "1411200"));
    ASSERT_TRUE(SetGenericOption(C, "crf", "28"));  // given again: the new value in its old place
    ASSERT_EQ(C.CodecPrivate.size(), 2u);
    EXPECT_EQ(C.CodecPrivate[1].Value, "28");

    {   // An audio encoder gets none of the video encoder's options.
        TPrivateOptions Audio(C, TPrivateOptions::Codec, AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        EXPECT_EQ(*Audio.Dict(), nullptr);
    }
    const AVCodec* X264 = ff::avcodec_find_encoder_by_name("libx264");
    if (!X264) GTEST_SKIP() << "libx264 is not available";
    AVCodecContext* Enc = ff::avcodec_alloc_context3(X264);
    Enc->width = 64;
    Enc->height = 64;
    Enc->pix_fmt = AV_PIX_FMT_YUV420P;
    Enc->time_base = {1, 25};
    TPrivateOptions Opts(C, TPrivateOptions::Codec, AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    ASSERT_NE(*Opts.Dict(), nullptr);
    EXPECT_EQ(ff::av_dict_count(*Opts.Dict()), 2);
    int Ret;
    {
        TCodecLockGuard Lock(CodecLock());
        Ret = ff::avcodec_open2(Enc, X264, Opts.Dict());
    }
    ASSERT_GE(Ret, 0);
    Opts.Done();
    EXPECT_TRUE(Pending(C.CodecPrivate, "crf")->Used);
    EXPECT_TRUE(Pending(C.CodecPrivate, "preset")->Used);
    {
        TCodecLockGuard Lock(CodecLock());
        ff::avcodec_free_context(&Enc);
    }
    // The muxer option was never handed to a muxer.
    TLibraryLog Log;
    EXPECT_EQ(WarnUnusedPrivateOptions(C), 1);
    EXPECT_TRUE(Log.Contains("Option \"muxrate\" = \"1411200\" was not used by any codec or container"));
}

TEST_F(OptionContexts, MuxerTakesItsPrivateOptionsAtHeaderTime) {
    ASSERT_TRUE(SetGenericOption(C, "muxrate", "1411200"));
    ASSERT_TRUE(SetGenericOption(C, "packetsize", "2324"));
    AVFormatContext* Oc = nullptr;
    ASSERT_GE(ff::avformat_alloc_output_context2(&Oc, nullptr, "vcd", nullptr), 0);
    SetContextOptions(C, Oc, C.FormatContext.get(), AV_OPT_FLAG_ENCODING_PARAM);
    EXPECT_EQ(Oc->packet_size, 2324u);
    TPrivateOptions Opts(C, TPrivateOptions::Format, AV_OPT_FLAG_ENCODING_PARAM);
    // What avformat_write_header does with the dictionary: the muxer's private table takes it.
    EXPECT_GE(ff::av_opt_set_dict2(Oc, Opts.Dict(), AV_OPT_SEARCH_CHILDREN), 0);
    Opts.Done();
    EXPECT_EQ(WarnUnusedPrivateOptions(C), 0);
    int64_t MuxRate = 0;
    EXPECT_GE(ff::av_opt_get_int(Oc->priv_data, "muxrate", 0, &MuxRate), 0);
    EXPECT_EQ(MuxRate, 1411200);
    ff::avformat_free_context(Oc);
}

TEST_F(OptionContexts, DebugSettingRaisesTheLogLevel) {
    SetLogLevel(llInfo);
    ASSERT_TRUE(SetGenericOption(C, "b", "1000"));
    EXPECT_EQ(CurrentLogLevel.load(), AV_LOG_INFO);
    ASSERT_TRUE(SetGenericOption(C, "debug", "mb_type"));
    EXPECT_EQ(CurrentLogLevel.load(), AV_LOG_DEBUG);
}

TEST_F(OptionContexts, FreeAndAllocAgain) {
    ASSERT_TRUE(SetGenericOption(C, "b", "1000"));
    ASSERT_TRUE(AllocOptionContexts(C, SWS_BILINEAR));  // frees the old ones first
    EXPECT_TRUE(C.Names.empty());
    EXPECT_EQ(OptionText(C.ScalerContext.get(), "sws_flags"), "0x00000002");  // SWS_BILINEAR
    FreeOptionContexts(C);
    EXPECT_FALSE(C.Allocated());
    EXPECT_FALSE(SetGenericOption(C, "b", "1000"));
}

// ---- Frame bitmaps ----

class FrameBitmaps : public ::testing::Test {
protected:
    void SetUp() override { LoadEngineLibraries(); }
};

TEST_F(FrameBitmaps, Bgr24SourceIsCopiedWithoutAScaler) {
    const int W = 5, H = 3, Stride = 32;  // padded source rows
    std::vector<uint8_t> Pixels(Stride * H);
    for (size_t I = 0; I < Pixels.size(); ++I) Pixels[I] = uint8_t(I * 7);
    const uint8_t* Data[4] = {Pixels.data(), nullptr, nullptr, nullptr};
    const int Linesize[4] = {Stride, 0, 0, 0};
    TFrameBitmapConverter Conv;
    ASSERT_TRUE(FrameToBitmap(Conv, Data, Linesize, AV_PIX_FMT_BGR24, H, W));
    EXPECT_EQ(Conv.ToRGBScaler, nullptr);
    ASSERT_TRUE(Conv.Bitmap);
    EXPECT_EQ(Conv.Bitmap->Width(), W);
    EXPECT_EQ(Conv.Bitmap->Height(), H);
    EXPECT_EQ(Conv.Bitmap->Stride(), 16);  // 15 bytes padded to 4
    for (int Row = 0; Row < H; ++Row)
        EXPECT_EQ(std::memcmp(Conv.Bitmap->ScanLine(Row), Pixels.data() + Row * Stride, W * 3), 0) << Row;
}

TEST_F(FrameBitmaps, YuvPictureIsConvertedAndTheBitmapFollowsTheSize) {
    AVFrame* F = ff::av_frame_alloc();
    F->format = AV_PIX_FMT_YUV420P;
    F->width = 32;
    F->height = 16;
    ASSERT_GE(ff::av_frame_get_buffer(F, 0), 0);
    // Limited-range mid grey: Y 126, no colour.
    for (int P = 0; P < 3; ++P) {
        int Rows = P ? F->height / 2 : F->height;
        for (int R = 0; R < Rows; ++R) std::memset(F->data[P] + R * F->linesize[P], P ? 128 : 126, F->linesize[P]);
    }
    TFrameBitmapConverter Conv;
    ASSERT_TRUE(FrameToBitmap(Conv, F, AV_PIX_FMT_YUV420P, 16, 32));
    EXPECT_NE(Conv.ToRGBScaler, nullptr);
    for (int R = 0; R < 16; ++R)
        for (int X = 0; X < 32 * 3; ++X) ASSERT_NEAR(Conv.Bitmap->ScanLine(R)[X], 128, 3) << R << "," << X;
    // A smaller picture: the bitmap shrinks, the buffer is kept.
    uint8_t* Buffer = Conv.Buffer.get();
    ASSERT_TRUE(FrameToBitmap(Conv, F, AV_PIX_FMT_YUV420P, 8, 16));
    EXPECT_EQ(Conv.Bitmap->Width(), 16);
    EXPECT_EQ(Conv.Bitmap->Height(), 8);
    EXPECT_EQ(Conv.Buffer.get(), Buffer);
    ResetConverter(Conv);
    EXPECT_FALSE(Conv.Bitmap);
    EXPECT_EQ(Conv.Buffer, nullptr);
    EXPECT_EQ(Conv.ToRGBScaler, nullptr);
    EXPECT_EQ(Conv.DstFormat, AV_PIX_FMT_BGR24);
    EXPECT_EQ(Conv.BitmapFormat, 24);
    // Nothing to convert.
    EXPECT_FALSE(FrameToBitmap(Conv, F, AV_PIX_FMT_YUV420P, 0, 32));
    ff::av_frame_free(&F);
}

}  // namespace
