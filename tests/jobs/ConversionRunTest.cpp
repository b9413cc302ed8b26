// The conversion run's bookkeeping with a fake converter, and output naming.
#include <gtest/gtest.h>

#include <algorithm>

#include "ConversionRun.h"
#include "RunOutcome.h"
#include "FixtureWriter.h"
#include "Fixtures.h"
#include "TempDir.h"
#include "ztShellUtils.h"

using namespace tessera;
using tessera::testing::TTempDir;
using tessera::testing::ReadBytes;
using tessera::testing::WriteBytes;

namespace {

// Records every call; refuses inputs or outputs whose name contains "refuse-input" / "refuse-output";
// creates each accepted output file as the engine does when it opens it.
class TFakeConverter : public IRunConverter {
public:
    bool LoadAVLib(const std::string& Folder) override {
        Calls.push_back("LoadAVLib " + Folder);
        return true;
    }
    int AddInput(const std::string& FileName, const TInputOptions& Options) override {
        Calls.push_back("AddInput " + std::filesystem::path(FileName).filename().string());
        if (FileName.find("refuse-input") != std::string::npos) {
            Err = "input refused";
            return -1;
        }
        Inputs.push_back(Options);
        return Tasks++;
    }
    bool AddOutput(int TaskIndex, const std::string& FileName, const TOutputOptions& Options) override {
        Calls.push_back("AddOutput " + std::to_string(TaskIndex));
        if (FileName.find("refuse-output") != std::string::npos) {
            Err = "output refused";
            return false;
        }
        Outputs.push_back(Options);
        OutputNames.push_back(FileName);
        WriteBytes(FileName, "");
        return true;
    }
    void RemoveTask(int TaskIndex) override {
        Calls.push_back("RemoveTask " + std::to_string(TaskIndex));
        --Tasks;
    }
    void StartConvert(int ThreadCount) override { Calls.push_back("StartConvert " + std::to_string(ThreadCount)); }
    void Pause() override { Calls.push_back("Pause"); }
    void Resume() override { Calls.push_back("Resume"); }
    void Stop(bool Wait) override { Calls.push_back(Wait ? "Stop wait" : "Stop"); }
    void ClearTasks() override { Calls.push_back("ClearTasks"); }
    void SetCodecThreads(int Count) override { Calls.push_back("SetCodecThreads " + std::to_string(Count)); }
    std::string LastErrMsg() const override { return Err; }
    void SetEvents(TProgressHandler P, TTerminateHandler T) override {
        Calls.push_back(P ? "SetEvents" : "SetEvents none");
        Progress = std::move(P);
        Terminate = std::move(T);
    }

    std::vector<std::string> Calls;
    std::vector<TInputOptions> Inputs;
    std::vector<TOutputOptions> Outputs;
    std::vector<std::string> OutputNames;
    TProgressHandler Progress;
    TTerminateHandler Terminate;
    int Tasks = 0;
    std::string Err;
};

class TRecordingShell : public IztShell {
public:
    bool Open(const std::string& Target, const std::filesystem::path&) override {
        Log.push_back("open " + Target);
        return true;
    }
    bool ExitSession(int Kind) override {
        Log.push_back("exit " + std::to_string(Kind));
        return true;
    }
    std::vector<std::string> Log;
};

std::unique_ptr<TProfile> Profile(const std::string& Name, bool AudioOnly) {
    auto p = std::make_unique<TProfile>();
    p->SetName(Name);
    p->SetFormat(AudioOnly ? "wav" : "avi");
    p->SetFileExt(AudioOnly ? "wav" : "avi");
    p->SetAudioCodec("pcm_s16le");
    if (!AudioOnly) p->SetVideoCodec("mpeg4");
    return p;
}

// A tone of the given length in seconds.
void WriteTone(const std::filesystem::path& File, int Seconds) {
    fixtures::TMediaRecipe recipe;
    recipe.Muxer = "wav";
    recipe.HasAudio = true;
    recipe.Audio.Encoder = "pcm_s16le";
    recipe.Audio.Samples = int64_t(44100) * Seconds;
    ASSERT_EQ(fixtures::WriteMedia(File, recipe), "");
}

}  // namespace

