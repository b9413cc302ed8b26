#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "AVProbe.h"
#include "EntryPoints.h"
#include "FFmpegLoader.h"
#include "FFmpegLogger.h"
#include "Fixtures.h"

using namespace tessera;
namespace fx = tessera::fixtures;

namespace {

class Probe : public ::testing::Test {
protected:
    void SetUp() override {
        // Generate before loading: the generator puts the loader back as it found it.
        fx::Dir();
        ASSERT_TRUE(probe.LoadAVLib("")) << probe.LastErrMsg();
    }

    // Loads a fixture, skipping the test when the fixture could not be generated here.
    bool Load(std::string_view Name) {
        const std::string reason = fx::SkipReason(Name);
        if (!reason.empty()) {
            skipReason = reason;
            return false;
        }
        const bool ok = probe.LoadFile(fx::Path(Name));
        EXPECT_TRUE(ok) << Name << ": " << probe.LastErrMsg();
        return ok;
    }

    void ExpectClosed() {
        EXPECT_EQ(probe.FormatContext(), nullptr);
        EXPECT_EQ(probe.FormatName(), "");
        for (int counter : {probe.StreamCount(), probe.ProgramCount(), probe.AudioStreamCount(),
                            probe.VideoStreamCount(), probe.SubtitleStreamCount(), probe.FirstAudioStreamIndex(),
                            probe.FirstVideoStreamIndex(), probe.FirstSubtitleStreamIndex()})
            EXPECT_EQ(counter, -1);
    }

    TAVProbe probe;
    std::string skipReason;
};

void ExpectDefaults(const TAudioStreamInfo& a) {
    EXPECT_EQ(a.Language, "");
    EXPECT_EQ(a.CodecName, "");
    for (int64_t v : {a.RawStartTime, a.StartTime, a.RawDuration, a.Duration}) EXPECT_EQ(v, -1);
    for (int32_t v : {a.BitRate, a.Channels, a.SampleRate, a.SampleFormat}) EXPECT_EQ(v, -1);
}

void ExpectDefaults(const TVideoStreamInfo& v) {
    EXPECT_EQ(v.Language, "");
    EXPECT_EQ(v.CodecName, "");
    for (int64_t x : {v.RawStartTime, v.StartTime, v.RawDuration, v.Duration}) EXPECT_EQ(x, -1);
    for (int32_t x : {v.BitRate, v.Height, v.Width, v.PixelFormat, v.FrameRateNum, v.FrameRateDen}) EXPECT_EQ(x, -1);
    EXPECT_EQ(v.DisplayAspectRatio, -1.0f);
}

bool StartsWith(const std::string& Text, std::string_view Prefix) { return Text.rfind(Prefix, 0) == 0; }

}  // namespace

