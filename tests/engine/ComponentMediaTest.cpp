// The converter component with the real engine on generated fixtures: records, failures, stop,
// pause, parallel runs against sequential ones, progress and preview throttling, and a stress run.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "EntryPoints.h"
#include "FFmpegLoader.h"
#include "FFmpegTask.h"
#include "FFmpegVCL.h"
#include "FixtureWriter.h"
#include "Fixtures.h"
#include "MainThread.h"
#include "ServeUntil.h"
#include "TempFolder.h"

using namespace tessera;
using namespace std::chrono_literals;
using tessera::fixtures::ServeUntil;
namespace fs = std::filesystem;

namespace {

struct TTerminate {
    int Index;
    bool Finished, Exception;
    std::string Message;
};

class ComponentMedia : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FFLoader().Load(EngineLibraries)) << FFLoader().GetLastErrMsg();
    }

    void Record(TCustomFFmpegVCL& C) {
        C.OnTerminate = [this](int AIndex, bool AFinished, bool AException, const std::string& AMessage) {
            std::lock_guard lock(Mutex);
            Events.push_back({AIndex, AFinished, AException, AMessage});
        };
    }
    bool Ended() {
        std::lock_guard lock(Mutex);
        return !Events.empty() && Events.back().Index == -1;
    }
    bool WaitEnd(std::chrono::milliseconds Timeout = 60s) {
        return WaitServingMainThread([this] { return Ended(); }, Timeout);
    }
    TTerminate Event(int Index) {
        std::lock_guard lock(Mutex);
        for (auto& e : Events)
            if (e.Index == Index) return e;
        return {-2, false, false, "none"};
    }

    // mpeg4 + mp2 in AVI: deterministic encoders, fast.
    static TOutputOptions AviRecord() {
        TOutputOptions o;
        InitOutputOptions(o);
        o.VideoCodec = "mpeg4";
        o.AudioCodec = "mp2";
        o.AudioSampleRate = 44100;
        o.VideoBitrate = 400000;
        return o;
    }
    int AddTask(TCustomFFmpegVCL& C, const std::string& Source, const fs::path& Output,
                const std::string& InputExt = "") {
        TInputOptions in;
        InitInputOptions(in);
        in.ExtOptions = InputExt;
        const int index = C.AddInput(fixtures::Path(Source).string(), &in);
        EXPECT_GE(index, 0) << C.LastErrMsg();
        TOutputOptions out = AviRecord();
        EXPECT_TRUE(C.AddOutput(index, Output.string(), &out)) << C.LastErrMsg();
        return index;
    }

    fixtures::TTempFolder Dir;
    std::mutex Mutex;
    std::vector<TTerminate> Events;
};

// Opens the file, reads every packet; the number of packets, or -1 when it does not read cleanly.
int ReadPackets(const fs::path& File) {
    AVFormatContext* ic = nullptr;
    if (ff::avformat_open_input(&ic, File.c_str(), nullptr, nullptr) < 0) return -1;
    int packets = -1;
    if (ff::avformat_find_stream_info(ic, nullptr) >= 0) {
        AVPacket* pkt = ff::av_packet_alloc();
        int ret;
        packets = 0;
        while ((ret = ff::av_read_frame(ic, pkt)) >= 0) {
            ++packets;
            ff::av_packet_unref(pkt);
        }
        if (ret != AVERROR_EOF) packets = -1;
        ff::av_packet_free(&pkt);
    }
    ff::avformat_close_input(&ic);
    return packets;
}

