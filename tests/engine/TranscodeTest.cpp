// The transcoding engine end to end: fixtures converted into a spread of outputs and checked by
// reading the results back; set-up errors; sync edge cases; corrupted inputs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "FFmpeg.h"
#include "EngineFileTest.h"
#include "FFmpegLoader.h"
#include "Fixtures.h"

using namespace tessera;
namespace fs = std::filesystem;

namespace {

// The engine with its log lines captured.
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
    AVCodecContext* Encoder(size_t Stream) const { return OutputFiles.at(0)->Streams.at(Stream)->Enc.get(); }
};

struct TStreamFacts {
    std::string Codec;
    int Width = 0, Height = 0, SampleRate = 0, Channels = 0;
    int Packets = 0;
    int FrameSize = 0;          // audio samples per packet
    double Rate = 0;            // video frames per second
    double Start = 0, End = 0;  // seconds, from the packets
};

struct TFileFacts {
    bool Opened = false;
    std::string Format;
    std::vector<TStreamFacts> Video, Audio, Subtitle;
    const TStreamFacts* V() const { return Video.empty() ? nullptr : &Video[0]; }
    const TStreamFacts* A() const { return Audio.empty() ? nullptr : &Audio[0]; }
};

// Reads a file back: streams, codecs and the time span and count of each stream's packets.
TFileFacts Probe(const fs::path& File) {
    TFileFacts facts;
    AVFormatContext* ic = nullptr;
    if (ff::avformat_open_input(&ic, File.c_str(), nullptr, nullptr) < 0) return facts;
    ff::avformat_find_stream_info(ic, nullptr);
    facts.Opened = true;
    facts.Format = ic->iformat->name;
    std::vector<TStreamFacts> all(ic->nb_streams);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVCodecParameters* par = ic->streams[i]->codecpar;
        all[i].Codec = ff::avcodec_get_name(par->codec_id);
        all[i].Width = par->width;
        all[i].Height = par->height;
        all[i].SampleRate = par->sample_rate;
        all[i].Channels = par->ch_layout.nb_channels;
        all[i].FrameSize = par->frame_size;
        all[i].Rate = av_q2d(ic->streams[i]->r_frame_rate);
        all[i].Start = 1e9;
        all[i].End = -1e9;
    }
    AVPacket* pkt = ff::av_packet_alloc();
    while (ff::av_read_frame(ic, pkt) >= 0) {
        TStreamFacts& s = all[pkt->stream_index];
        const AVRational tb = ic->streams[pkt->stream_index]->time_base;
        s.Packets++;
        int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (ts != AV_NOPTS_VALUE) {
            s.Start = std::min(s.Start, ts * av_q2d(tb));
            s.End = std::max(s.End, (ts + pkt->duration) * av_q2d(tb));
        }
        ff::av_packet_unref(pkt);
    }
    ff::av_packet_free(&pkt);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        switch (ic->streams[i]->codecpar->codec_type) {
            case AVMEDIA_TYPE_VIDEO: facts.Video.push_back(all[i]); break;
            case AVMEDIA_TYPE_AUDIO: facts.Audio.push_back(all[i]); break;
            case AVMEDIA_TYPE_SUBTITLE: facts.Subtitle.push_back(all[i]); break;
            default: break;
        }
    }
    ff::avformat_close_input(&ic);
    return facts;
}

using TOptions = std::vector<std::pair<std::string, std::string>>;

class EngineTranscode : public test::TEngineFileTest {
protected:
    EngineTranscode() : TEngineFileTest("tessera-engine") {}
    static void Apply(TTestEngine& E, const TOptions& Options) {
        for (const auto& [n, v] : Options) E.ParseOption(n, v);
    }
    void Prepare(TTestEngine& E) {
        E.ResetOptions();
        ASSERT_TRUE(E.MakeOptionContexts());
        E.Verbose = std::getenv("TESSERA_TEST_LOG") ? 3 : 1;
    }
    // One task: each input with the options before it, then the output options and the output.
    std::string Run(const std::vector<std::pair<TOptions, fs::path>>& Inputs, const TOptions& OutputOptions,
                    const fs::path& Output, bool Join = false, TTestEngine* Use = nullptr) {
        TTestEngine local;
        TTestEngine& e = Use ? *Use : local;
        Prepare(e);
        for (const auto& [opts, file] : Inputs) {
            Apply(e, opts);
            if (!e.OpenInputFile(file.string())) return "input: " + e.LastErrMsg;
        }
        Apply(e, OutputOptions);
        if (e.OpenOutputFile(Output.string(), Join) < 0) return "output: " + e.LastErrMsg;
        try {
            e.TranscodeLoop();
        } catch (const FFmpegException& ex) {
            e.CloseCodecs();
            e.ReleaseAll();
            return std::string("run: ") + ex.what();
        }
        e.ReleaseAll();
        return "";
    }
};

struct TCase {
    const char* Name;
    std::string_view Input;
    TOptions Options;
    const char* Output;
    const char* VideoCodec;  // "" no video stream expected
    int Width, Height;
    const char* AudioCodec;  // "" no audio stream expected
    int SampleRate, Channels;
    double Duration;  // seconds
    int Frames;       // video packets, -1 unchecked
};

