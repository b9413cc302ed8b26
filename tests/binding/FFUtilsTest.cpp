#include <gtest/gtest.h>

#include <filesystem>

#include "BindingTestUtils.h"
#include "EntryPoints.h"
#include "FFUtils.h"
#include "FFmpegLoader.h"
#include "UnicodeProtocol.h"

using namespace tessera;
using tessera::test::TTempDir;

TEST(OpenErrorText, TextsByCode) {
    const struct {
        int Code;
        const char* Text;
    } rows[] = {
        {AVERROR(ENOENT), "100%.avi: no such file or directory"},
        {AVERROR(EIO),
         "100%.avi: I/O error occurred\r\nUsually that means that input file is truncated and/or corrupted."},
        {AVERROR(ENOMEM), "100%.avi: memory allocation error occurred"},
        {AVERROR(EINVAL), "100%.avi: Error while parsing header"},
        {AVERROR_INVALIDDATA, "100%.avi: Error while parsing header"},
        {OpenErrorUnknownFormat, "100%.avi: Unknown format"},
        {AVERROR(EDOM),
         "100%.avi: Incorrect image filename syntax.\r\nUse '%d' to specify the image number:\r\n"
         "  for img1.jpg, img2.jpg, ..., use 'img%d.jpg';\r\n  for img001.jpg, img002.jpg, ..., use 'img%03d.jpg'."},
        {AVERROR(EISDIR), "100%.avi: is a folder, not a media file"},
        {AVERROR(ENOSPC), "100%.avi: no space left on device"},
        {AVERROR(ENAMETOOLONG), "100%.avi: the file name is too long"},
        {AVERROR(EMFILE), "100%.avi: too many open files"},
        {AVERROR(EACCES), "100%.avi: permission denied"},
        {AVERROR(EROFS), "100%.avi: Error while opening file (Read-only file system)"},
        {AVERROR_PROTOCOL_NOT_FOUND, "100%.avi: Error while opening file"},
        {0, "100%.avi: Error while opening file"},
    };
    for (const auto& row : rows) EXPECT_EQ(OpenErrorText("100%.avi", row.Code), row.Text) << row.Code;
}

// Real failures of avformat_open_input, refined the way the probe and the engine do it.
TEST(OpenErrorText, FailedOpensOfRealFiles) {
    ASSERT_TRUE(FFLoader().Load(ProbeLibraries)) << FFLoader().GetLastErrMsg();
    TTempDir dir;
    tessera::test::WriteFile(dir / "empty.wav", "");
    tessera::test::WriteFile(dir / "zeros.bin", std::string(4096, '\0'));
    tessera::test::WriteFile(dir / "header only.wav", std::string("RIFF\x24\x10\0\0WAVEfmt ", 16));
    tessera::test::WriteFile(dir / "zeros.avi", std::string(4096, '\0'));  // avi by its name, then bad data
    std::filesystem::create_directory(dir.Path() / "folder.wav");
    const struct {
        const char* Name;
        const char* Suffix;
    } rows[] = {
        {"missing.wav", ": no such file or directory"},    {"empty.wav", ": Unknown format"},
        {"zeros.bin", ": Unknown format"},                 {"header only.wav", ": Unknown format"},
        {"zeros.avi", ": Error while parsing header"},     {"folder.wav", ": is a folder, not a media file"},
    };
    for (const auto& row : rows) {
        const std::string name = dir / row.Name;
        const std::string libraryName = ToLibraryFileName(name);
        AVFormatContext* ic = nullptr;
        const int result = ff::avformat_open_input(&ic, libraryName.c_str(), nullptr, nullptr);
        ASSERT_LT(result, 0) << row.Name;
        EXPECT_EQ(OpenErrorText(name, ClassifyOpenError(libraryName, result)), name + row.Suffix);
    }
    // Codes other than invalid data are never reinterpreted.
    EXPECT_EQ(ClassifyOpenError(dir / "empty.wav", AVERROR(EIO)), AVERROR(EIO));
}

TEST(CodecName, KnownAndUnknownCodecs) {
    ASSERT_TRUE(FFLoader().Load(ProbeLibraries)) << FFLoader().GetLastErrMsg();
    const struct {
        AVCodecID Id;
        uint32_t Tag;
        bool Encoder;
        const char* Name;
    } rows[] = {
        {AV_CODEC_ID_PCM_S16LE, 0, false, "pcm_s16le(PCM signed 16-bit little-endian)"},
        {AV_CODEC_ID_MPEG4, 0, true, "mpeg4(MPEG-4 part 2)"},
        {AV_CODEC_ID_MPEG2TS, 0, false, "mpeg2ts"},
        {AV_CODEC_ID_NONE, MKTAG('a', 'b', 'c', 'd'), false, "abcd / 0x64636261"},
        {AV_CODEC_ID_NONE, MKTAG('X', 'V', 'I', 'D'), true, "XVID / 0x44495658"},
        {AV_CODEC_ID_NONE, 0x12, false, "0x0012"},
        {AV_CODEC_ID_NONE, MKTAG('a', 'b', 'c', 0x7F), false, "0x7f636261"},
        // A codec the library decodes but cannot encode falls back to the tag.
        {AV_CODEC_ID_VP6, MKTAG('V', 'P', '6', '0'), true, "VP60 / 0x30365056"},
    };
    AVCodecParameters* par = ff::avcodec_parameters_alloc();
    AVCodecContext* context = ff::avcodec_alloc_context3(nullptr);
    for (const auto& row : rows) {
        par->codec_id = context->codec_id = row.Id;
        par->codec_tag = context->codec_tag = row.Tag;
        EXPECT_EQ(GetCodecName(par, row.Encoder), row.Name);
        EXPECT_EQ(GetCodecName(context, row.Encoder), row.Name);
    }
    ff::avcodec_free_context(&context);
    ff::avcodec_parameters_free(&par);
}

TEST(MediaTypeName, AllTypes) {
    const struct {
        int Type;
        const char* Name;
    } rows[] = {{AVMEDIA_TYPE_VIDEO, "Video"},       {AVMEDIA_TYPE_AUDIO, "Audio"},
                {AVMEDIA_TYPE_DATA, "Data"},         {AVMEDIA_TYPE_SUBTITLE, "Subtitle"},
                {AVMEDIA_TYPE_ATTACHMENT, "Attachment"}, {AVMEDIA_TYPE_UNKNOWN, "Unknown"},
                {5, "Unknown"}};
    for (const auto& row : rows) EXPECT_EQ(MediaTypeName(row.Type), row.Name) << row.Type;
}

TEST(MetadataValue, LookUpWithDefault) {
    ASSERT_TRUE(FFLoader().Load({lkAVUtil})) << FFLoader().GetLastErrMsg();
    AVDictionary* dict = nullptr;
    ff::av_dict_set(&dict, "Title", "Grüße", 0);
    ff::av_dict_set(&dict, "empty", "", 0);
    EXPECT_EQ(GetMetadataValue(dict, "title", "-"), "Grüße");
    EXPECT_EQ(GetMetadataValue(dict, "empty", "-"), "");
    EXPECT_EQ(GetMetadataValue(dict, "artist", "-"), "-");
    EXPECT_EQ(GetMetadataValue(nullptr, "title", "none"), "none");
    ff::av_dict_free(&dict);
}