std::string Bytes(const fs::path& File) {
    std::ifstream in(File, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(ComponentMedia, AddInputFailuresLeaveNoTask) {
    RIRovevIRE c;
    const std::string missing = (Dir / "missing.avi").string();
    EXPECT_EQ(c.AddInput(missing), -1);
    EXPECT_NE(c.LastErrMsg().find(missing), std::string::npos) << c.LastErrMsg();
    EXPECT_NE(c.LastErrMsg().find("o such file or directory"), std::string::npos) << c.LastErrMsg();
    TInputOptions in;
    in.FileFormat = "nosuchformat";
    EXPECT_EQ(c.AddInput(fixtures::Path(fixtures::H264AacMp4.Name).string(), &in), -1);
    EXPECT_EQ(c.LastErrMsg(), "Unknown input format: nosuchformat");
    EXPECT_EQ(c.TaskCount(), 0);
}

TEST_F(ComponentMedia, RecordsWithoutFileNamesTakeTheArgumentsAndTheRunFinishes) {
    RIRovevIRE c;
    Record(c);
    const int index = c.AddInput(fixtures::Path(fixtures::H264AacMp4.Name).string(), nullptr);
    ASSERT_EQ(index, 0) << c.LastErrMsg();
    TOutputOptions out = AviRecord();
    out.Metadata.Title = "Component";
    ASSERT_TRUE(c.AddOutput(index, (Dir / "out.avi").string(), &out)) << c.LastErrMsg();
    EXPECT_EQ(c.Task(index)->OutputOptions.FileName, (Dir / "out.avi").string());
    EXPECT_EQ(c.Task(index)->InputOptions.FileName, "");
    c.StartConvert(1);
    ASSERT_TRUE(WaitEnd());
    EXPECT_TRUE(Event(0).Finished) << Event(0).Message;
    EXPECT_GT(ReadPackets(Dir / "out.avi"), 50);
}

// The preset pass runs after the record's fields (a preset needs the codec), the new-stream pass
// after the output exists; GOPSize reaches the library's "g"; the codec thread count is the
// component's.
TEST_F(ComponentMedia, OutputRecordPassesAndFields) {
    RIRovevIRE c;
    Record(c);
    c.SetCodecThreads(0);
    const int index = c.AddInput(fixtures::Path(fixtures::H264AacMp4.Name).string());
    ASSERT_GE(index, 0) << c.LastErrMsg();
    TOutputOptions out;
    out.VideoCodec = "libx264";
    out.AudioCodec = "aac";
    out.GOPSize = 12;
    out.ExtOptions = "vpre=main\nnewaudio";  // libx264-main, found through the codec name
    ASSERT_TRUE(c.AddOutput(index, (Dir / "passes.mp4").string(), &out)) << c.LastErrMsg();
    std::shared_ptr<TFFmpeg> task = c.Task(index);
    // A waiting task holds no contexts: opened again, they are as the set-up made them.
    ASSERT_TRUE(task->FilesParked());
    ASSERT_TRUE(task->ReopenFiles()) << task->LastErrMsg;
    EXPECT_EQ(task->ThreadCount, 0);
    EXPECT_EQ(task->OptionContexts.CodecContexts[AVMEDIA_TYPE_VIDEO]->gop_size, 12);
    EXPECT_EQ(task->OutputFile(0)->nb_streams, 3u);
    c.StartConvert(1);
    ASSERT_TRUE(WaitEnd());
    EXPECT_TRUE(Event(0).Finished) << Event(0).Message;
}

// Encoders that lose with threads get fewer: MJPEG at a bit rate codes on one thread (frame threads
// each keep their own rate control and miss the bit rate by a multiple), the MPEG family codes at
// most four slices at once, VP8 at most six rows. Same bytes as with that many threads; a thread
// count below the cap still counts.
TEST_F(ComponentMedia, EncodersThatLoseWithThreadsGetFewer) {
    auto convert = [&](const char* Codec, const char* Format, int Threads) {
        RIRovevIRE c;
        Record(c);
        c.SetCodecThreads(Threads);
        const int index = c.AddInput(fixtures::Path(fixtures::VideoOnlyMp4.Name).string());
        EXPECT_GE(index, 0) << c.LastErrMsg();
        TOutputOptions out;
        InitOutputOptions(out);
        out.FileFormat = Format;
        out.VideoCodec = Codec;
        out.VideoBitrate = 800000;
        if (std::string(Codec) == "mjpeg") out.ExtOptions = "pix_fmt=yuvj420p";
        const fs::path file = Dir / (std::string(Codec) + "_" + std::to_string(Threads) + "." + Format);
        EXPECT_TRUE(c.AddOutput(index, file.string(), &out)) << c.LastErrMsg();
        {
            std::lock_guard lock(Mutex);
            Events.clear();
        }
        c.StartConvert(1);
        EXPECT_TRUE(WaitEnd());
        EXPECT_TRUE(Event(index).Finished) << Codec << " " << Event(index).Message;
        return Bytes(file);
    };
    struct Case {
        const char* Codec;
        const char* Format;
        int Threads, SameAs, DifferentFrom;
    };
    const Case cases[] = {
        {"mjpeg", "avi", 8, 1, -1},
        {"mpeg2video", "mpeg", 8, 4, 2},
        {"mpeg4", "avi", 0, 4, 2},  // 0: the library's own count
        {"libvpx", "ivf", 8, 6, 2},  // IVF: WebM would write a random segment id
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Codec);
        const std::string many = convert(k.Codec, k.Format, k.Threads);
        ASSERT_GT(many.size(), 1000u);
        EXPECT_TRUE(many == convert(k.Codec, k.Format, k.SameAs));
        if (k.DifferentFrom > 0) {
            EXPECT_FALSE(many == convert(k.Codec, k.Format, k.DifferentFrom));
        }
    }
}

TEST(ComponentTimestamp, LocalDateTimesFollowDaylightSaving) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    EXPECT_EQ(TFFmpeg::LocalDateTimeToUnix(39979.5), 1245060000);  // 2009-06-15 12:00 CEST
    EXPECT_EQ(TFFmpeg::LocalDateTimeToUnix(39828.5), 1232017200);  // 2009-01-15 12:00 CET
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(ComponentMedia, BadOutputOptionsAndMissingOutputsAreReported) {
    RIRovevIRE c;
    Record(c);
    const int a = c.AddInput(fixtures::Path(fixtures::H264AacMp4.Name).string());
    TOutputOptions out = AviRecord();
    out.FrameSize = "641x480";
    EXPECT_FALSE(c.AddOutput(a, (Dir / "bad.avi").string(), &out));
    EXPECT_EQ(c.LastErrMsg(), "Frame size must be a multiple of 2");
    out.FrameSize.clear();
    out.FileFormat = "nosuchformat";
    EXPECT_FALSE(c.AddOutput(a, (Dir / "bad.avi").string(), &out));
    EXPECT_EQ(c.LastErrMsg(), "Unknown output format: nosuchformat");
    // The engine's own set-up message.
    out.FileFormat.clear();
    const std::string unknown = (Dir / "bad.nosuchextension").string();
    EXPECT_FALSE(c.AddOutput(a, unknown, &out));
    EXPECT_EQ(c.LastErrMsg(), "Unable to find a suitable output format for '" + unknown + "'");
    EXPECT_FALSE(c.AddOutput(9, (Dir / "none.avi").string(), &out));
    c.RemoveTask(a);
    // A task with an input and no output.
    ASSERT_EQ(c.AddInput(fixtures::Path(fixtures::H264AacMp4.Name).string()), 0);
    c.StartConvert(1);
    ASSERT_TRUE(WaitEnd());
    EXPECT_TRUE(Event(0).Exception);
    EXPECT_EQ(Event(0).Message, "At least one output file must be specified");
}

TEST_F(ComponentMedia, AnOutputThatReceivedNoBytesIsDeleted) {
    RIRovevIRE c;
    Record(c);
    AddTask(c, std::string(fixtures::H264AacMp4.Name), Dir / "never.avi");
    EXPECT_TRUE(fs::exists(Dir / "never.avi"));
    c.Stop(true);
    ASSERT_TRUE(WaitEnd());
    EXPECT_FALSE(Event(0).Finished);
    c.ClearTasks();
    EXPECT_FALSE(fs::exists(Dir / "never.avi"));
}

TEST_F(ComponentMedia, ParallelRunsGiveTheSameOutputsAsASequentialRun) {
    const std::vector<std::string> sources = {std::string(fixtures::H264AacMp4.Name),
                                              std::string(fixtures::Mpeg4Mp3Avi.Name),
                                              std::string(fixtures::Mpeg2Mp2Mpg.Name),
                                              std::string(fixtures::Flv1Mp3Flv.Name)};
    std::vector<std::string> reference;
    for (int n : {1, 2, 4}) {
        {
            std::lock_guard lock(Mutex);
            Events.clear();
        }
        RIRovevIRE c;
        Record(c);
        for (size_t i = 0; i < sources.size(); ++i)
            AddTask(c, sources[i], Dir / ("n" + std::to_string(n) + "_" + std::to_string(i) + ".avi"));
        c.StartConvert(n);
        ASSERT_TRUE(WaitEnd()) << n;
        for (size_t i = 0; i < sources.size(); ++i) {
            const fs::path out = Dir / ("n" + std::to_string(n) + "_" + std::to_string(i) + ".avi");
            EXPECT_TRUE(Event(int(i)).Finished) << n << " " << i << " " << Event(int(i)).Message;
            EXPECT_GT(ReadPackets(out), 0) << out;
            if (n == 1)
                reference.push_back(Bytes(out));
            else
                EXPECT_TRUE(Bytes(out) == reference[i]) << "N=" << n << " differs for " << sources[i];
        }
    }
}

// A phone-like clip (H.264 at a variable rate, AAC) converted as the "MP4 H.264" profile asks gives the
// same bytes alone, after a camera-like clip (MJPEG and PCM in AVI) in one run, and beside it: nothing
// a task leaves behind or shares with another task reaches an output. The codec thread count is fixed
// (x264 codes differently for each thread count).
TEST_F(ComponentMedia, AClipConvertsToTheSameBytesWhateverRanBefore) {
    fixtures::TMediaRecipe camera;
    camera.Muxer = "avi";
    camera.HasVideo = true;
    camera.Video.Encoder = "mjpeg";
    camera.Video.Frames = 8;
    camera.HasAudio = true;
    camera.Audio.Encoder = "pcm_s16le";
    camera.Audio.SampleRate = 22050;
    camera.Audio.Channels = 1;
    camera.Audio.Samples = 7000;
    fixtures::TMediaRecipe phone;
    phone.Muxer = "mp4";
    phone.HasVideo = true;
    phone.Video.Encoder = "libx264";
    phone.Video.Width = 176;
    phone.Video.Height = 144;
    for (int64_t ms : {0, 33, 67, 100, 133, 167, 267, 367, 400, 533, 567, 600, 700, 800}) phone.Video.PtsMs.push_back(ms);
    phone.HasAudio = true;
    phone.Audio.Encoder = "aac";
    phone.Audio.Samples = 36000;
    const fs::path a = Dir / "camera.avi", b = Dir / "phone.mp4";
    ASSERT_EQ(fixtures::WriteMedia(a, camera), "");
    ASSERT_EQ(fixtures::WriteMedia(b, phone), "");

    TOutputOptions profile;  // what the profile's translation gives
    InitOutputOptions(profile);
    profile.FileFormat = "mp4";
    profile.VideoCodec = "libx264";
    profile.VideoPreset = "libx264-default";
    profile.VideoBitrate = 1500000;
    profile.AudioCodec = "aac";
    profile.AudioBitrate = 128000;
    profile.AudioSampleRate = 44100;
    profile.AudioChannels = 2;
    // mbtree=0: the installed libx264 (core 164) reads heap memory it never wrote in its macroblock-tree
    // pass, so with mb-tree on its output depends on what the process allocated before. Evidence: the
    // frames handed to the encoder (pts and pixels) were identical in a good and a bad run while packet
    // sizes differed; MALLOC_PERTURB_=0/1/165 gives three different outputs of the same clip, also with
    // one codec thread, with fully written input frames and through the library's own command-line
    // front end; with mbtree=0 (or aq-mode=0) the outputs stay identical. Everything else the profile
    // sets stays on, so frames reused too early or state left behind by earlier runs still show here.
    profile.ExtOptions = "preset=faster\nmap_meta_data=0:0\nmbtree=0";

    RIRovevIRE c;  // one component for every run, as the run window keeps it
    Record(c);
    c.SetCodecThreads(2);
    auto convert = [&](const std::vector<fs::path>& Sources, int AtOnce, const std::string& Tag) {
        c.ClearTasks();
        {
            std::lock_guard lock(Mutex);
            Events.clear();
        }
        for (const fs::path& source : Sources) {
            TInputOptions in;
            InitInputOptions(in);
            const int index = c.AddInput(source.string(), &in);
            EXPECT_GE(index, 0) << c.LastErrMsg();
            const fs::path out = Dir / (Tag + "_" + source.stem().string() + ".mp4");
            EXPECT_TRUE(c.AddOutput(index, out.string(), &profile)) << c.LastErrMsg();
        }
        c.StartConvert(AtOnce);
        EXPECT_TRUE(WaitEnd()) << Tag;
        for (size_t i = 0; i < Sources.size(); ++i) EXPECT_TRUE(Event(int(i)).Finished) << Tag << " " << Event(int(i)).Message;
        return Bytes(Dir / (Tag + "_phone.mp4"));
    };
    const std::string alone = convert({b}, 1, "alone");
    ASSERT_GT(ReadPackets(Dir / "alone_phone.mp4"), 20);
    EXPECT_TRUE(convert({a, b}, 1, "after") == alone) << "after the camera clip";
    EXPECT_TRUE(convert({a, b}, 2, "beside") == alone) << "beside the camera clip";
    EXPECT_TRUE(convert({b}, 1, "again") == alone) << "alone again in the same component";
}

TEST_F(ComponentMedia, StoppedAndPausedRunsLeaveFinalisedOutputs) {
    RIRovevIRE c;
    Record(c);
    std::atomic<int> reports{0};
    c.SetProgressInterval(100);
    c.OnProgress = [&](int, int, int, int, float, float, int64_t, int) { ++reports; };
    // Rate emulation makes the two-second fixture take two seconds.
    AddTask(c, std::string(fixtures::Mpeg4Mp3Avi.Name), Dir / "paused.avi", "re=1");
    c.StartConvert(1);
    ASSERT_TRUE(ServeUntil([&] { return reports >= 2; }, 10s));
    c.Pause();
    std::this_thread::sleep_for(150ms);
    const int atPause = reports;
    std::this_thread::sleep_for(400ms);
    EXPECT_LE(reports - atPause, 0);
    c.Resume();
    ASSERT_TRUE(ServeUntil([&] { return reports > atPause + 1; }, 10s));
    c.Pause();
    c.Stop(true);
    ASSERT_TRUE(WaitEnd());
    const TTerminate e = Event(0);
    EXPECT_FALSE(e.Finished);
    EXPECT_FALSE(e.Exception) << e.Message;
    EXPECT_GT(ReadPackets(Dir / "paused.avi"), 0);
}

// Another client's failing load unloads its whole set, the libraries of a running task among them:
// they stay bound while the component holds the task, and the task converts to the end.
TEST_F(ComponentMedia, AnUnloadDuringARunWaitsForItsTasks) {
    {
        RIRovevIRE c;
        Record(c);
        std::atomic<int> reports{0};
        c.SetProgressInterval(100);
        c.OnProgress = [&](int, int, int, int, float, float, int64_t, int) { ++reports; };
        AddTask(c, std::string(fixtures::Mpeg4Mp3Avi.Name), Dir / "kept.avi", "re=1");  // two seconds
        c.StartConvert(1);
        ASSERT_TRUE(ServeUntil([&] { return reports >= 1; }, 10s));
        FFLoader().SetLibraryFileName(lkSDL, "libSDL2-absent.so.0");
        EXPECT_FALSE(FFLoader().Load(PlayerLibraries));
        FFLoader().SetLibraryFileName(lkSDL, "");
        EXPECT_TRUE(FFLoader().AllLoaded(EngineLibraries));
        ASSERT_TRUE(WaitEnd());
        const TTerminate e = Event(0);
        EXPECT_TRUE(e.Finished);
        EXPECT_FALSE(e.Exception) << e.Message;
    }
    EXPECT_FALSE(FFLoader().IsLoaded(lkAVCodec));
    ASSERT_TRUE(FFLoader().Load(EngineLibraries));
    EXPECT_GT(ReadPackets(Dir / "kept.avi"), 90);
}

TEST_F(ComponentMedia, ProgressComesNoMoreOftenThanTheInterval) {
    RIRovevIRE c;
    Record(c);
    c.SetProgressInterval(50);  // becomes 100
    std::mutex m;
    std::vector<std::chrono::steady_clock::time_point> times;
    c.OnProgress = [&](int, int, int, int, float, float, int64_t, int) {
        std::lock_guard lock(m);
        times.push_back(std::chrono::steady_clock::now());
    };
    AddTask(c, std::string(fixtures::Mpeg4Mp3Avi.Name), Dir / "progress.avi", "re=1");
    c.StartConvert(1);
    ASSERT_TRUE(WaitEnd());
    ASSERT_GE(times.size(), 5u);
    // The last report comes at the end whatever the interval.
    for (size_t i = 1; i + 1 < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 95ms) << i;
}

TEST_F(ComponentMedia, PreviewBitmapsComeAboutTenTimesASecondOnTheMainThread) {
    RIRovevIRE c;
    Record(c);
    c.SetPreviewBitmap(true);
    std::vector<std::chrono::steady_clock::time_point> times;
    int width = 0;
    bool onMain = true;
    c.OnPreviewBitmap = [&](int AIndex, const TBitmap24& ABitmap, int AFrameNumber, int64_t) {
        EXPECT_EQ(AIndex, 0);
        EXPECT_GT(AFrameNumber, 0);
        onMain = onMain && IsMainThread();
        width = ABitmap.Width();
        times.push_back(std::chrono::steady_clock::now());
    };
    AddTask(c, std::string(fixtures::Mpeg4Mp3Avi.Name), Dir / "preview.avi", "re=1");
    c.StartConvert(1);
    ASSERT_TRUE(WaitEnd());
    EXPECT_TRUE(onMain);
    EXPECT_EQ(width, 160);
    // Two seconds of 25 frames per second: about 20 previews, taken at most every 100 ms. The times
    // are read on the main thread, so a busy machine may deliver two back to back: the throttle shows
    // in the span of all of them rather than in each single gap.
    ASSERT_GE(times.size(), 8u);
    EXPECT_LE(times.size(), 21u);
    EXPECT_GE(times.back() - times.front(), static_cast<int>(times.size() - 1) * 100ms - 250ms);
}

TEST_F(ComponentMedia, StreamCopyOfVideoRefusesAWiredCustomHook) {
    RIRovevIRE c;
    Record(c);
    const int index = c.AddInput(fixtures::Path(fixtures::H264AacMp4.Name).string());
    TOutputOptions out;
    out.VideoCodec = "copy";
    out.AudioCodec = "copy";
    out.CustomHook = true;
    ASSERT_TRUE(c.AddOutput(index, (Dir / "copy.mp4").string(), &out)) << c.LastErrMsg();
    c.StartConvert(1);
    ASSERT_TRUE(WaitEnd());
    EXPECT_TRUE(Event(0).Exception);
    EXPECT_EQ(Event(0).Message, "-vcodec copy and CustomHook are incompatible (frames are not decoded)");
}

// Starts, pauses, resumes and stops runs at random moments; every run must end with the end-of-all
// event, and every output left behind must read cleanly.
TEST_F(ComponentMedia, RandomPausesResumesAndStopsNeverHangOrCorruptOutputs) {
    std::mt19937 random(20091215);
    const std::vector<std::string> sources = {std::string(fixtures::H264AacMp4.Name),
                                              std::string(fixtures::Mpeg4Mp3Avi.Name),
                                              std::string(fixtures::Flv1Mp3Flv.Name)};
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (int run = 0; run < 6 && std::chrono::steady_clock::now() < deadline; ++run) {
        {
            std::lock_guard lock(Mutex);
            Events.clear();
        }
        RIRovevIRE c;
        Record(c);
        std::vector<fs::path> outputs;
        for (size_t i = 0; i < sources.size(); ++i) {
            outputs.push_back(Dir / ("stress" + std::to_string(run) + "_" + std::to_string(i) + ".avi"));
            AddTask(c, sources[i], outputs.back(), random() % 2 ? "re=1" : "");
        }
        c.StartConvert(1 + int(random() % 3));
        bool stopped = false;
        for (int step = 0; step < 6 && !Ended(); ++step) {
            WaitServingMainThread([] { return false; }, std::chrono::milliseconds(random() % 150));
            switch (random() % 4) {
                case 0: c.Pause(); break;
                case 1: c.Resume(); break;
                case 2: c.Stop(random() % 2 == 0); stopped = true; break;
                default: break;
            }
        }
        c.Resume();
        if (!stopped) c.Stop(true);
        ASSERT_TRUE(WaitEnd(30s)) << "run " << run;
        for (size_t i = 0; i < outputs.size(); ++i) {
            const TTerminate e = Event(int(i));
            EXPECT_EQ(e.Index, int(i)) << "run " << run;
            EXPECT_FALSE(e.Exception) << e.Message;
        }
        c.ClearTasks();
        for (const fs::path& out : outputs) {
            if (fs::exists(out)) {
                EXPECT_GE(ReadPackets(out), 0) << out;
            }
        }
    }
}

}  // namespace