TEST(ConversionRun, AddsJobsAndKeepsTheBookkeeping) {
    TTempDir src, out;
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadAVLib("")) << probe.LastErrMsg();
    WriteTone(src / "two.wav", 2);
    WriteTone(src / "four.wav", 4);
    WriteTone(src / "refuse-input.wav", 1);
    WriteTone(src / "refuse-output.wav", 1);
    WriteBytes(src / "garbage.wav", "not media");

    TToBeConvertedFileList jobs("");
    jobs.Add((src / "two.wav").string(), Profile("Tone", true));
    jobs.Add((src / "garbage.wav").string(), Profile("Tone", true));
    jobs.Add((src / "refuse-input.wav").string(), Profile("Tone", true));
    jobs.Add((src / "refuse-output.wav").string(), Profile("Tone", true));
    jobs.Add((src / "four.wav").string(), Profile("Movie", false));

    auto shell = std::make_shared<TRecordingShell>();
    auto old = SetShell(shell);
    TFakeConverter conv;
    {
        TRunSettings settings;
        settings.LibraryFolder = "/lib/av";
        settings.OutputPath = out.Path().string();
        settings.BarMaximum = 300;
        settings.OpenOutputFolder = true;
        settings.ShutDown = true;
        settings.StopSettleMs = 0;
        TConversionRun run(conv, probe, jobs, settings);

        EXPECT_EQ(conv.Calls[0], "LoadAVLib /lib/av");
        EXPECT_EQ(conv.Calls[1], "SetCodecThreads 1");  // the classic settings, before any task
        ASSERT_EQ(run.Rows().size(), 2u);
        ASSERT_EQ(run.Skipped().size(), 3u);
        EXPECT_EQ(run.Skipped()[1].Reason, "input refused");
        EXPECT_EQ(run.Skipped()[2].Reason, "output refused");
        EXPECT_NE(std::find(conv.Calls.begin(), conv.Calls.end(), "RemoveTask 1"), conv.Calls.end());
        EXPECT_EQ(probe.StreamCount(), -1);  // closed after each job

        // Input and output records: the audio-only profile reads no video.
        EXPECT_EQ(conv.Inputs[0].ExtOptions, "vn=1");
        EXPECT_EQ(conv.Inputs.back().ExtOptions, "");
        // The converter writes hidden temporaries; the rows name the final files.
        EXPECT_EQ(conv.OutputNames[0], (out.Path() / ".two.tessera-part.wav").string());
        EXPECT_EQ(conv.OutputNames.back(), (out.Path() / ".four.tessera-part.avi").string());
        EXPECT_EQ(run.Rows()[0].OutputFile, (out.Path() / "two.wav").string());
        EXPECT_EQ(run.Rows()[1].OutputFile, (out.Path() / "four.avi").string());

        const TRunRow& r0 = run.Rows()[0];
        EXPECT_EQ(r0.Name, "two.wav");
        EXPECT_EQ(r0.Duration, "00:00:02");
        EXPECT_EQ(r0.Target, "WAV");
        EXPECT_EQ(r0.State, "Wait");
        EXPECT_EQ(run.Totals(), (std::vector<int>{2000, 4000}));
        EXPECT_EQ(run.OverallTotal(), 6000);
        EXPECT_EQ(run.Position(), 0);

        run.Start(1);
        run.Start(1);  // once only
        EXPECT_EQ(std::count(conv.Calls.begin(), conv.Calls.end(), "StartConvert 1"), 1);
        run.Pause();
        run.Pause();
        run.Resume();
        EXPECT_EQ(std::count(conv.Calls.begin(), conv.Calls.end(), "Pause"), 1);
        EXPECT_FALSE(run.Paused());

        struct Step {
            int Index, Current, Total;
            std::string State;
            int Position;
        };
        const Step steps[] = {
            {0, 1000, 2000, "50%", 50},   // 1000 of 6000 ms
            {0, 3000, 2000, "50%", 50},   // current beyond the total: where it was
            {0, 500, 2000, "50%", 50},    // never back
            {1, 10, 0, "n/a", 50},        // unknown output duration
            {1, 2000, 6000, "33%", 150},  // 2000 of 6000
            {9, 10, 20, "", 150},         // not a row
        };
        for (const auto& s : steps) {
            conv.Progress(s.Index, s.Current, s.Total);  // through the handlers the run attached
            if (s.Index < 2) {
                EXPECT_EQ(run.Rows()[size_t(s.Index)].State, s.State);
            }
            EXPECT_EQ(run.Position(), s.Position);
        }
        conv.Progress(1, 0, 6000);
        EXPECT_EQ(run.Rows()[1].State, "33%");  // never back
        WriteBytes(conv.OutputNames[0], "complete");
        WriteBytes(conv.OutputNames[1], "half");
        conv.Terminate(0, true, false, "");
        EXPECT_EQ(run.Rows()[0].State, "Finish");
        EXPECT_EQ(ReadBytes(out / "two.wav"), "complete");
        EXPECT_FALSE(std::filesystem::exists(conv.OutputNames[0]));
        EXPECT_EQ(run.Position(), 200);  // the first job done, a third of the second
        conv.Terminate(1, false, true, "encoder failed");
        EXPECT_EQ(run.Rows()[1].State, "Error");
        EXPECT_EQ(run.Rows()[1].Message, "encoder failed");
        // A failed task leaves nothing: neither a final name nor its temporary.
        EXPECT_FALSE(std::filesystem::exists(out / "four.avi"));
        EXPECT_FALSE(std::filesystem::exists(conv.OutputNames[1]));
        EXPECT_EQ(run.Position(), 200);
        conv.Terminate(5, true, false, "");
        EXPECT_FALSE(run.Finished());
        EXPECT_TRUE(shell->Log.empty());
        conv.Terminate(-1, true, false, "");
        EXPECT_TRUE(run.Finished());
        EXPECT_EQ(shell->Log, (std::vector<std::string>{"open " + out.Path().string(), "exit 1"}));
        conv.Calls.clear();
    }
    // Destruction: events detached first, then stop with waiting, then the tasks cleared.
    EXPECT_EQ(conv.Calls, (std::vector<std::string>{"SetEvents none", "Stop wait", "ClearTasks"}));
    SetShell(old);
}