const TCase Cases[] = {
    {"avi_mpeg4_mp3", fixtures::H264AacMp4.Name,
     {{"vcodec", "mpeg4"}, {"b", "800000"}, {"acodec", "libmp3lame"}, {"ab", "128000"}}, "out.avi", "mpeg4", 160, 120,
     "mp3", 44100, 2, 2.0, 50},
    {"mp4_x264_aac", fixtures::Mpeg4Mp3Avi.Name, {{"vcodec", "libx264"}, {"preset", "veryfast"}, {"acodec", "aac"}},
     "out.mp4", "h264", 160, 120, "aac", 44100, 2, 2.0, 50},
    {"mkv_stream_copy", fixtures::H264AacMp4.Name, {{"vcodec", "copy"}, {"acodec", "copy"}}, "copy.mkv", "h264", 160,
     120, "aac", 44100, 2, 2.0, 50},
    {"mpeg_ps_defaults", fixtures::Mpeg4Mp3Avi.Name, {}, "out.mpg", "mpeg1video", 160, 120, "mp2", 44100, 2, 2.0, 50},
    {"flv_defaults", fixtures::H264AacMp4.Name, {}, "out.flv", "flv1", 160, 120, "mp3", 44100, 2, 2.0, 50},
    {"webm_defaults", fixtures::Mpeg4Mp3Avi.Name, {{"deadline", "realtime"}}, "out.webm", "vp9", 160, 120, "opus",
     48000, 2, 2.0, 50},
    {"ogg_defaults", fixtures::H264AacMp4.Name, {}, "out.ogg", "theora", 160, 120, "vorbis", 44100, 2, 2.0, 50},
    {"wav_audio_only", fixtures::H264AacMp4.Name, {}, "out.wav", "", 0, 0, "pcm_s16le", 44100, 2, 2.0, -1},
    {"mp3_audio_only", fixtures::Mpeg4Mp3Avi.Name, {}, "out.mp3", "", 0, 0, "mp3", 44100, 2, 2.0, -1},
    {"video_only", fixtures::H264AacMp4.Name, {{"an", "1"}, {"vcodec", "mpeg4"}}, "vonly.avi", "mpeg4", 160, 120, "",
     0, 0, 2.0, 50},
    {"scale_up", fixtures::H264AacMp4.Name, {{"s", "320x240"}, {"vcodec", "mpeg4"}}, "scale.avi", "mpeg4", 320, 240,
     "mp3", 44100, 2, 2.0, 50},
    {"crop", fixtures::Mpeg4Mp3Avi.Name, {{"croptop", "20"}, {"cropbottom", "20"}, {"cropleft", "16"}}, "crop.avi",
     "mpeg4", 144, 80, "mp3", 44100, 2, 2.0, 50},
    {"pad", fixtures::Mpeg4Mp3Avi.Name, {{"padtop", "20"}, {"padbottom", "20"}, {"padcolor", "255"}}, "pad.avi",
     "mpeg4", 160, 160, "mp3", 44100, 2, 2.0, 50},
    {"frame_rate_10", fixtures::H264AacMp4.Name, {{"r", "10"}, {"vcodec", "mpeg4"}}, "r10.avi", "mpeg4", 160, 120,
     "mp3", 44100, 2, 2.0, 20},
    {"rate_and_channels", fixtures::Mpeg4Mp3Avi.Name, {{"ar", "22050"}, {"ac", "1"}}, "mono.avi", "mpeg4", 160, 120,
     "mp3", 22050, 1, 2.0, 50},
    {"drift_compensation", fixtures::H264AacMp4.Name, {{"async", "100"}, {"vcodec", "mpeg4"}}, "async.avi", "mpeg4",
     160, 120, "mp3", 44100, 2, 2.0, 50},
    {"subtitle_first_mkv", fixtures::SubtitleFirstMkv.Name, {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}, {"sn", "1"}},
     "sub.avi", "mpeg4", 160, 120, "mp3", 48000, 2, 2.0, 50},
    {"recording_time", fixtures::H264AacMp4.Name, {{"t", "1"}, {"vcodec", "mpeg4"}}, "t1.avi", "mpeg4", 160, 120,
     "mp3", 44100, 2, 1.0, 25},
    {"start_time_output", fixtures::Mpeg4Mp3Avi.Name, {{"ss", "1"}}, "ss1.avi", "mpeg4", 160, 120, "mp3", 44100, 2,
     1.0, 25},
    {"no_audio_input", fixtures::VideoOnlyMp4.Name, {{"vcodec", "mpeg4"}}, "noaudio.avi", "mpeg4", 320, 240, "", 0, 0,
     2.0, 50},
    {"filter_graph", fixtures::H264AacMp4.Name, {{"vfilters", "scale=80:60"}, {"vcodec", "mpeg4"}}, "filter.avi",
     "mpeg4", 80, 60, "mp3", 44100, 2, 2.0, 50},
    {"target_pal_vcd", fixtures::Mpeg4Mp3Avi.Name, {{"target", "pal-vcd"}}, "vcd.mpg", "mpeg1video", 352, 288, "mp2",
     44100, 2, 2.0, 50},
    {"target_pal_dvd", fixtures::H264AacMp4.Name, {{"target", "pal-dvd"}}, "dvd.vob", "mpeg2video", 720, 576, "ac3",
     48000, 2, 2.0, 50},
    {"avi_mjpeg_pcm", fixtures::H264AacMp4.Name, {{"vcodec", "mjpeg"}, {"acodec", "pcm_s16le"}}, "mjpeg.avi", "mjpeg",
     160, 120, "pcm_s16le", 44100, 2, 2.0, 50},
    {"wav_pcm_u8", fixtures::H264AacMp4.Name, {{"acodec", "pcm_u8"}}, "u8.wav", "", 0, 0, "pcm_u8", 44100, 2, 2.0, -1},
    {"opus_from_s16", fixtures::PcmWav.Name, {{"acodec", "libopus"}}, "out.opus", "", 0, 0, "opus", 48000, 2, 2.0, -1},
    {"flac_from_float", fixtures::Mpeg4Mp3Avi.Name, {}, "out.flac", "", 0, 0, "flac", 44100, 2, 2.0, -1},
};

void PrintTo(const TCase& C, std::ostream* Os) { *Os << C.Name; }

class EngineConversions : public EngineTranscode, public ::testing::WithParamInterface<TCase> {};