namespace {
// The process's address space in MB: a thread that has ended but was never joined keeps its stack.
long AddressSpaceMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7)) / 1024;
    return -1;
}
}  // namespace

// Each task's worker and event threads are joined as the run goes on, not kept until the next run.
TEST_F(ComponentMedia, ThreadsOfEndedTasksAreJoinedDuringTheRun) {
    TCustomFFmpegVCL c;
    Record(c);
    auto run = [&](int Tasks) {
        c.ClearTasks();
        {
            std::lock_guard lock(Mutex);
            Events.clear();
        }
        for (int i = 0; i < Tasks; ++i)
            AddTask(c, std::string(fixtures::PcmWav.Name), Dir / ("t" + std::to_string(i) + ".avi"), "t=0.1");
        c.StartConvert(1);
        EXPECT_TRUE(WaitEnd());
    };
    run(4);  // the heaps and caches a run needs exist from here on
    const long before = AddressSpaceMb();
    run(20);
    // Two threads per task kept to the end, 8 MB of stack each, would be 320 MB. The bound leaves room
    // for the C library to reserve a new 64 MB heap arena or two when a busy machine makes threads contend.
    EXPECT_LT(AddressSpaceMb() - before, 160) << "from " << before << " MB";
}

// A task that starts while the run is paused (the one after a task that was ending) starts paused.
TEST_F(ComponentMedia, TasksStartingAfterPauseStartPaused) {
    TCustomFFmpegVCL c;
    Record(c);
    AddTask(c, std::string(fixtures::PcmWav.Name), Dir / "a.avi", "t=0.1");
    AddTask(c, std::string(fixtures::PcmWav.Name), Dir / "b.avi", "t=0.1");
    c.Pause();  // before anything runs: no task has a worker yet
    c.StartConvert(1);
    EXPECT_FALSE(WaitServingMainThread([&] { return Event(0).Index == 0; }, 500ms)) << "the first task ran while paused";
    c.Resume();
    ASSERT_TRUE(WaitEnd());
    EXPECT_TRUE(Event(0).Finished);
    EXPECT_TRUE(Event(1).Finished);
}

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// Waiting tasks hold no descriptor; each opens its files when it starts, so a file that vanished or
// changed in between fails that task alone, with the text AddInput would have given.
TEST_F(ComponentMedia, WaitingTasksHoldNoFilesAndReopenThemWhenTheyStart) {
    const fs::path source = fixtures::Path(fixtures::H264AacMp4.Name);
    const std::vector<std::string> names = {"kept0", "vanishes", "kept1", "other_streams", "not_media", "kept2"};
    for (const auto& name : names) fs::copy_file(source, Dir / (name + ".mp4"));
    fs::copy_file(source, Dir / "line.mp4");
    std::ofstream(Dir / "claimed.avi").close();  // an output name made beforehand, as a name claim does

    RIRovevIRE c;
    Record(c);
    const int before = OpenDescriptors();
    for (size_t i = 0; i < names.size(); ++i) {
        const fs::path output = Dir / (names[i] == "kept1" ? "claimed.avi" : names[i] + ".avi");
        const int index = AddTask(c, (Dir / (names[i] + ".mp4")).string(), output);
        ASSERT_EQ(index, int(i));
        EXPECT_TRUE(c.Task(index)->FilesParked());
        EXPECT_EQ(OpenDescriptors(), before) << "after task " << i;
    }
    const int line = c.AddCommandLine({"-i", (Dir / "line.mp4").string(), "-vcodec", "mpeg4", "-acodec", "mp2",
                                       (Dir / "line.avi").string()});
    ASSERT_EQ(line, int(names.size())) << c.LastErrMsg();
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_TRUE(fs::exists(Dir / "claimed.avi"));

    RIRovevIRE reference;
    const std::string vanished = (Dir / "vanishes.mp4").string();
    const std::string notMedia = (Dir / "not_media.mp4").string();
    fs::remove(vanished);
    ASSERT_EQ(reference.AddInput(vanished), -1);
    const std::string vanishedText = reference.LastErrMsg();
    fs::copy_file(fixtures::Path(fixtures::AudioOnlyM4a.Name), Dir / "other_streams.mp4",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(fixtures::Path(fixtures::NotMediaMp4), notMedia, fs::copy_options::overwrite_existing);
    ASSERT_EQ(reference.AddInput(notMedia), -1);
    const std::string notMediaText = reference.LastErrMsg();
    // An output added after the input vanished is refused with the same text.
    fs::copy_file(source, vanished);
    const int late = reference.AddInput(vanished);
    ASSERT_GE(late, 0) << reference.LastErrMsg();
    fs::remove(vanished);
    const TOutputOptions avi = AviRecord();
    EXPECT_FALSE(reference.AddOutput(late, (Dir / "late.avi").string(), &avi));
    EXPECT_EQ(reference.LastErrMsg(), vanishedText);

    c.StartConvert(2);
    ASSERT_TRUE(WaitEnd());
    const struct {
        int Index;
        std::string Message;  // empty: finished
    } expected[] = {
        {0, ""},
        {1, vanishedText},
        {2, ""},
        {3, (Dir / "other_streams.mp4").string() + ": the file changed after it was added"},
        {4, notMediaText},
        {5, ""},
        {line, ""},
    };
    for (const auto& e : expected) {
        const TTerminate t = Event(e.Index);
        if (e.Message.empty()) {
            EXPECT_TRUE(t.Finished && !t.Exception) << e.Index << ": " << t.Message;
        } else {
            EXPECT_FALSE(t.Finished) << e.Index;
            EXPECT_TRUE(t.Exception) << e.Index;
            EXPECT_EQ(t.Message, e.Message) << e.Index;
        }
    }
    EXPECT_GT(ReadPackets(Dir / "claimed.avi"), 50);
    EXPECT_GT(ReadPackets(Dir / "line.avi"), 50);
    // Failed tasks leave no empty outputs behind.
    EXPECT_FALSE(fs::exists(Dir / "vanishes.avi"));
    EXPECT_FALSE(fs::exists(Dir / "not_media.avi"));
    c.ClearTasks();
    EXPECT_EQ(OpenDescriptors(), before);
}

// A component that starts its tasks at once (a worker process) may keep their files open from the
// set-up on: they are opened once, not again at the start, and the output bytes are the same.
TEST_F(ComponentMedia, TasksKeptOpenConvertTheSameBytesAsParkedOnes) {
    std::string bytes[2];
    for (const bool park : {true, false}) {
        RIRovevIRE c;
        Record(c);
        c.SetParkWaitingTasks(park);
        const int before = OpenDescriptors();
        const fs::path output = Dir / (park ? "parked.avi" : "open.avi");
        const int index = AddTask(c, std::string(fixtures::H264AacMp4.Name), output);
        ASSERT_GE(index, 0);
        EXPECT_EQ(c.Task(index)->FilesParked(), park);
        if (park)
            EXPECT_EQ(OpenDescriptors(), before);
        else
            EXPECT_GT(OpenDescriptors(), before);
        c.StartConvert(1);
        ASSERT_TRUE(WaitEnd());
        EXPECT_TRUE(Event(index).Finished) << Event(index).Message;
        c.ClearTasks();
        {
            std::lock_guard lock(Mutex);
            Events.clear();
        }
        EXPECT_EQ(OpenDescriptors(), before);
        bytes[park] = Bytes(output);
    }
    EXPECT_GT(bytes[0].size(), 1000u);
    EXPECT_TRUE(bytes[0] == bytes[1]) << "the outputs differ";
}

// A pipe is read once only: a task reading one keeps it open while it waits and converts it whole.
TEST_F(ComponentMedia, ATaskReadingAPipeKeepsItOpen) {
    const fs::path fifo = Dir / "stream.mpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string bytes = Bytes(fixtures::Path(fixtures::Mpeg2Mp2Mpg.Name));
    std::thread writer([&] {
        std::ofstream out(fifo, std::ios::binary);  // waits for the reader
        out.write(bytes.data(), std::streamsize(bytes.size()));
    });
    RIRovevIRE c;
    Record(c);
    const int index = AddTask(c, fifo.string(), Dir / "piped.avi");
    EXPECT_FALSE(c.Task(index)->FilesParked());
    c.StartConvert(1);
    const bool ended = WaitEnd();
    writer.join();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(Event(0).Finished) << Event(0).Message;
    EXPECT_GT(ReadPackets(Dir / "piped.avi"), 50);
}

TEST(ComponentLimits, DescriptorLimitIsRaisedToTheHardLimit) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur == limit.rlim_max && limit.rlim_max > 64) {
        limit.rlim_cur = 64;  // as a login shell may leave it
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    TCustomFFmpegVCL c;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, limit.rlim_max);
}