// A stopped task's cut-short output never takes the final name: kept marked as incomplete (the
// default) or removed; waiting ones leave nothing; the counts tell each outcome apart.
TEST(ConversionRun, StoppedTasksLeaveNothingUnderAFinalName) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        TTempDir src, out;
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadAVLib("")) << probe.LastErrMsg();
        for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) WriteTone(src / name, 1);
        WriteBytes(out / ".crashed.tessera-part.wav", "left by a run that died");
        WriteBytes(out / "a.incomplete.wav", "an older stopped run's");
        TToBeConvertedFileList jobs("");
        for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) jobs.Add((src / name).string(), Profile("Tone", true));
        jobs.Add((src / "missing.wav").string(), Profile("Tone", true));
        TFakeConverter conv;
        TRunSettings settings;
        settings.OutputPath = out.Path().string();
        settings.StopSettleMs = 0;
        settings.KeepIncompleteFiles = keep;
        {
            TConversionRun run(conv, probe, jobs, settings);
            EXPECT_FALSE(std::filesystem::exists(out / ".crashed.tessera-part.wav"));
            run.Start(2);
            conv.Terminate(0, true, false, "");
            WriteBytes(conv.OutputNames[1], "finalised after the stop");
            run.Stop();
            EXPECT_TRUE(run.Stopping());
            conv.Terminate(1, false, false, "");  // stopped while running
            conv.Terminate(2, false, false, "");  // never ran: nothing written
            EXPECT_EQ(run.Rows()[1].State, "Stopped");
            EXPECT_EQ(run.Rows()[1].Status, TRowStatus::rsStopped);
            EXPECT_EQ(run.Rows()[2].State, "Not started");
            EXPECT_EQ(run.Rows()[2].Status, TRowStatus::rsNotStarted);
            EXPECT_FALSE(std::filesystem::exists(out / "b.wav"));
            EXPECT_EQ(run.Rows()[1].IncompleteFile, keep ? (out / "b.incomplete.wav").string() : "");
            if (keep) {
                EXPECT_EQ(ReadBytes(out / "b.incomplete.wav"), "finalised after the stop");
            }
            const TRunCounts c = run.Counts();
            EXPECT_EQ(c.Finished, 1);
            EXPECT_EQ(c.Stopped, 1);
            EXPECT_EQ(c.Failed, 0);
            EXPECT_EQ(c.Skipped, 1);
            EXPECT_EQ(c.NotStarted, 2);  // the third, and the fourth whose end never arrives
            EXPECT_EQ(c.Total(), 5);
            // The fourth task's end never arrives (the window went away): the destructor settles it.
            WriteBytes(conv.OutputNames[3], "cut short when the window closed");
        }
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(out.Path())) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        const std::vector<std::string> kept{"a.incomplete.wav", "a.wav", "b.incomplete.wav"};
        const std::vector<std::string> removed{"a.incomplete.wav", "a.wav"};
        EXPECT_EQ(left, keep ? kept : removed);
    }
}