TEST_F(Probe, ReportsTheFactsOfEveryFixture) {
    for (const auto& f : fx::All) {
        SCOPED_TRACE(std::string(f.Name));
        if (!fx::SkipReason(f.Name).empty()) continue;
        ASSERT_TRUE(probe.LoadFile(fx::Path(f.Name))) << probe.LastErrMsg();
        EXPECT_EQ(probe.FormatName(), "");
        EXPECT_EQ(probe.StreamCount(), f.StreamCount);
        EXPECT_EQ(probe.FirstVideoStreamIndex(), f.FirstVideo);
        EXPECT_EQ(probe.FirstAudioStreamIndex(), f.FirstAudio);
        EXPECT_EQ(probe.FirstSubtitleStreamIndex(), f.FirstSubtitle);
        EXPECT_EQ(probe.VideoStreamCount(), f.FirstVideo >= 0 ? 1 : 0);
        EXPECT_EQ(probe.AudioStreamCount(), f.FirstAudio >= 0 ? 1 : 0);
        EXPECT_EQ(probe.SubtitleStreamCount(), f.FirstSubtitle >= 0 ? 1 : 0);
        EXPECT_EQ(std::string(probe.FormatContext()->iformat->name), f.FormatName);

        TFileStreamInfo file;
        probe.GetFileStreamInfo(file);
        EXPECT_NEAR(double(file.Duration), double(f.DurationUs), 1000.0);
        EXPECT_GT(file.BitRate, 0);

        TVideoStreamInfo v;
        probe.GetVideoStreamInfo(v);
        if (f.FirstVideo >= 0) {
            EXPECT_TRUE(StartsWith(v.CodecName, std::string(f.VideoDecoder) + "(")) << v.CodecName;
            EXPECT_EQ(v.Width, f.Width);
            EXPECT_EQ(v.Height, f.Height);
            EXPECT_EQ(v.FrameRateNum, f.FrameRateNum);
            EXPECT_EQ(v.FrameRateDen, f.FrameRateDen);
            EXPECT_EQ(v.PixelFormat, AV_PIX_FMT_YUV420P);
            EXPECT_FLOAT_EQ(v.DisplayAspectRatio, float(f.SarNum) / f.SarDen * f.Width / f.Height);
            EXPECT_GE(v.StartTime, 0);
        } else {
            EXPECT_EQ(probe.LastErrMsg(), "no video stream.");
            ExpectDefaults(v);
        }

        TAudioStreamInfo a;
        probe.GetAudioStreamInfo(a);
        if (f.FirstAudio >= 0) {
            EXPECT_TRUE(StartsWith(a.CodecName, std::string(f.AudioDecoder) + "(")) << a.CodecName;
            EXPECT_EQ(a.SampleRate, f.SampleRate);
            EXPECT_EQ(a.Channels, f.Channels);
            EXPECT_GE(a.SampleFormat, 0);
        } else {
            EXPECT_EQ(probe.LastErrMsg(), "no audio stream.");
            ExpectDefaults(a);
        }
        probe.CloseFile();
        ExpectClosed();
    }
}

TEST_F(Probe, ConvertsStreamTimesToMicroseconds) {
    // The audio of h264_aac.mp4 lasts two seconds in a 1/44100 time base.
    if (!Load(fx::H264AacMp4.Name)) GTEST_SKIP() << skipReason;
    TAudioStreamInfo a;
    probe.GetAudioStreamInfo(a);
    EXPECT_EQ(a.RawDuration, 88200);
    EXPECT_EQ(a.Duration, 2000000);
    EXPECT_EQ(a.RawStartTime, 0);
    EXPECT_EQ(a.StartTime, 0);
    TVideoStreamInfo v;
    probe.GetVideoStreamInfo(v);
    EXPECT_EQ(v.Duration, 2000000);
}

TEST_F(Probe, NoStartTimeGivesMinusOne) {
    // A wav file stores no start time at all.
    if (!Load(fx::PcmWav.Name)) GTEST_SKIP() << skipReason;
    TFileStreamInfo file;
    probe.GetFileStreamInfo(file);
    EXPECT_EQ(file.StartTime, -1);
    TAudioStreamInfo a;
    probe.GetAudioStreamInfo(a);
    EXPECT_EQ(a.RawStartTime, -1);
    EXPECT_EQ(a.StartTime, -1);
    EXPECT_EQ(a.Duration, 2000000);
    EXPECT_EQ(a.SampleFormat, AV_SAMPLE_FMT_S16);
    EXPECT_EQ(a.BitRate, 44100 * 2 * 16);
}

TEST_F(Probe, ReadsContainerMetadataByMeaning) {
    if (!Load(fx::TaggedMp3.Name)) GTEST_SKIP() << skipReason;
    TFileStreamInfo file;
    probe.GetFileStreamInfo(file);
    EXPECT_EQ(file.Title, fx::TaggedMp3Title);
    EXPECT_EQ(file.Author, fx::TaggedMp3Artist);  // no "author" tag: the artist stands in
    EXPECT_EQ(file.Album, fx::TaggedMp3Album);
    EXPECT_EQ(file.Genre, fx::TaggedMp3Genre);
    EXPECT_EQ(file.Comment, fx::TaggedMp3Comment);
    EXPECT_EQ(file.Copyright, "");
    EXPECT_EQ(file.Year, fx::TaggedMp3Year);    // from "date"
    EXPECT_EQ(file.Track, fx::TaggedMp3Track);  // "7/12"
    EXPECT_EQ(file.TimeStamp, -1);

    if (!Load(fx::SubtitleFirstMkv.Name)) GTEST_SKIP() << skipReason;
    probe.GetFileStreamInfo(file);
    EXPECT_EQ(file.Author, fx::SubtitleFirstMkvAuthor);
    EXPECT_EQ(file.Year, -1);
    EXPECT_EQ(file.Track, -1);

    if (!Load(fx::VideoOnlyMp4.Name)) GTEST_SKIP() << skipReason;
    probe.GetFileStreamInfo(file);
    EXPECT_EQ(file.TimeStamp, fx::VideoOnlyMp4TimeStamp);
}

