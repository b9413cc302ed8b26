// Chunked encoding: the key-frame plan, the join's refusals, and chunked conversions compared with
// the same conversion in one task (frames, times, duration, audio; every picture decodes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "ChunkJoin.h"
#include "ChunkPlan.h"
#include "ChunkedConversion.h"
#include "EntryPoints.h"
#include "FFmpegLoader.h"
#include "FFmpegVCL.h"
#include "FixtureWriter.h"
#include "LibraryObjects.h"
#include "TempFolder.h"

using namespace tessera;
namespace fs = std::filesystem;

// libx265 keeps allocations of its own until process exit; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace {

constexpr int64_t kSecond = 1000000;

TKeyFrames Every(int64_t StepUS, int64_t DurationUS) {
    TKeyFrames k;
    for (int64_t t = 0; t < DurationUS; t += StepUS) k.TimesUS.push_back(t);
    k.DurationUS = DurationUS;
    return k;
}

TEST(ChunkPlan, CutsNearEqualLengthsAtKeyFrames) {
    struct TCase {
        const char* Name;
        TKeyFrames Keys;
        int Wanted;
        std::vector<int64_t> Starts;
        bool Note;
    };
    const TCase cases[] = {
        {"three of ten seconds", Every(kSecond, 10 * kSecond), 3, {0, 3 * kSecond, 7 * kSecond}, false},
        {"four of ten seconds, ties to the earlier", Every(kSecond, 10 * kSecond), 4,
         {0, 2 * kSecond, 5 * kSecond, 7 * kSecond}, false},
        {"one wanted", Every(kSecond, 10 * kSecond), 1, {0}, false},
        {"two key frames for four", {{0, 5 * kSecond}, 10 * kSecond, 250, true}, 4, {0, 5 * kSecond}, true},
        {"one key frame", {{0}, 10 * kSecond, 250, true}, 3, {0}, true},
        {"video starting late", {{400000, 4400000, 8400000}, 12 * kSecond, 300, true}, 3, {0, 4400000, 8400000}, false},
        {"two key frames, the first late", {{23222, 10023222}, 12 * kSecond, 300, true}, 3, {0, 10023222}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string note;
        const auto chunks = PlanChunks(c.Keys, c.Wanted, &note);
        std::vector<int64_t> starts;
        for (const auto& ch : chunks) starts.push_back(ch.StartUS);
        EXPECT_EQ(starts, c.Starts);
        EXPECT_EQ(!note.empty(), c.Note) << note;
        // Chunks follow each other without a gap; the last runs to the end.
        for (size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].Index, int(i));
            EXPECT_EQ(chunks[i].EndUS, i + 1 < chunks.size() ? chunks[i + 1].StartUS : -1);
        }
    }
}

// What the tests compare of a media file, read with the libraries.
struct TMediaFacts {
    std::vector<int64_t> VideoUS, AudioUS;  // presentation times in display order
    int64_t DurationUS = 0;                 // the container's
    std::vector<int64_t> StreamDurationUS;  // of each stream
    int Decoded = 0;           // video pictures the decoder gave
    std::string DecodeError;   // the first decoder failure
    int Rotation = 0;
};