TEST(ConversionRun, AFinishedTaskWhoseOutputTheEngineDroppedIsAnErrorWithTheReason) {
    TTempDir src, out;
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadAVLib("")) << probe.LastErrMsg();
    WriteTone(src / "a.wav", 1);
    TToBeConvertedFileList jobs("");
    jobs.Add((src / "a.wav").string(), Profile("Tone", true));
    TFakeConverter conv;
    TRunSettings settings;
    settings.OutputPath = out.Path().string();
    settings.StopSettleMs = 0;
    TConversionRun run(conv, probe, jobs, settings);
    run.Start(1);
    std::filesystem::remove(conv.OutputNames[0]);  // as the engine removes an output of no bytes
    conv.Terminate(0, true, false, "");
    EXPECT_EQ(run.Rows()[0].State, "Error");
    EXPECT_EQ(run.Rows()[0].Message, "Nothing was written: the source has no frame this format can store");
    EXPECT_TRUE(std::filesystem::is_empty(out.Path()));
}

TEST(ConversionRun, EveryJobSkippedStartsNothingVisible) {
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadAVLib(""));
    TToBeConvertedFileList jobs("");
    jobs.Add("/no/such/file.avi", Profile("A", false));
    TFakeConverter conv;
    TRunSettings settings;
    settings.StopSettleMs = 0;
    TConversionRun run(conv, probe, jobs, settings);
    EXPECT_TRUE(run.Rows().empty());
    ASSERT_EQ(run.Skipped().size(), 1u);
    EXPECT_FALSE(run.Skipped()[0].Reason.empty());
    run.Start(1);
    EXPECT_FALSE(run.Finished());
}

TEST(ConversionRun, UnknownDurationsShowTheBarFullFromTheFirstEvent) {
    const auto source = std::filesystem::path(TESSERA_CORPUS_DIR) / "flac_unknown_duration.flac";
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "corpus sample missing: " << source;
    TTempDir out;
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadAVLib(""));
    TToBeConvertedFileList jobs("");
    jobs.Add(source.string(), Profile("A", true));
    jobs.Add(source.string(), Profile("B", true));
    TFakeConverter conv;
    TRunSettings settings;
    settings.OutputPath = out.Path().string();
    settings.BarMaximum = 250;
    settings.StopSettleMs = 0;
    TConversionRun run(conv, probe, jobs, settings);
    ASSERT_EQ(run.Rows().size(), 2u);
    EXPECT_EQ(run.Rows()[0].Duration, "00:00:00");
    EXPECT_EQ(run.OverallTotal(), 0);
    EXPECT_EQ(run.Position(), 0);
    conv.Progress(0, 10, -1);
    EXPECT_EQ(run.Rows()[0].State, "n/a");
    EXPECT_EQ(run.Position(), 250);
    // The second job's output name does not collide with the first one's.
    EXPECT_NE(run.Rows()[0].OutputFile, run.Rows()[1].OutputFile);
}