TEST_F(Probe, GettersRejectMissingAndWrongStreams) {
    struct Case {
        std::string_view File;
        bool Audio;  // which getter
        int Index;
        const char* Error;
    };
    const Case cases[] = {
        {fx::AudioOnlyM4a.Name, false, -1, "no video stream."},
        {fx::VideoOnlyMp4.Name, true, -1, "no audio stream."},
        {fx::SubtitleFirstMkv.Name, true, 3, "stream index #3 is invalid."},  // index == StreamCount
        {fx::SubtitleFirstMkv.Name, false, 99, "stream index #99 is invalid."},
        {fx::SubtitleFirstMkv.Name, true, 0, "stream #0 is not audio stream."},  // the subtitle stream
        {fx::SubtitleFirstMkv.Name, false, 2, "stream #2 is not video stream."},
        {fx::SubtitleFirstMkv.Name, true, 1, "stream #1 is not audio stream."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " #" + std::to_string(c.Index));
        if (!Load(c.File)) continue;
        if (c.Audio) {
            TAudioStreamInfo a;
            a.Channels = 7;
            probe.GetAudioStreamInfo(c.Index, a);
            ExpectDefaults(a);
        } else {
            TVideoStreamInfo v;
            v.Width = 7;
            probe.GetVideoStreamInfo(c.Index, v);
            ExpectDefaults(v);
        }
        EXPECT_EQ(probe.LastErrMsg(), c.Error);
    }
    // An explicit index of the right kind works, and a success leaves the last failure text alone.
    ASSERT_TRUE(Load(fx::SubtitleFirstMkv.Name));
    TAudioStreamInfo a;
    probe.GetAudioStreamInfo(2, a);
    EXPECT_EQ(a.SampleRate, fx::SubtitleFirstMkv.SampleRate);
    EXPECT_EQ(probe.LastErrMsg(), "stream #1 is not audio stream.");
}

TEST_F(Probe, GettersWithoutAFileLeaveDefaults) {
    TFileStreamInfo file;
    file.Title = "stale";
    probe.GetFileStreamInfo(file);
    EXPECT_EQ(probe.LastErrMsg(), "file not loaded.");
    for (int64_t v : {file.StartTime, file.Duration, file.TimeStamp}) EXPECT_EQ(v, -1);
    for (int32_t v : {file.BitRate, file.Year, file.Track}) EXPECT_EQ(v, -1);
    for (const auto* s : {&file.Title, &file.Author, &file.Copyright, &file.Comment, &file.Album, &file.Genre})
        EXPECT_EQ(*s, "");
    TAudioStreamInfo a;
    probe.GetAudioStreamInfo(0, a);
    ExpectDefaults(a);
    TVideoStreamInfo v;
    probe.GetVideoStreamInfo(v);
    ExpectDefaults(v);
    EXPECT_EQ(probe.LastErrMsg(), "file not loaded.");
    EXPECT_EQ(probe.GetFileName(), "");
    ExpectClosed();
}