TMediaFacts Facts(const fs::path& File) {
    TMediaFacts f;
    TInputPtr input;
    const int opened = ff::avformat_open_input(TLibraryOut(input), File.c_str(), nullptr, nullptr);
    if (opened < 0 || ff::avformat_find_stream_info(input.get(), nullptr) < 0) {
        f.DecodeError = "cannot open";
        return f;
    }
    f.DurationUS = input->duration;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        f.StreamDurationUS.push_back(ff::av_rescale_q(input->streams[i]->duration, input->streams[i]->time_base, {1, AV_TIME_BASE}));
    int video = -1, audio = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const auto type = input->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && video < 0) video = int(i);
        if (type == AVMEDIA_TYPE_AUDIO && audio < 0) audio = int(i);
    }
    if (video < 0) return f;
    if (const uint8_t* m = ff::av_stream_get_side_data(input->streams[video], AV_PKT_DATA_DISPLAYMATRIX, nullptr))
        f.Rotation = int(std::lround(ff::av_display_rotation_get(reinterpret_cast<const int32_t*>(m))));
    TCodecContextPtr decoder(ff::avcodec_alloc_context3(nullptr));
    ff::avcodec_parameters_to_context(decoder.get(), input->streams[video]->codecpar);
    decoder->thread_count = 1;
    if (ff::avcodec_open2(decoder.get(), ff::avcodec_find_decoder(decoder->codec_id), nullptr) < 0)
        f.DecodeError = "no decoder";
    TPacketPtr packet = MakePacket();
    TFramePtr frame = MakeFrame();
    auto receive = [&] {
        while (ff::avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            f.Decoded++;
            ff::av_frame_unref(frame.get());
        }
    };
    const AVRational us{1, AV_TIME_BASE};
    while (ff::av_read_frame(input.get(), packet.get()) >= 0) {
        const AVStream* st = input->streams[packet->stream_index];
        if (packet->stream_index == video) {
            f.VideoUS.push_back(ff::av_rescale_q(packet->pts, st->time_base, us));
            if (f.DecodeError.empty() && ff::avcodec_send_packet(decoder.get(), packet.get()) < 0)
                f.DecodeError = "a packet at " + std::to_string(f.VideoUS.back()) + " us does not decode";
            receive();
        } else if (packet->stream_index == audio) {
            f.AudioUS.push_back(ff::av_rescale_q(packet->pts, st->time_base, us));
        }
        ff::av_packet_unref(packet.get());
    }
    ff::avcodec_send_packet(decoder.get(), nullptr);
    receive();
    std::sort(f.VideoUS.begin(), f.VideoUS.end());
    return f;
}

// "at 12: 480000 against 520000", the first place two lists differ.
std::string FirstDifference(const std::vector<int64_t>& A, const std::vector<int64_t>& B) {
    for (size_t i = 0; i < std::min(A.size(), B.size()); ++i)
        if (A[i] != B[i]) return "at " + std::to_string(i) + ": " + std::to_string(A[i]) + " against " + std::to_string(B[i]);
    return A.size() == B.size() ? "" : "one list is longer";
}

class Chunked : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FFLoader().Load(EngineLibraries)) << FFLoader().GetLastErrMsg(); }

    // A 12-second 160x120 clip at 25 frames a second with a key frame every 12 frames and a tone.
    fs::path Source(int Rotation = 0, std::vector<int64_t> PtsMs = {}, const std::string& Muxer = "mp4") {
        auto recipe = fixtures::H264AacClip(160, 120, 12);
        recipe.Muxer = Muxer;
        recipe.Video.Rotation = Rotation;
        recipe.Video.PtsMs = std::move(PtsMs);
        if (!recipe.Video.PtsMs.empty()) {
            recipe.Video.Frames = int(recipe.Video.PtsMs.size());
            recipe.Muxer = "matroska";
        }
        const fs::path file = Temp.Path() / (recipe.Muxer == "mp4" ? "source.mp4" : "source.mkv");
        const std::string problem = fixtures::WriteMedia(file, recipe);
        EXPECT_EQ(problem, "");
        return file;
    }

    // The same conversion in one task.
    bool ConvertWhole(const fs::path& Source, const TOutputOptions& Options, const fs::path& Output) {
        RIRovevIRE component;
        bool finished = false;
        std::string message;
        component.OnTerminate = [&](int Index, bool Finished, bool, const std::string& Message) {
            if (Index >= 0) finished = Finished, message = Message;
        };
        TInputOptions in;
        InitInputOptions(in);
        const int task = component.AddInput(Source.string(), &in);
        EXPECT_GE(task, 0) << component.LastErrMsg();
        EXPECT_TRUE(component.AddOutput(task, Output.string(), &Options)) << component.LastErrMsg();
        component.StartConvert(0);
        EXPECT_TRUE(finished) << message;
        return finished;
    }

    fixtures::TTempFolder Temp;
};

struct TCodecRow {
    const char* Video;
    const char* Audio;
    const char* Format;
    const char* Extension;
    int64_t DurationSlackUS;  // how far the container's own duration may differ (its rounding, see the rows)
    // "", "rotated" (a quarter turn), "ts" (MPEG-TS: no index, the video starts after the audio) or
    // "vfr" (variable frame rate, into a container that keeps it; into a constant-rate one the
    // chunks still lose the repeated picture before each cut: no row)
    const char* SourceKind = "";
};