TEST_P(EngineConversions, OutputMatchesRequest) {
    const TCase& c = GetParam();
    const fs::path in = fixtures::Path(c.Input), out = Dir / c.Output;
    const auto sourceSize = fs::file_size(in);
    ASSERT_EQ(Run({{{}, in}}, c.Options, out), "");
    EXPECT_EQ(fs::file_size(in), sourceSize);
    TFileFacts f = Probe(out);
    ASSERT_TRUE(f.Opened);
    if (*c.VideoCodec) {
        ASSERT_EQ(f.Video.size(), 1u);
        EXPECT_EQ(f.V()->Codec, c.VideoCodec);
        EXPECT_EQ(f.V()->Width, c.Width);
        EXPECT_EQ(f.V()->Height, c.Height);
        if (c.Frames >= 0) {
            EXPECT_NEAR(f.V()->Packets, c.Frames, 1);
        }
        // Constant-rate outputs: the frame count at the stream's rate (some containers store no times).
        EXPECT_NEAR(f.V()->Packets / f.V()->Rate, c.Duration, 1.0 / f.V()->Rate + 0.005);
    } else {
        EXPECT_TRUE(f.Video.empty());
    }
    if (*c.AudioCodec) {
        ASSERT_EQ(f.Audio.size(), 1u);
        EXPECT_EQ(f.A()->Codec, c.AudioCodec);
        EXPECT_EQ(f.A()->SampleRate, c.SampleRate);
        EXPECT_EQ(f.A()->Channels, c.Channels);
        // Within one audio frame (plus the encoder's padding).
        EXPECT_NEAR(f.A()->End - f.A()->Start, c.Duration, 0.045 + double(std::max(f.A()->FrameSize, 1152)) / c.SampleRate);
    } else {
        EXPECT_TRUE(f.Audio.empty());
    }
    if (f.V() && f.A()) {
        EXPECT_NEAR(f.V()->Start, f.A()->Start, 0.05) << "audio and video start together";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EngineConversions, ::testing::ValuesIn(Cases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(EngineTranscode, JoinTwoInputsPlaysThemOneAfterAnother) {
    const fs::path in = fixtures::Path(fixtures::Mpeg4Mp3Avi.Name), out = Dir / "join.avi";
    TTestEngine e;
    ASSERT_EQ(Run({{{}, in}, {{}, in}}, {{"vcodec", "mpeg4"}}, out, true, &e), "");
    TFileFacts f = Probe(out);
    ASSERT_TRUE(f.V() && f.A());
    EXPECT_NEAR(f.V()->Packets, 100, 1);
    EXPECT_NEAR(f.V()->End - f.V()->Start, 4.0, 0.045);
    // The second part starts where the first part's longest stream (its audio) ended.
    EXPECT_NEAR(f.A()->End - f.A()->Start, 4.0, 0.15);
    EXPECT_NEAR(f.V()->Start, f.A()->Start, 0.05);
}

TEST_F(EngineTranscode, SecondOutputAfterJoinIsRefused) {
    const fs::path in = fixtures::Path(fixtures::Mpeg4Mp3Avi.Name);
    TTestEngine e;
    Prepare(e);
    ASSERT_TRUE(e.OpenInputFile(in.string()));
    ASSERT_TRUE(e.OpenInputFile(in.string()));
    ASSERT_EQ(e.OpenOutputFile((Dir / "a.avi").string(), true), 2);
    EXPECT_EQ(e.OpenOutputFile((Dir / "b.avi").string(), false), -1);
    EXPECT_EQ(e.LastErrMsg, "Cannot join more than one output file.");
}

TEST_F(EngineTranscode, MappingLogAndReport) {
    const fs::path in = fixtures::Path(fixtures::Mpeg4Mp3Avi.Name);
    TTestEngine e;
    int calls = 0, lastFrames = 0;
    e.OnProgress = [&](int Frames, int, int, float, float, int64_t Size, int Total) {
        ++calls;
        lastFrames = Frames;
        EXPECT_GT(Size, 0);
        EXPECT_EQ(Total, 2040);  // the container says 2.04 s
    };
    ASSERT_EQ(Run({{{}, in}}, {}, Dir / "map.avi", false, &e), "");
    EXPECT_TRUE(e.Logged("Stream mapping:"));
    EXPECT_TRUE(e.Logged("  Stream #0.0 -> #0.0 (Video)"));
    EXPECT_TRUE(e.Logged("  Stream #0.1 -> #0.1 (Audio)"));
    EXPECT_GE(calls, 1);
    EXPECT_EQ(lastFrames, 50);
    EXPECT_EQ(e.LastReport.rfind("frame=   50 fps=", 0), 0u) << e.LastReport;
    EXPECT_NE(e.LastReport.find(" L"), std::string::npos);
}

// The progress event's total is the length the output gets, so that the last report is at 100 %.
TEST_F(EngineTranscode, ProgressTotalIsTheOutputLength) {
    const fs::path in = fixtures::Path(fixtures::Mpeg4Mp3Avi.Name);  // 2.04 s
    struct {
        const char* Name;
        TOptions InputOptions, OutputOptions;
        bool Join;
        int Total;  // ms
    } rows[] = {
        {"whole input", {}, {}, false, 2040},
        {"input seek", {{"ss", "1"}}, {}, false, 1040},
        {"output start time", {}, {{"ss", "0.5"}}, false, 1540},
        {"recording time before the input", {{"t", "1"}}, {}, false, 1000},
        {"recording time after the input", {}, {{"t", "1.5"}}, false, 1500},
        {"join", {}, {}, true, 4080},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name);
        TTestEngine e;
        int total = 0, current = 0;
        e.OnProgress = [&](int, int, int Current, float, float, int64_t, int Total) {
            current = Current;
            total = Total;
        };
        std::vector<std::pair<TOptions, fs::path>> inputs{{r.InputOptions, in}};
        if (r.Join) inputs.push_back({{}, in});
        ASSERT_EQ(Run(inputs, r.OutputOptions, Dir / "progress.avi", r.Join, &e), "");
        EXPECT_EQ(total, r.Total);
        EXPECT_NEAR(current, total, 50 * int(inputs.size()));  // each input's video ends 40 ms before its audio
    }
}

TEST_F(EngineTranscode, AudioOnlyProgressHasNoFrames) {
    TTestEngine e;
    int frames = 0, fps = 0;
    float q = 0;
    e.OnProgress = [&](int F, int Fps, int, float Q, float, int64_t, int) {
        frames = F;
        fps = Fps;
        q = Q;
    };
    ASSERT_EQ(Run({{{}, fixtures::Path(fixtures::PcmWav.Name)}}, {}, Dir / "a.mp3", false, &e), "");
    EXPECT_EQ(frames, -1);
    EXPECT_EQ(fps, -1);
    EXPECT_EQ(q, -1.0f);
}

TEST_F(EngineTranscode, VariableFrameRateIntoAviDuplicatesFrames) {
    TTestEngine e;
    e.Verbose = 2;
    ASSERT_EQ(Run({{{}, fixtures::Path(fixtures::VfrMkv.Name)}}, {{"v", "2"}, {"r", "25"}, {"vcodec", "mpeg4"}}, Dir / "vfr.avi", false, &e), "");
    TFileFacts f = Probe(Dir / "vfr.avi");
    ASSERT_TRUE(f.V());
    // 25 frames at 40 ms, then 10 frames 100 ms apart (2.5 slots): each late frame goes into the slot
    // nearest its time (a half to the even one) and the slots before it repeat the frame before: the
    // last one at 1.9 s goes into slot 48, so 49 frames, 14 of them repeats.
    EXPECT_NEAR(f.V()->Packets, 49, 1);
    EXPECT_EQ(e.DupFrames, 14);
    EXPECT_EQ(e.DropFrames, 0);
    EXPECT_NE(e.LastReport.find(" dup="), std::string::npos);
}

TEST_F(EngineTranscode, LateAudioGetsSilenceAndEarlyAudioLosesSamples) {
    const fs::path video = fixtures::Path(fixtures::VideoOnlyMp4.Name), audio = fixtures::Path(fixtures::PcmWav.Name);
    struct {
        const char* Offset;
        double AudioStart, AudioLength;
    } rows[] = {{"0.5", 0.0, 2.5}, {"-0.5", 0.0, 1.5}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Offset);
        const fs::path out = Dir / "sync.avi";
        ASSERT_EQ(Run({{{}, video}, {{{"itsoffset", r.Offset}}, audio}},
                      {{"map", "0:0"}, {"map", "1:0"}, {"async", "1"}, {"vcodec", "mpeg4"}}, out),
                  "");
        TFileFacts f = Probe(out);
        ASSERT_TRUE(f.A());
        EXPECT_NEAR(f.A()->Start, r.AudioStart, 0.03);
        EXPECT_NEAR(f.A()->End - f.A()->Start, r.AudioLength, 0.08);
    }
}

TEST_F(EngineTranscode, TwoPassEncodingUsesItsLog) {
    const fs::path in = fixtures::Path(fixtures::H264AacMp4.Name);
    const std::string prefix = (Dir / "twopass").string();
    ASSERT_EQ(Run({{{}, in}}, {{"vcodec", "mpeg4"}, {"b", "200000"}, {"pass", "1"}, {"passlogfile", prefix}, {"an", "1"}},
                  Dir / "p1.avi"),
              "");
    ASSERT_TRUE(fs::exists(prefix + "-0.log"));
    EXPECT_GT(fs::file_size(prefix + "-0.log"), 0u);
    ASSERT_EQ(Run({{{}, in}}, {{"vcodec", "mpeg4"}, {"b", "200000"}, {"pass", "2"}, {"passlogfile", prefix}}, Dir / "p2.avi"),
              "");
    TFileFacts f = Probe(Dir / "p2.avi");
    ASSERT_TRUE(f.V());
    EXPECT_EQ(f.V()->Packets, 50);
}

TEST_F(EngineTranscode, StopEndsTheLoopWithAFinishedFile) {
    TTestEngine e;
    e.ProgressInterval = 0;
    e.OnProgress = [&](int Frames, int, int, float, float, int64_t, int) {
        if (Frames >= 10) e.Stopped = true;
    };
    ASSERT_EQ(Run({{{}, fixtures::Path(fixtures::H264AacMp4.Name)}}, {{"vcodec", "mpeg4"}}, Dir / "stop.mp4", false, &e), "");
    EXPECT_FALSE(e.Finished);
    TFileFacts f = Probe(Dir / "stop.mp4");
    ASSERT_TRUE(f.V());
    EXPECT_GE(f.V()->Packets, 10);
    EXPECT_LT(f.V()->Packets, 50);
    // The trailer was written: an mp4 without it cannot be read at all.
    AVFormatContext* ic = nullptr;
    ASSERT_GE(ff::avformat_open_input(&ic, (Dir / "stop.mp4").c_str(), nullptr, nullptr), 0);
    ff::avformat_find_stream_info(ic, nullptr);
    EXPECT_GT(ic->duration, 0);
    EXPECT_LT(ic->duration, 2000000);
    ff::avformat_close_input(&ic);
}

TEST_F(EngineTranscode, SubtitlesAreConvertedWithTheirTimes) {
    ASSERT_EQ(Run({{{}, fixtures::Path(fixtures::SubtitleFirstMkv.Name)}}, {{"vcodec", "mpeg4"}}, Dir / "subs.mkv"), "");
    TFileFacts f = Probe(Dir / "subs.mkv");
    ASSERT_EQ(f.Subtitle.size(), 1u);
    EXPECT_EQ(f.Subtitle[0].Packets, 2);
    EXPECT_GT(f.Subtitle[0].End, f.Subtitle[0].Start);
    ASSERT_TRUE(f.V() && f.A());
}

TEST_F(EngineTranscode, InputStartTimeSeeksAndOutputStartsAtZero) {
    const fs::path out = Dir / "seek.avi";
    ASSERT_EQ(Run({{{{"ss", "1"}}, fixtures::Path(fixtures::H264AacMp4.Name)}}, {{"vcodec", "mpeg4"}}, out), "");
    TFileFacts f = Probe(out);
    ASSERT_TRUE(f.V() && f.A());
    EXPECT_NEAR(f.V()->Packets, 25, 1);
    EXPECT_NEAR(f.V()->Start, 0.0, 0.001);
    EXPECT_NEAR(f.A()->Start, 0.0, 0.03);
}

TEST_F(EngineTranscode, TwoOutputsShareTheOneVideoStream) {
    TTestEngine e;
    Prepare(e);
    ASSERT_TRUE(e.OpenInputFile(fixtures::Path(fixtures::Mpeg4Mp3Avi.Name).string()));
    ASSERT_EQ(e.OpenOutputFile((Dir / "one.avi").string(), false), 1);
    e.ParseOption("vcodec", "libx264");
    ASSERT_EQ(e.OpenOutputFile((Dir / "two.mkv").string(), false), 2);
    ASSERT_NO_THROW(e.TranscodeLoop());
    e.ReleaseAll();
    for (const char* name : {"one.avi", "two.mkv"}) {
        TFileFacts f = Probe(Dir / name);
        ASSERT_TRUE(f.V()) << name;
        EXPECT_EQ(f.V()->Packets, 50) << name;
    }
}

TEST_F(EngineTranscode, QualityStatisticsReachReportAndVstats) {
    TTestEngine e;
    const fs::path stats = Dir / "vstats.log";
    ASSERT_EQ(Run({{{}, fixtures::Path(fixtures::H264AacMp4.Name)}},
                  {{"vcodec", "mpeg4"}, {"psnr", "1"}, {"qphist", "1"}, {"vstats_file", stats.string()}}, Dir / "q.avi",
                  false, &e),
              "");
    EXPECT_NE(e.LastReport.find(" q="), std::string::npos);
    EXPECT_EQ(e.LastReport.find(" q=-1.0"), std::string::npos) << "quality comes from the encoder's packets";
    EXPECT_NE(e.LastReport.find("PSNR=Y:"), std::string::npos) << e.LastReport;
    std::ifstream in(stats);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        EXPECT_EQ(line.rfind("frame= ", 0), 0u) << line;
        EXPECT_NE(line.find(" PSNR= "), std::string::npos) << line;
        EXPECT_NE(line.find(" type= "), std::string::npos) << line;
    }
    EXPECT_EQ(lines, 50);
}