TEST_F(Probe, FailedLoadsGiveTheOpenErrorTextAndLeaveTheProbeClosed) {
    namespace fs = std::filesystem;
    const fs::path temp = fs::path(::testing::TempDir()) / "probe-failures";
    fs::create_directories(temp);
    const std::string missing = (temp / "missing file.mp4").string();
    const std::string folder = temp.string();
    const std::string truncated = fx::Path(fx::TruncatedMp4).string();
    const std::string empty = fx::Path(fx::EmptyAvi).string();
    // No demuxer claims the extension or the (missing) content.
    const std::string unknown = (temp / "nothing.xyz").string();
    std::ofstream(unknown).close();
    const std::string notMedia = fx::Path(fx::NotMediaMp4).string();
    const std::string avi = fx::Path(fx::Mpeg4Mp3Avi.Name).string();
    struct Case {
        std::string File, Format, Error;
    };
    const Case cases[] = {
        {missing, "", missing + ": no such file or directory"},
        {folder, "", folder + ": is a folder, not a media file"},
        {truncated, "", truncated + ": Error while parsing header"},
        {empty, "", empty + ": Error while parsing header"},  // the extension alone picks the demuxer
        {unknown, "", unknown + ": Unknown format"},
        {notMedia, "", notMedia + ": Error while parsing header"},
        {avi, "nosuchformat", "Unknown input format: nosuchformat"},
        {avi, "wav", avi + ": Error while parsing header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File + " [" + c.Format + "]");
        // A successful load first, so the failure has something to close.
        ASSERT_TRUE(Load(fx::PcmWav.Name));
        EXPECT_FALSE(probe.LoadFile(c.File, c.Format));
        EXPECT_EQ(probe.LastErrMsg(), c.Error);
        ExpectClosed();
    }
}

TEST_F(Probe, ForcedFormatIsKept) {
    ASSERT_TRUE(probe.LoadFile(fx::Path(fx::PcmWav.Name), "wav")) << probe.LastErrMsg();
    EXPECT_EQ(probe.FormatName(), "wav");
    EXPECT_EQ(probe.AudioStreamCount(), 1);
    probe.CloseFile();
    EXPECT_EQ(probe.FormatName(), "");
}

TEST_F(Probe, OpensNonAsciiNamesAndGivesTheNameBack) {
    const auto path = fx::Path(fx::UnicodeName);
    ASSERT_TRUE(probe.LoadFile(path)) << probe.LastErrMsg();
    EXPECT_EQ(probe.GetFileName(), path.string());
    EXPECT_EQ(probe.StreamCount(), 2);
}

TEST_F(Probe, AttachedContextIsReadButNotClosed) {
    AVFormatContext* ctx = nullptr;
    const std::string name = fx::Path(fx::Mpeg4Mp3Avi.Name).string();
    ASSERT_EQ(ff::avformat_open_input(&ctx, name.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(ff::avformat_find_stream_info(ctx, nullptr), 0);

    probe.AttachContext(ctx);
    EXPECT_FALSE(probe.OwnsContext());
    EXPECT_EQ(probe.FormatContext(), ctx);
    EXPECT_EQ(probe.StreamCount(), 2);
    EXPECT_EQ(probe.GetFileName(), name);
    TVideoStreamInfo v;
    probe.GetVideoStreamInfo(v);
    EXPECT_EQ(v.Width, fx::Mpeg4Mp3Avi.Width);

    probe.AttachContext(nullptr);
    ExpectClosed();
    probe.AttachContext(ctx);
    probe.CloseFile();
    ExpectClosed();
    // Still ours and still open: reading works after the probe let go.
    AVPacket* pkt = ff::av_packet_alloc();
    EXPECT_EQ(ff::av_read_frame(ctx, pkt), 0);
    ff::av_packet_free(&pkt);
    ff::avformat_close_input(&ctx);
}

TEST_F(Probe, RepairsAZeroTimeBaseDenominator) {
    struct Case {
        AVRational TimeBase, Repaired;
        int64_t StartTime, Duration;  // microseconds after repair
    };
    const Case cases[] = {
        {{25, 0}, {25, 25}, 50000000, 100000000},
        {{0, 0}, {0, 1}, 0, 0},
        {{1, 1000}, {1, 1000}, 50000, 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.TimeBase.num) + "/" + std::to_string(c.TimeBase.den));
        AVFormatContext* ctx = ff::avformat_alloc_context();
        AVStream* st = ff::avformat_new_stream(ctx, nullptr);
        st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        st->time_base = c.TimeBase;
        st->start_time = 50;
        st->duration = 100;
        probe.AttachContext(ctx);
        TAudioStreamInfo a;
        probe.GetAudioStreamInfo(a);
        EXPECT_EQ(st->time_base.num, c.Repaired.num);
        EXPECT_EQ(st->time_base.den, c.Repaired.den);
        EXPECT_EQ(a.RawStartTime, 50);
        EXPECT_EQ(a.StartTime, c.StartTime);
        EXPECT_EQ(a.RawDuration, 100);
        EXPECT_EQ(a.Duration, c.Duration);
        probe.CloseFile();
        ff::avformat_free_context(ctx);
    }
}

TEST_F(Probe, UnsetAspectRatioAndZeroHeightDoNotFault) {
    AVFormatContext* ctx = ff::avformat_alloc_context();
    AVStream* st = ff::avformat_new_stream(ctx, nullptr);
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->codecpar->width = 320;
    st->codecpar->height = 0;
    st->codecpar->sample_aspect_ratio = AVRational{1, 1};
    probe.AttachContext(ctx);
    TVideoStreamInfo v;
    probe.GetVideoStreamInfo(v);
    EXPECT_TRUE(std::isinf(v.DisplayAspectRatio));
    st->codecpar->height = 240;
    st->codecpar->sample_aspect_ratio = AVRational{0, 1};
    probe.GetVideoStreamInfo(v);
    EXPECT_EQ(v.DisplayAspectRatio, 0.0f);
    EXPECT_EQ(v.RawStartTime, -1);
    probe.CloseFile();
    ff::avformat_free_context(ctx);
}

TEST(ProbeLibraries, MissingLibrariesRaiseInOrder) {
    fx::Dir();
    auto& loader = FFLoader();
    struct Step {
        TLibraryKinds Load;
        const char* Error;
    };
    const Step steps[] = {
        {{}, "LibAVCodec not loaded."},
        {{lkAVCodec}, "LibAVFormat not loaded."},
        {{lkAVFormat}, "LibAVUtil not loaded."},  // the loader's avutil kind, not just the shared object
        {{lkAVUtil}, "LibSwScale not loaded."},
    };
    TAVProbe probe;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.Error);
        if (!s.Load.Empty()) {
            ASSERT_TRUE(loader.Load(s.Load)) << loader.GetLastErrMsg();
        }
        try {
            probe.LoadFile(fx::Path(fx::PcmWav.Name));
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), s.Error);
        }
        EXPECT_THROW(probe.AttachContext(nullptr), std::runtime_error);
    }
    loader.Load(ProbeLibraries);
    EXPECT_TRUE(probe.LoadFile(fx::Path(fx::PcmWav.Name))) << probe.LastErrMsg();
}