TEST(ConversionRun, AutomaticConcurrencyAndTheTimeLine) {
    TTempDir src, out;
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadAVLib(""));
    TToBeConvertedFileList jobs("");
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        WriteTone(src / name, 1);
        jobs.Add((src / name).string(), Profile("Tone", true));
    }
    TFakeConverter conv;
    TRunSettings settings;
    settings.OutputPath = out.Path().string();
    settings.StopSettleMs = 0;
    settings.SimultaneousConversions = 0;
    settings.CodecThreadsPerConversion = 0;
    settings.Cores = 8;
    TConversionRun run(conv, probe, jobs, settings);
    EXPECT_EQ(run.Concurrency().Simultaneous, 3);
    EXPECT_EQ(run.Concurrency().CodecThreads, 3);
    // The thread count reaches the converter before the first task is made.
    const auto threads = std::find(conv.Calls.begin(), conv.Calls.end(), "SetCodecThreads 3");
    const auto firstInput = std::find_if(conv.Calls.begin(), conv.Calls.end(),
                                         [](const std::string& c) { return c.rfind("AddInput", 0) == 0; });
    EXPECT_LT(threads, firstInput);

    EXPECT_NE(run.TimeText().find("--:--"), std::string::npos);
    run.Start();
    EXPECT_EQ(std::count(conv.Calls.begin(), conv.Calls.end(), "StartConvert 3"), 1);
    for (const auto& r : run.Rows()) EXPECT_EQ(r.Status, TRowStatus::rsRunning);
    conv.Progress(0, 50, 1000);  // under 5 % of the 3 s: no estimate yet
    EXPECT_EQ(run.RemainingMs(), -1);
    conv.Progress(0, 1000, 1000);
    EXPECT_EQ(run.RemainingMs(), -1);  // a third done, but within the first second: no rate yet
    for (int i = 0; i < 3; ++i) conv.Terminate(i, true, false, "");
    conv.Terminate(-1, true, false, "");
    EXPECT_EQ(run.RemainingMs(), 0);
    EXPECT_NE(run.TimeText().find("about 00:00:00 left"), std::string::npos);
}

// Setting a run up grows with the number of jobs, not with its square: the time per job at 1,600
// jobs is within twice that at 200 (hard links of one short tone, one output name each). Each size
// is measured three times, alternated, and the best taken, so a busy machine does not decide it.
TEST(ConversionRun, SetUpTimeGrowsLinearlyWithTheJobs) {
    TTempDir src;
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadAVLib("")) << probe.LastErrMsg();
    fixtures::TMediaRecipe recipe;
    recipe.Muxer = "wav";
    recipe.HasAudio = true;
    recipe.Audio.Encoder = "pcm_s16le";
    recipe.Audio.SampleRate = 8000;
    recipe.Audio.Samples = 800;
    ASSERT_EQ(fixtures::WriteMedia(src / "tone.wav", recipe), "");
    auto perJob = [&](int Count) {
        for (int i = 0; i < Count; ++i) {
            const auto link = src / ("t" + std::to_string(i) + ".wav");
            if (!std::filesystem::exists(link)) std::filesystem::create_hard_link(src / "tone.wav", link);
        }
        TToBeConvertedFileList jobs("");
        for (int i = 0; i < Count; ++i) jobs.Add((src / ("t" + std::to_string(i) + ".wav")).string(), Profile("Tone", true));
        TTempDir out;
        TFakeConverter conv;
        TRunSettings settings;
        settings.OutputPath = out.Path().string();
        settings.StopSettleMs = 0;
        int told = 0;
        settings.OnSetUpProgress = [&](int Done, int Total) {
            EXPECT_EQ(Total, Count);
            EXPECT_GT(Done, told);
            told = Done;
        };
        const auto begun = std::chrono::steady_clock::now();
        TConversionRun run(conv, probe, jobs, settings);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        EXPECT_EQ(int(run.Rows().size()), Count);
        return seconds / Count;
    };
    perJob(50);  // warm caches
    double small = 1e9, large = 1e9;
    for (int round = 0; round < 3; ++round) {
        small = std::min(small, perJob(200));
        large = std::min(large, perJob(1600));
    }
    EXPECT_LT(large, 2 * small) << small * 1000 << " ms per job at 200, " << large * 1000 << " at 1600";
}