TEST_F(EngineTranscode, CodecThreadCountsGiveTheSameFrames) {
    for (int threads : {0, 4}) {
        SCOPED_TRACE(threads);
        TTestEngine e;
        Prepare(e);
        e.ThreadCount = threads;
        ASSERT_TRUE(e.OpenInputFile(fixtures::Path(fixtures::H264AacMp4.Name).string()));
        e.ParseOption("vcodec", "libx264");
        const fs::path out = Dir / ("threads" + std::to_string(threads) + ".mp4");
        ASSERT_EQ(e.OpenOutputFile(out.string(), false), 1);
        ASSERT_NO_THROW(e.TranscodeLoop());
        e.ReleaseAll();
        TFileFacts f = Probe(out);
        ASSERT_TRUE(f.V() && f.A());
        EXPECT_EQ(f.V()->Packets, 50);
        EXPECT_NEAR(f.V()->Start, f.A()->Start, 0.05);
    }
}

TEST_F(EngineTranscode, SizeChangeMidStreamRescalesTheCropBands) {
    // Two program streams of different picture sizes, one after the other in one file.
    const fs::path in = fixtures::Path(fixtures::Mpeg4Mp3Avi.Name);
    ASSERT_EQ(Run({{{}, in}}, {{"an", "1"}, {"vcodec", "mpeg2video"}}, Dir / "small.mpg"), "");
    ASSERT_EQ(Run({{{}, in}}, {{"an", "1"}, {"vcodec", "mpeg2video"}, {"s", "320x240"}}, Dir / "large.mpg"), "");
    {
        std::ofstream joined(Dir / "joined.mpg", std::ios::binary);
        for (const char* part : {"small.mpg", "large.mpg"}) {
            std::ifstream p(Dir / part, std::ios::binary);
            joined << p.rdbuf();
        }
    }
    TTestEngine e;
    ASSERT_EQ(Run({{{}, Dir / "joined.mpg"}}, {{"croptop", "20"}, {"cropbottom", "20"}, {"vcodec", "mpeg4"}},
                  Dir / "changed.avi", false, &e),
              "");
    EXPECT_TRUE(e.Logged("Input Stream #0.0 frame size changed to 320x240, yuv420p"));
    TFileFacts f = Probe(Dir / "changed.avi");
    ASSERT_TRUE(f.V());
    EXPECT_EQ(f.V()->Width, 160);
    EXPECT_EQ(f.V()->Height, 80);
    EXPECT_NEAR(f.V()->Packets, 100, 3);
}