void PrintTo(const TCodecRow& Row, std::ostream* Out) {
    *Out << Row.Video << " in " << Row.Format << (*Row.SourceKind ? std::string(" from ") + Row.SourceKind : "");
}

bool HasEncoder(const char* Name) { return ff::avcodec_find_encoder_by_name(Name) != nullptr; }

class ChunkedCodec : public Chunked, public ::testing::WithParamInterface<TCodecRow> {};

TEST_P(ChunkedCodec, EqualsTheConversionInOneTask) {
    const TCodecRow& row = GetParam();
    if (!HasEncoder(row.Video) || !HasEncoder(row.Audio)) GTEST_SKIP() << "encoder not installed";
    const std::string kind = row.SourceKind;
    std::vector<int64_t> vfr;  // 40 ms apart for 6 s, then 80 ms apart
    for (int64_t t = 0; t < 12000; t += t < 6000 ? 40 : 80) vfr.push_back(t);
    const fs::path source = Source(kind == "rotated" ? 90 : 0, kind == "vfr" ? vfr : std::vector<int64_t>{},
                                   kind == "ts" ? "mpegts" : "mp4");
    TOutputOptions whole;
    InitOutputOptions(whole);
    whole.VideoCodec = row.Video;
    whole.AudioCodec = row.Audio;
    whole.FileFormat = row.Format;
    whole.VideoBitrate = 300000;
    if (std::string(row.Video) == "libaom-av1") whole.ExtOptions = "cpu-used=8";
    const fs::path one = Temp / (std::string("whole") + row.Extension);
    const fs::path joined = Temp / (std::string("joined") + row.Extension);
    ASSERT_TRUE(ConvertWhole(source, whole, one));

    TChunkJob job;
    job.Source = source;
    job.Whole = whole;
    job.Output = joined;
    job.WorkFolder = Temp.Path();
    job.Chunks = 3;
    job.Parallel = 3;
    TChunkReport report;
    std::string error;
    ASSERT_TRUE(ConvertInChunks(job, report, error)) << error;
    EXPECT_EQ(report.Chunks.size(), 3u) << report.Note;

    const TMediaFacts a = Facts(one), b = Facts(joined);
    EXPECT_EQ(b.DecodeError, "");
    if (kind == "vfr") {
        // Each picture keeps its source time (the one task moves one picture after the rate change a
        // slot late, so the source is the reference here).
        auto fromFirst = [](std::vector<int64_t> T) {
            for (int64_t& t : T) t -= T.empty() ? 0 : T.front();
            return T;
        };
        const auto want = fromFirst(Facts(source).VideoUS), got = fromFirst(b.VideoUS);
        EXPECT_EQ(got, want) << FirstDifference(got, want);
    } else {
        EXPECT_EQ(b.VideoUS.size(), a.VideoUS.size());
        EXPECT_EQ(b.VideoUS, a.VideoUS) << FirstDifference(b.VideoUS, a.VideoUS);
    }
    EXPECT_EQ(b.Decoded, int(b.VideoUS.size()));
    EXPECT_EQ(b.AudioUS, a.AudioUS);
    EXPECT_EQ(b.StreamDurationUS, a.StreamDurationUS);
    EXPECT_NEAR(b.DurationUS, a.DurationUS, row.DurationSlackUS);
    EXPECT_EQ(b.Rotation, a.Rotation);
    // The chunk files are gone.
    EXPECT_FALSE(fs::exists(Temp / "chunk-1.mp4"));
    EXPECT_FALSE(fs::exists(Temp / (std::string("chunk-1") + row.Extension)));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ChunkedCodec,
    ::testing::Values(
        // MP4 and Matroska keep the container's duration in milliseconds.
        TCodecRow{"libx264", "aac", "mp4", ".mp4", 1000}, TCodecRow{"libx265", "aac", "mp4", ".mp4", 1000},
        TCodecRow{"mpeg4", "aac", "mp4", ".mp4", 1000},
        // Every picture, sound packet and stream duration is equal; the segment duration Matroska
        // writes is 9 ms longer after the join (still to be found).
        TCodecRow{"libvpx-vp9", "libopus", "webm", ".webm", 0},
        TCodecRow{"libsvtav1", "libopus", "webm", ".webm", 0},
        TCodecRow{"libaom-av1", "libopus", "matroska", ".mkv", 0},
        TCodecRow{"libx264", "aac", "mp4", ".mp4", 1000, "rotated"},
        TCodecRow{"libx264", "aac", "matroska", ".mkv", 1000}, TCodecRow{"libx264", "aac", "mpegts", ".ts", 0},
        TCodecRow{"mpeg2video", "mp2", "mpegts", ".ts", 0}, TCodecRow{"libx264", "aac", "matroska", ".mkv", 1000, "vfr"},
        TCodecRow{"libx264", "aac", "mp4", ".mp4", 1000, "ts"}, TCodecRow{"libtheora", "libvorbis", "ogg", ".ogg", 0}),
    [](const auto& Info) {
        std::string name = std::string(Info.param.Video) + "_" + Info.param.Format + "_" + Info.param.SourceKind;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// Every picture carries its number (nine black or white blocks) and every second starts with a beep
// as picture 25 k shows: after the join each picture shows the number of its place, and each beep
// sounds with its picture as in the conversion in one task (the cuts fall near 4 s and 8 s).
constexpr int kBlocks = 9, kBlock = 16;

// (picture time, number shown) of the decoded video, and the beeps' start times, in microseconds.
struct TMarks {
    std::vector<std::pair<int64_t, int>> Pictures;
    std::vector<int64_t> Beeps;
};

TMarks Marks(const fs::path& File) {
    TMarks m;
    TInputPtr input;
    const int opened = ff::avformat_open_input(TLibraryOut(input), File.c_str(), nullptr, nullptr);
    if (opened < 0 || ff::avformat_find_stream_info(input.get(), nullptr) < 0) return m;
    std::vector<TCodecContextPtr> decoders(input->nb_streams);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* par = input->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        decoders[i].reset(ff::avcodec_alloc_context3(nullptr));
        ff::avcodec_parameters_to_context(decoders[i].get(), par);
        decoders[i]->pkt_timebase = input->streams[i]->time_base;
        if (ff::avcodec_open2(decoders[i].get(), ff::avcodec_find_decoder(par->codec_id), nullptr) < 0) decoders[i].reset();
    }
    TPacketPtr packet = MakePacket();
    TFramePtr frame = MakeFrame();
    int64_t quietSince = INT64_MIN;  // audio: the first sample time after the last loud one
    auto drain = [&](unsigned Stream) {
        AVCodecContext* c = decoders[Stream].get();
        const AVRational tb = input->streams[Stream]->time_base;
        while (ff::avcodec_receive_frame(c, frame.get()) >= 0) {
            const int64_t at = ff::av_rescale_q(frame->best_effort_timestamp, tb, {1, AV_TIME_BASE});
            if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
                int number = 0;
                for (int b = 0; b < kBlocks; ++b)
                    if (frame->data[0][(kBlock / 2) * frame->linesize[0] + b * kBlock + kBlock / 2] > 128) number |= 1 << b;
                m.Pictures.push_back({at, number});
            } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
                const float* s = reinterpret_cast<const float*>(frame->data[0]);
                for (int i = 0; i < frame->nb_samples; ++i) {
                    const int64_t t = at + int64_t(i) * AV_TIME_BASE / frame->sample_rate;
                    if (std::fabs(s[i]) < 0.2f) continue;
                    if (quietSince == INT64_MIN || t - quietSince > 500000) m.Beeps.push_back(t);
                    quietSince = t;
                }
            }
            ff::av_frame_unref(frame.get());
        }
    };
    while (ff::av_read_frame(input.get(), packet.get()) >= 0) {
        const unsigned i = unsigned(packet->stream_index);
        if (decoders[i] && ff::avcodec_send_packet(decoders[i].get(), packet.get()) >= 0) drain(i);
        ff::av_packet_unref(packet.get());
    }
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (decoders[i] && ff::avcodec_send_packet(decoders[i].get(), nullptr) >= 0) drain(i);
    std::sort(m.Pictures.begin(), m.Pictures.end());
    return m;
}