TEST(ProbeLibraries, LoadAVLibReportsTheLoadersMessage) {
    namespace fs = std::filesystem;
    fx::Dir();
    // A library folder whose scaler is not a library at all.
    const fs::path folder = fs::path(::testing::TempDir()) / "probe-broken-libav";
    fs::create_directories(folder);
    std::ofstream(folder / "libswscale.so.6") << "not a shared object";
    TAVProbe probe;
    EXPECT_FALSE(probe.LoadAVLib(folder.string()));
    EXPECT_TRUE(StartsWith(probe.LastErrMsg(), "Load library " + (folder / "libswscale.so.6").string() + " error: "))
        << probe.LastErrMsg();
    EXPECT_FALSE(FFLoader().IsLoaded(lkAVCodec));
}

TEST_F(Probe, GetterFailuresReachTheLogBridge) {
    std::vector<std::pair<TLogLevel, std::string>> lines;
    GetLogger().OnLog = [&](const void*, uint32_t, TLogLevel Level, const std::string& Msg) {
        lines.emplace_back(Level, Msg);
    };
    TFileStreamInfo file;
    probe.GetFileStreamInfo(file);
    ASSERT_TRUE(Load(fx::AudioOnlyM4a.Name));
    TVideoStreamInfo v;
    probe.GetVideoStreamInfo(v);
    probe.GetVideoStreamInfo(1, v);
    probe.GetVideoStreamInfo(0, v);
    GetLogger().OnLog = nullptr;
    const std::vector<std::pair<TLogLevel, std::string>> expected = {
        {llWarning, "file not loaded."},
        {llError, "no video stream."},
        {llError, "stream index #1 is invalid."},
        {llError, "stream #0 is not video stream."},
    };
    EXPECT_EQ(lines, expected);
}