// An encoder that does not take the pending format gets the closest one it takes (the JPEG encoders
// take limited-range YUV only for unofficial streams).
TEST_F(EngineTranscode, EncoderGetsTheClosestFormatItTakes) {
    struct {
        const char* Encoder;
        TOptions Options;
        const char* Chosen;
    } rows[] = {
        {"mjpeg", {{"pix_fmt", "yuv420p"}}, "yuvj420p"},
        {"mjpeg", {{"pix_fmt", "yuv444p"}}, "yuvj444p"},
        {"mjpeg", {{"pix_fmt", "yuv420p"}, {"strict", "unofficial"}}, "yuv420p"},
        {"png", {{"pix_fmt", "yuva420p"}}, "rgba"},
        {"mpeg4", {{"pix_fmt", "yuv422p"}}, "yuv420p"},
        {"libx264", {{"pix_fmt", "yuv422p"}}, "yuv422p"},
        {"libmp3lame", {{"sample_fmt", "s16"}}, "s16p"},
        {"libopus", {{"sample_fmt", "fltp"}}, "flt"},
        {"libopus", {{"sample_fmt", "s16"}}, "s16"},
        {"pcm_u8", {{"sample_fmt", "fltp"}}, "u8"},
        {"flac", {{"sample_fmt", "s32p"}}, "s32"},
        {"flac", {{"sample_fmt", "fltp"}}, "s16"},
    };
    for (const auto& r : rows) {
        const bool video = r.Options[0].first == "pix_fmt";
        SCOPED_TRACE(std::string(r.Encoder) + " " + r.Options[0].second);
        TTestEngine e;
        Prepare(e);
        ASSERT_TRUE(e.OpenInputFile(fixtures::Path(fixtures::H264AacMp4.Name).string())) << e.LastErrMsg;
        Apply(e, r.Options);
        Apply(e, {{video ? "vcodec" : "acodec", r.Encoder}, {video ? "an" : "vn", "1"}});
        ASSERT_EQ(e.OpenOutputFile((Dir / "formats.mkv").string(), false), 1) << e.LastErrMsg;
        const AVCodecContext* c = e.Encoder(0);
        EXPECT_STREQ(video ? ff::av_get_pix_fmt_name(c->pix_fmt) : ff::av_get_sample_fmt_name(c->sample_fmt), r.Chosen);
        if (r.Options[0].second != r.Chosen) {
            EXPECT_TRUE(e.Logged(std::string(video ? "Pixel" : "Sample") + " format " + r.Options[0].second +
                                 " is not supported by encoder " + r.Encoder + ", using " + r.Chosen));
        }
        e.ReleaseAll();
    }
}