// How far each beep is from the picture that should show with it (25 k), in microseconds.
std::vector<int64_t> BeepOffsets(const TMarks& M) {
    std::vector<int64_t> offsets;
    for (int64_t beep : M.Beeps) {
        const int second = int((beep + 500000) / 1000000);
        for (const auto& [at, number] : M.Pictures)
            if (number == second * 25) offsets.push_back(beep - at);
    }
    return offsets;
}

TEST_F(Chunked, EveryPictureAndBeepInPlaceAcrossTheCuts) {
    auto recipe = fixtures::H264AacClip(kBlocks * kBlock, 32, 12);
    recipe.FillVideo = [](AVFrame* F, int64_t Index) {
        for (int y = 0; y < F->height; ++y) {
            for (int x = 0; x < F->width; ++x)
                F->data[0][y * F->linesize[0] + x] = uint8_t(Index >> (x / kBlock) & 1 ? 235 : 16);
            if (y < F->height / 2) {
                std::memset(F->data[1] + y * F->linesize[1], 128, size_t(F->width / 2));
                std::memset(F->data[2] + y * F->linesize[2], 128, size_t(F->width / 2));
            }
        }
    };
    recipe.FillAudio = [](AVFrame* F, int64_t First, int64_t) {
        for (int ch = 0; ch < F->ch_layout.nb_channels; ++ch) {
            float* s = reinterpret_cast<float*>(F->data[ch]);
            for (int i = 0; i < F->nb_samples; ++i) {
                const int64_t n = First + i, inSecond = n % F->sample_rate;
                s[i] = inSecond < F->sample_rate / 25 ? float(0.5 * std::sin(2 * M_PI * 1000.0 * double(n) / F->sample_rate)) : 0.0f;
            }
        }
    };
    const fs::path source = Temp / "marks.mp4";
    ASSERT_EQ(fixtures::WriteMedia(source, recipe), "");
    for (const TCodecRow& row : {TCodecRow{"libx264", "aac", "mp4", ".mp4", 0}, TCodecRow{"libvpx-vp9", "libopus", "webm", ".webm", 0}}) {
        SCOPED_TRACE(row.Video);
        if (!HasEncoder(row.Video) || !HasEncoder(row.Audio)) continue;
        TOutputOptions whole;
        InitOutputOptions(whole);
        whole.VideoCodec = row.Video;
        whole.AudioCodec = row.Audio;
        whole.FileFormat = row.Format;
        whole.VideoBitrate = 400000;
        const fs::path one = Temp / (std::string("one") + row.Extension), joined = Temp / (std::string("joined") + row.Extension);
        ASSERT_TRUE(ConvertWhole(source, whole, one));
        TChunkJob job;
        job.Source = source;
        job.Whole = whole;
        job.Output = joined;
        job.WorkFolder = Temp.Path();
        job.Chunks = 3;
        job.Parallel = 3;
        TChunkReport report;
        std::string error;
        ASSERT_TRUE(ConvertInChunks(job, report, error)) << error;
        const TMarks a = Marks(one), b = Marks(joined);
        ASSERT_EQ(b.Pictures.size(), 300u);
        for (size_t i = 0; i < b.Pictures.size(); ++i) ASSERT_EQ(b.Pictures[i].second, int(i)) << "picture " << i;
        EXPECT_EQ(b.Beeps.size(), 12u);
        const auto offsets = BeepOffsets(b);
        EXPECT_EQ(offsets, BeepOffsets(a));
        for (int64_t o : offsets) EXPECT_LE(std::llabs(o), 40000) << "a beep more than a picture away from its picture";
    }
}

// The join names the chunk it cannot use and leaves no output behind.
TEST_F(Chunked, JoinRefusesAMissingOrDamagedChunk) {
    const fs::path source = Source();
    const fs::path notMedia = Temp / "chunk-2.mp4";
    std::ofstream(notMedia) << "not a video";
    struct TCase {
        const char* Name;
        std::vector<TJoinPart> Parts;
        std::string Named;
    };
    const TCase cases[] = {
        {"missing", {{source, 0}, {Temp / "chunk-9.mp4", 4 * kSecond}}, "chunk-9.mp4 is missing"},
        {"damaged", {{source, 0}, {notMedia, 4 * kSecond}}, "chunk-2.mp4 is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string error;
        EXPECT_FALSE(JoinChunks(c.Parts, {}, Temp / "out.mp4", "mp4", {}, error));
        EXPECT_NE(error.find(c.Named), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(Temp / "out.mp4"));
    }
}

}  // namespace