// A user profile's extension and format are checked before a job is taken: one extension, one
// file, always inside the output folder.
TEST(ConversionRun, ProfilesThatWouldWriteElsewhereOrSeveralFilesAreRefused) {
    TTempDir src, out;
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadAVLib("")) << probe.LastErrMsg();
    WriteTone(src / "a.wav", 1);
    const struct {
        const char* FileExt;
        const char* Format;
        const char* Reason;  // "" accepted
    } rows[] = {
        {"/../../../escaped.mp4", "", "is not one extension"},
        {"%03d.png", "image2", "is not one extension"},
        {"png", "image2", "writes several files"},
        {"m3u8", "HLS", "writes several files"},
        {"mp4", "tee", "writes several files"},
        {"mp4", "segment", "writes several files"},
        {"a b", "", "is not one extension"},
        {".", "", "is not one extension"},
        {"wav", "", ""},
        {"my_ext-2", "wav", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.FileExt);
        TToBeConvertedFileList jobs("");
        auto profile = Profile("Tone", true);
        profile->SetFileExt(r.FileExt);
        profile->SetFormat(r.Format);
        jobs.Add((src / "a.wav").string(), std::move(profile));
        TFakeConverter conv;
        TRunSettings settings;
        settings.OutputPath = out.Path().string();
        settings.StopSettleMs = 0;
        TConversionRun run(conv, probe, jobs, settings);
        if (*r.Reason) {
            ASSERT_EQ(run.Skipped().size(), 1u);
            EXPECT_NE(run.Skipped()[0].Reason.find(r.Reason), std::string::npos) << run.Skipped()[0].Reason;
            EXPECT_TRUE(run.Rows().empty());
            EXPECT_EQ(conv.Tasks, 0);
        } else {
            ASSERT_EQ(run.Rows().size(), 1u);
            EXPECT_EQ(std::filesystem::path(run.Rows()[0].OutputFile).parent_path(), out.Path());
        }
    }
    EXPECT_FALSE(std::filesystem::exists(src.Path().parent_path() / "escaped.mp4"));
}

// Two jobs of one source, the first refused: each keeps its own place in the list and its own log
// (with its own profile), whatever their source shares.
TEST(ConversionRun, JobsOfOneSourceKeepTheirPlaceAndLog) {
    TTempDir src, out, logs;
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadAVLib("")) << probe.LastErrMsg();
    WriteTone(src / "a.wav", 1);
    WriteTone(src / "b.wav", 1);
    TToBeConvertedFileList jobs("");
    auto refused = Profile("Pictures", true);
    refused->SetFileExt("png");
    refused->SetFormat("image2");
    jobs.Add((src / "a.wav").string(), std::move(refused));
    jobs.Add((src / "a.wav").string(), Profile("Tone", true));
    jobs.Add((src / "b.wav").string(), Profile("Tone", true));
    TFakeConverter conv;
    TRunSettings settings;
    settings.OutputPath = out.Path().string();
    settings.StopSettleMs = 0;
    settings.LogFolder = logs.Path().string();
    TConversionRun run(conv, probe, jobs, settings);
    ASSERT_EQ(run.Skipped().size(), 1u);
    ASSERT_EQ(run.Rows().size(), 2u);
    EXPECT_EQ(run.Skipped()[0].JobIndex, 0);
    EXPECT_EQ(run.Rows()[0].JobIndex, 1);
    EXPECT_EQ(run.Rows()[1].JobIndex, 2);
    const std::vector<TJobEntry> order = JobsInListOrder(run);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_TRUE(order[0].Skipped);
    EXPECT_FALSE(order[1].Skipped);
    EXPECT_EQ(order[1].Index, 0);
    ASSERT_NE(jobs.Items(0)->Profile()->DisplayName(), jobs.Items(1)->Profile()->DisplayName());
    EXPECT_NE(ReadBytes(run.Skipped()[0].LogFile).find("Profile: " + jobs.Items(0)->Profile()->DisplayName()),
              std::string::npos);
    EXPECT_NE(ReadBytes(run.Rows()[0].LogFile).find("Profile: " + jobs.Items(1)->Profile()->DisplayName()),
              std::string::npos);
}