TEST_F(EngineTranscode, EncoderGetsTheClosestFrameRateItOpensWith) {
    // MPEG-1 lists rates beyond its standard (15, 5, 10, 12 fps) that it refuses at normal strictness.
    struct {
        const char* Encoder;
        TOptions Options;
        AVRational Chosen;
    } rows[] = {
        {"mpeg1video", {{"r", "15"}}, {24000, 1001}},
        {"mpeg1video", {{"r", "59"}}, {60000, 1001}},
        {"mpeg1video", {{"r", "25"}}, {25, 1}},
        {"mpeg1video", {{"r", "15"}, {"strict", "unofficial"}}, {15, 1}},
        {"mpeg2video", {{"r", "15"}}, {15, 1}},
        {"mpeg4", {{"r", "15"}}, {15, 1}},  // takes any rate
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.Encoder) + " " + r.Options[0].second + (r.Options.size() > 1 ? " unofficial" : ""));
        TTestEngine e;
        Prepare(e);
        ASSERT_TRUE(e.OpenInputFile(fixtures::Path(fixtures::H264AacMp4.Name).string())) << e.LastErrMsg;
        Apply(e, r.Options);
        Apply(e, {{"vcodec", r.Encoder}, {"an", "1"}, {"t", "0.2"}});
        ASSERT_EQ(e.OpenOutputFile((Dir / "rate.mpg").string(), false), 1) << e.LastErrMsg;
        EXPECT_EQ(av_cmp_q(e.Encoder(0)->framerate, r.Chosen), 0)
            << e.Encoder(0)->framerate.num << "/" << e.Encoder(0)->framerate.den;
        // ... and the encoder opens with it.
        try {
            e.TranscodeLoop();
        } catch (const FFmpegException& ex) {
            ADD_FAILURE() << ex.what();
            e.CloseCodecs();
        }
        e.ReleaseAll();
    }
}

TEST_F(EngineTranscode, AFullDiskEndsTheTaskWithTheSystemsReason) {
    // /dev/full takes the open and refuses every byte, as a full disk does.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string result = Run({{{}, fixtures::Path(fixtures::PcmWav.Name)}}, {{"f", "wav"}}, "/dev/full");
    EXPECT_EQ(result.rfind("run: ", 0), 0u) << result;  // a failed task, not a finished file
    EXPECT_NE(result.find(": No space left on device"), std::string::npos) << result;
    // Bytes still buffered at the end fail the same way: a clip short enough to fit the buffer.
    const fs::path tiny = Dir / "tiny.wav";
    ASSERT_EQ(Run({{{}, fixtures::Path(fixtures::PcmWav.Name)}}, {{"t", "0.05"}}, tiny), "");
    EXPECT_EQ(Run({{{}, tiny}}, {{"f", "wav"}}, "/dev/full"), "run: Could not write '/dev/full': No space left on device");
}

TEST_F(EngineTranscode, ResampledAudioHasNoGapsBetweenPackets) {
    // The samples the resampler holds back belong before the next block, not after a hole: a muxer
    // that counts samples per video frame (DV) runs dry on such holes.
    const fs::path out = Dir / "resampled.nut";  // keeps the sample time base
    ASSERT_EQ(Run({{{}, fixtures::Path(fixtures::H264AacMp4.Name)}}, {{"vn", "1"}, {"ar", "48000"}, {"acodec", "pcm_s16le"}}, out), "");
    AVFormatContext* ic = nullptr;
    ASSERT_GE(ff::avformat_open_input(&ic, out.c_str(), nullptr, nullptr), 0);
    AVPacket* pkt = ff::av_packet_alloc();
    ASSERT_EQ(av_cmp_q(ic->streams[0]->time_base, AVRational{1, 48000}), 0);
    int64_t expected = AV_NOPTS_VALUE, holes = 0, packets = 0;
    while (ff::av_read_frame(ic, pkt) >= 0) {
        if (expected != AV_NOPTS_VALUE && pkt->pts != expected) ++holes;
        expected = pkt->pts + pkt->duration;
        ++packets;
        ff::av_packet_unref(pkt);
    }
    ff::av_packet_free(&pkt);
    ff::avformat_close_input(&ic);
    EXPECT_GT(packets, 10);
    EXPECT_EQ(holes, 0);
}

// Peak absolute sample of a 16-bit PCM WAV file (walks the RIFF chunks to "data").
int WavPeak(const fs::path& File) {
    std::ifstream in(File, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t At) {
        return uint32_t(uint8_t(bytes[At])) | uint32_t(uint8_t(bytes[At + 1])) << 8 |
               uint32_t(uint8_t(bytes[At + 2])) << 16 | uint32_t(uint8_t(bytes[At + 3])) << 24;
    };
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t size = u32(at + 4);
        if (std::string(&bytes[at], 4) == "data") {
            int peak = 0;
            for (size_t i = at + 8; i + 1 < bytes.size() && i < at + 8 + size; i += 2)
                peak = std::max(peak, std::abs(int(int16_t(uint16_t(uint8_t(bytes[i])) | uint16_t(uint8_t(bytes[i + 1])) << 8))));
            return peak;
        }
        at += 8 + size + (size & 1);
    }
    return -1;
}

// Volume scales both the float path (aac decodes to float) and the 16-bit path (PCM) alike.
TEST_F(EngineTranscode, VolumeScalesFloatAndIntegerAudio) {
    for (std::string_view input : {fixtures::H264AacMp4.Name, fixtures::PcmWav.Name}) {
        SCOPED_TRACE(std::string(input));
        auto peakAt = [&](const char* Volume) {
            const fs::path out = Dir / (std::string("vol") + Volume + ".wav");
            EXPECT_EQ(Run({{{}, fixtures::Path(input)}}, {{"vol", Volume}, {"acodec", "pcm_s16le"}}, out), "");
            return WavPeak(out);
        };
        const int unity = peakAt("256");
        ASSERT_GT(unity, 1000);
        EXPECT_NEAR(peakAt("128"), unity / 2.0, unity * 0.02);
        EXPECT_NEAR(peakAt("64"), unity / 4.0, unity * 0.02);
        EXPECT_NEAR(peakAt("512"), std::min(2.0 * unity, 32767.0), unity * 0.04);
    }
}

TEST_F(EngineTranscode, AudioCopyWithVolumeFails) {
    EXPECT_EQ(Run({{{}, fixtures::Path(fixtures::H264AacMp4.Name)}}, {{"acodec", "copy"}, {"vol", "512"}}, Dir / "v.mkv"),
              "run: -acodec copy and -vol are incompatible (frames are not decoded)");
    EXPECT_FALSE(fs::exists(Dir / "v.mkv")) << "no 0-byte output is left";
}

TEST_F(EngineTranscode, SetupErrors) {
    const fs::path good = fixtures::Path(fixtures::Mpeg4Mp3Avi.Name);
    fs::create_directories(Dir / "ro");
    chmod((Dir / "ro").c_str(), 0500);
    const bool rootCanWrite = access((Dir / "ro").c_str(), W_OK) == 0;
    struct {
        const char* Name;
        std::vector<std::pair<TOptions, fs::path>> Inputs;
        TOptions Options;
        fs::path Output;
        std::string Expected;
    } rows[] = {
        {"missing input", {{{}, Dir / "missing.avi"}}, {}, Dir / "o.avi",
         "input: " + (Dir / "missing.avi").string() + ": no such file or directory"},
        {"empty input", {{{}, fixtures::Path(fixtures::EmptyAvi)}}, {}, Dir / "o.avi",
         "input: " + fixtures::Path(fixtures::EmptyAvi).string() + ": Unknown format"},
        {"no output format", {{{}, good}}, {}, Dir / "o.xyz",
         "output: Unable to find a suitable output format for '" + (Dir / "o.xyz").string() + "'"},
        {"output is the input", {{{}, good}}, {}, good,
         "output: " + good.string() + ": the output file is one of the input files"},
        {"unknown encoder", {{{}, good}}, {{"vcodec", "nosuchcodec"}}, Dir / "o.avi",
         "output: new_video_stream fail: Unknown encoder 'nosuchcodec'"},
        {"crop and filters", {{{}, good}}, {{"croptop", "10"}, {"vfilters", "hflip"}}, Dir / "o.avi",
         "output: Cannot enable crop options and filters at the same time."},
        {"pad and resize filter", {{{}, good}}, {{"padtop", "10"}, {"vfilters", "Scale=80:60"}}, Dir / "o.avi",
         "output: Cannot enable pad options and the filters which resize frame at the same time. (crop, rotate, scale, "
         "transpose, etc.)"},
        {"no encoder for the format's codec", {{{}, good}}, {}, Dir / "o.amr",
         "run: Encoder (codec id 73728) not found for output stream #0.0 (Audio)"},
        {"map count", {{{}, good}}, {{"map", "0:0"}}, Dir / "o.avi",
         "run: Number of stream maps must match number of output streams"},
        {"map type", {{{}, good}}, {{"map", "0:1"}, {"map", "0:0"}}, Dir / "o.avi",
         "run: Codec type mismatch for mapping #0.1 (Audio) -> #0.0 (Video)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name);
        EXPECT_EQ(Run(r.Inputs, r.Options, r.Output), r.Expected);
        if (r.Output != good) {
            EXPECT_FALSE(fs::exists(r.Output));
        }
    }
    if (!rootCanWrite) {
        const fs::path out = Dir / "ro" / "o.avi";
        EXPECT_EQ(Run({{{}, good}}, {}, out), "output: Could not open '" + out.string() + "'");
    }
    EXPECT_GT(fs::file_size(good), 0u);
}

// Tasks that end early with every kind of object alive (scaler, resampler, packet filter, pass log,
// statistics file, subtitle encoder, a half-made output): each ends with its result and its files
// closed; the sanitizer build's leak check sees anything the engine failed to free.
TEST_F(EngineTranscode, TasksEndingEarlyCloseTheirFilesAndFreeTheirObjects) {
    const fs::path h264 = fixtures::Path(fixtures::H264AacMp4.Name);
    std::ofstream(Dir / "plain.txt") << "a file, not a folder";
    const TOptions busy = {{"vcodec", "mpeg4"}, {"s", "96x72"},         {"ar", "22050"},
                           {"ac", "1"},         {"vbsf", "dump_extra"}, {"vstats_file", (Dir / "vs.log").string()}};
    struct {
        const char* Name;
        fs::path Input;
        TOptions Options;
        fs::path Output;
        int StopAfter;         // frames, 0 never
        std::string Expected;  // "" a finished (if stopped) output
    } rows[] = {
        {"stopped with scaler, resampler, filter and statistics", h264, busy, Dir / "busy.avi", 10, ""},
        {"stopped in the first pass",
         h264,
         {{"vcodec", "mpeg4"}, {"pass", "1"}, {"passlogfile", (Dir / "pl").string()}},
         Dir / "pass.avi",
         10,
         ""},
        {"stopped with a subtitle encoder",
         fixtures::Path(fixtures::SubtitleFirstMkv.Name),
         {{"vcodec", "mpeg4"}},
         Dir / "subs.mkv",
         10,
         ""},
        {"output in a folder that is a file", h264, busy, Dir / "plain.txt" / "o.avi", 0,
         "output: Could not open '" + (Dir / "plain.txt" / "o.avi").string() + "'"},
        {"output refusing every byte",
         h264,
         {{"f", "avi"}, {"vcodec", "mpeg4"}, {"ar", "22050"}},
         "/dev/full",
         0,
         "run: "},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name);
        if (r.Output == "/dev/full" && !fs::exists("/dev/full")) continue;
        TTestEngine e;
        e.ProgressInterval = 0;
        e.OnProgress = [&](int Frames, int, int, float, float, int64_t, int) {
            if (r.StopAfter > 0 && Frames >= r.StopAfter) e.Stopped = true;
        };
        const std::string result = Run({{{}, r.Input}}, r.Options, r.Output, false, &e);
        if (r.Expected.empty()) {
            EXPECT_EQ(result, "");
            EXPECT_FALSE(e.Finished) << "stopped before the end";
            TFileFacts f = Probe(r.Output);
            ASSERT_TRUE(f.V());
            EXPECT_GE(f.V()->Packets, r.StopAfter);
            EXPECT_LT(f.V()->Packets, 50);
        } else {
            EXPECT_EQ(result.substr(0, r.Expected.size()), r.Expected) << result;
        }
    }
    // The pass log and the statistics were flushed and closed when their tasks ended.
    EXPECT_GT(fs::file_size(Dir / "pl-0.log"), 0u);
    EXPECT_GT(fs::file_size(Dir / "vs.log"), 0u);
    EXPECT_FALSE(fs::exists(Dir / "plain.txt" / "o.avi"));
}

// Damaged copies of the fixtures: every run ends with a result (an error or an output), never a crash
// or a hang, and never leaves a 0-byte output.
TEST_F(EngineTranscode, CorruptedInputsEndWithAResult) {
    std::mt19937 random(20091215);
    const std::string_view sources[] = {fixtures::H264AacMp4.Name, fixtures::Mpeg4Mp3Avi.Name, fixtures::Mpeg2Mp2Mpg.Name,
                                        fixtures::Flv1Mp3Flv.Name, fixtures::PcmWav.Name, fixtures::SubtitleFirstMkv.Name};
    int failed = 0, converted = 0;
    for (std::string_view name : sources) {
        std::ifstream src(fixtures::Path(name), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(src)), {});
        ASSERT_FALSE(bytes.empty());
        for (int variant = 0; variant < 6; ++variant) {
            std::string damaged = bytes;
            if (variant % 2 == 0) {
                // Flip bytes in a region after the first few hundred bytes.
                const int flips = 20 + int(random() % 200);
                for (int i = 0; i < flips; ++i) damaged[random() % damaged.size()] ^= char(1 + random() % 255);
            } else {
                damaged.resize(random() % damaged.size());
            }
            const fs::path in = Dir / ("damaged" + std::string(fs::path(name).extension()));
            const fs::path out = Dir / "damaged-out.mkv";
            std::ofstream(in, std::ios::binary | std::ios::trunc).write(damaged.data(), std::streamsize(damaged.size()));
            SCOPED_TRACE(std::string(name) + " variant " + std::to_string(variant));
            std::string result = Run({{{}, in}}, {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}}, out);
            if (result.empty()) {
                ++converted;
                EXPECT_GT(fs::file_size(out), 0u);
            } else {
                ++failed;
                EXPECT_TRUE(!fs::exists(out) || fs::file_size(out) > 0) << result;
            }
            std::error_code ec;
            fs::remove(out, ec);
        }
    }
    EXPECT_EQ(failed + converted, 36);
}

}  // namespace
