// tessera-cli profiles and convert, run as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <future>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "AVProbe.h"
#include "ConversionEvents.h"
#include "FixtureWriter.h"
#include "Fixtures.h"
#include "OutputNameClaim.h"
#include "Profile.h"
#include "RunProgram.h"
#include "TempDir.h"

using namespace tessera;
using tessera::testing::ReadBytes;
using tessera::testing::TTempDir;

namespace {

using TResult = fixtures::TProgramRun;

// Runs tessera-cli with its user data under Home.
TResult Cli(const std::filesystem::path& Home, const std::vector<std::string>& Args) {
    const char* bin = std::getenv("TESSERA_BIN_DIR");
    return fixtures::RunProgram((std::filesystem::path(bin ? bin : ".") / "tessera-cli").string(), Args,
                                {"XDG_CONFIG_HOME=" + Home.string()});
}

}  // namespace

TEST(Cli, ProfilesListsSystemThenUserProfiles) {
    TTempDir home;
    TResult before = Cli(home.Path(), {"profiles"});
    ASSERT_EQ(before.Status, 0);
    EXPECT_NE(before.Out.find("AVI MPEG-4 (.avi)\n"), std::string::npos);
    // The user profiles folder is created on first use; a user profile is listed after the system ones.
    auto folders = std::filesystem::recursive_directory_iterator(home.Path());
    std::filesystem::path userFolder;
    for (const auto& e : folders)
        if (e.is_directory() && e.path().filename() == "UserProfiles") userFolder = e.path();
    ASSERT_FALSE(userFolder.empty());
    TProfile mine;
    mine.SetSysProfileName("AVI MPEG-4");
    mine.SetName("Zz Mine");
    mine.SetFileExt("avi");
    mine.SaveToFile(userFolder / "mine.xml");
    TResult after = Cli(home.Path(), {"profiles"});
    EXPECT_EQ(after.Out, before.Out + "Zz Mine (.avi)\n");
}

TEST(Cli, ConvertRunsSkipsAndNeverOverwritesASource) {
    TTempDir home, out;
    const std::string mp4 = fixtures::Path(fixtures::H264AacMp4.Name).string();
    const std::string bad = fixtures::Path(fixtures::NotMediaMp4).string();

    TResult r = Cli(home.Path(), {"convert", "--profile", "AVI MPEG-4", "--output", out.Path().string(), mp4, mp4});
    EXPECT_EQ(r.Status, 0) << r.Out;
    EXPECT_TRUE(std::filesystem::exists(out / "h264_aac.avi"));
    EXPECT_TRUE(std::filesystem::exists(out / "h264_aac[1].avi"));
    EXPECT_NE(r.Out.find("Finish"), std::string::npos);

    // A file that cannot be converted makes the exit status 1; the others still convert.
    r = Cli(home.Path(), {"convert", "--profile", "mp3", "--parallel", "2", "--output", out.Path().string(), bad, mp4});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Out.find("Skipped"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(out / "h264_aac.mp3"));

    // With --overwrite, a source in the output folder with the profile's extension is kept.
    const std::string source = (out / "h264_aac.avi").string();
    const std::string before = ReadBytes(source);
    r = Cli(home.Path(), {"convert", "--profile", "AVI MPEG-4 (.avi)", "--overwrite", "--output", out.Path().string(), source});
    EXPECT_EQ(r.Status, 0) << r.Out;
    EXPECT_EQ(ReadBytes(source), before);
    EXPECT_TRUE(std::filesystem::exists(out / "h264_aac[2].avi"));

    // Bad command lines.
    EXPECT_EQ(Cli(home.Path(), {"convert", "--profile", "no such profile", mp4}).Status, 2);
    EXPECT_EQ(Cli(home.Path(), {"convert", mp4}).Status, 2);
    EXPECT_EQ(Cli(home.Path(), {"convert", "--profile", "MP3", "--parallel", "-1", mp4}).Status, 2);
    EXPECT_EQ(Cli(home.Path(), {"convert", "--profile", "MP3", "--codec-threads", "many", mp4}).Status, 2);
}

TEST(Cli, ConvertTakesConcurrencyFromTheSettingsUnlessGiven) {
    TTempDir home, out;
    const std::string mp4 = fixtures::Path(fixtures::H264AacMp4.Name).string();
    ASSERT_EQ(Cli(home.Path(), {"profiles"}).Status, 0);  // makes the user data folder
    std::filesystem::path dataFolder;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.Path()))
        if (e.is_directory() && e.path().filename() == "UserProfiles") dataFolder = e.path().parent_path();
    ASSERT_FALSE(dataFolder.empty());
    tessera::testing::WriteBytes(dataFolder / "tessera.ini", "[General]\nSimultaneousConversions=1\nCodecThreadsPerConversion=3\n");

    const std::vector<std::string> files = {mp4, mp4};
    auto run = [&](std::vector<std::string> Options) {
        std::vector<std::string> args = {"convert", "--profile", "mp3", "--output", out.Path().string()};
        args.insert(args.end(), Options.begin(), Options.end());
        args.insert(args.end(), files.begin(), files.end());
        return Cli(home.Path(), args);
    };
    TResult r = run({});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Err.find("2 files, 1 at once, 3 codec threads each"), std::string::npos) << r.Err;
    r = run({"--parallel", "auto", "--codec-threads", "2"});
    EXPECT_NE(r.Err.find("2 files, 2 at once, 2 codec threads each"), std::string::npos) << r.Err;
}

namespace {

// A float WAV whose samples are not finite: the MP3 encoder library asserts on them and aborts.
void WriteNonFiniteWav(const std::filesystem::path& File) {
    const uint32_t frames = 11025, bytes = frames * 8;
    std::string wav = "RIFF";
    auto u32 = [&](uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    u32(36 + bytes);
    wav += "WAVEfmt ";
    u32(16), u16(3), u16(2), u32(44100), u32(44100 * 8), u16(8), u16(32);
    wav += "data";
    u32(bytes);
    for (uint32_t i = 0; i < frames; ++i) {
        const float left = i % 100 == 5 ? std::numeric_limits<float>::quiet_NaN() : 0.1f;
        const float right = std::numeric_limits<float>::infinity();
        wav.append(reinterpret_cast<const char*>(&left), 4);
        wav.append(reinterpret_cast<const char*>(&right), 4);
    }
    tessera::testing::WriteBytes(File, wav);
}

int64_t ProbedDuration(const std::filesystem::path& File) {
    TAVProbe probe;
    if (!probe.LoadAVLib("") || !probe.LoadFile(File)) return -1;
    TFileStreamInfo info;
    probe.GetFileStreamInfo(info);
    return info.Duration;
}

std::vector<TConversionEvent> ParseEvents(const std::string& Out) {
    std::vector<TConversionEvent> events;
    std::istringstream lines(Out);
    std::string line, why;
    while (std::getline(lines, line)) {
        std::optional<TConversionEvent> e = DecodeEvent(line, &why);
        EXPECT_TRUE(e.has_value()) << line << ": " << why;
        if (e) events.push_back(*e);
    }
    return events;
}

std::vector<std::string> Entries(const std::filesystem::path& Folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool AnyTemporaryWritten(const std::filesystem::path& Folder) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Folder, ec)) {
        const std::string name = e.path().filename().string();
        if (TOutputNameClaim::IsTemporaryName(name) && !TOutputNameClaim::IsOwnerFileName(name) && e.file_size(ec) > 0)
            return true;
    }
    return false;
}

// Every file in Folder opens as media (nothing truncated under a final name); a completed one has
// streams (an output stopped before its first packet, kept as incomplete, may have none).
void ExpectEveryOutputOpens(const std::filesystem::path& Folder, bool Completed = true) {
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadAVLib(""));
    for (const auto& name : Entries(Folder)) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(TOutputNameClaim::IsTemporaryName(name));
        EXPECT_TRUE(probe.LoadFile((Folder / name).string(), "")) << probe.LastErrMsg();
        if (Completed && name.find(".incomplete.") == std::string::npos) {  // a stopped file may be empty
            EXPECT_GT(probe.StreamCount(), 0);
        }
        probe.CloseFile();
    }
}

}  // namespace

// A WAV with non-finite samples used to make the MP3 encoder abort (a worker ended "Error", an
// in-process run died); its samples are cleaned before encoding now, so all three files finish. A
// worker that really dies is covered by the worker converter's tests (crashing hook, SIGKILL).
TEST(Cli, ConvertOfAWavWithNonFiniteSamplesFinishesWithTheOthers) {
    TTempDir home, out, src;
    WriteNonFiniteWav(src / "broken.wav");
    const std::string wav = fixtures::Path(fixtures::PcmWav.Name).string();
    const std::string mp3 = fixtures::Path(fixtures::TaggedMp3.Name).string();
    for (const bool inProcess : {false, true}) {
        SCOPED_TRACE(inProcess ? "in process" : "workers");
        const std::filesystem::path dir = out / (inProcess ? "in" : "workers");
        std::filesystem::create_directories(dir);
        std::vector<std::string> args = {"convert", "--profile", "mp3", "--output", dir.string(), wav,
                                         (src / "broken.wav").string(), mp3};
        if (inProcess) args.push_back("--in-process");
        TResult r = Cli(home.Path(), args);
        EXPECT_EQ(r.Status, 0) << r.Err;
        std::istringstream summary(r.Out);
        std::string line;
        std::vector<std::string> states;
        std::getline(summary, line);  // heading
        while (std::getline(summary, line)) {
            std::istringstream words(line);
            std::string name, state;
            words >> name >> state;
            states.push_back(state);
        }
        EXPECT_EQ(states, (std::vector<std::string>{"Finish", "Finish", "Finish"})) << r.Out;
        EXPECT_NEAR(double(ProbedDuration(dir / "pcm_s16le.mp3")), 2e6, 1e5);
        EXPECT_GT(ProbedDuration(dir / "broken.mp3"), 0);
        EXPECT_NEAR(double(ProbedDuration(dir / "tagged.mp3")), 2e6, 1e5);
    }
}

// The event stream: every line parses, progress never goes back, one end per task; workers and the
// in-process converter tell the same story with the same final values. The engine command writes
// the same format.
TEST(Cli, EventStreamIsTheSameFromWorkersAndInProcess) {
    TTempDir home, outWorkers, outInProcess, outEngine;
    const std::vector<std::string> sources = {fixtures::Path(fixtures::H264AacMp4.Name).string(),
                                              fixtures::Path(fixtures::Mpeg4Mp3Avi.Name).string()};
    struct TStory {
        std::vector<std::string> Steps;  // kind and index, repeated progress once
        std::map<int, TConversionEvent> LastProgress, End;
    };
    auto story = [&](const std::vector<TConversionEvent>& Events) {
        TStory s;
        std::map<int, int> lastTime, ends;
        for (const auto& e : Events) {
            const std::string step = std::string(EventKindName(e.Kind)) + " " + std::to_string(e.Index);
            if (s.Steps.empty() || s.Steps.back() != step) s.Steps.push_back(step);
            if (e.Kind == TEventKind::ekProgress) {
                EXPECT_GE(e.CurrentDuration, lastTime[e.Index]);
                lastTime[e.Index] = e.CurrentDuration;
                s.LastProgress[e.Index] = e;
            }
            if (e.Kind == TEventKind::ekEnd) {
                ++ends[e.Index];
                s.End[e.Index] = e;
            }
        }
        for (const auto& [index, n] : ends) EXPECT_EQ(n, 1) << index;
        return s;
    };
    std::vector<TStory> stories;
    for (const auto& [mode, out] : {std::pair<const char*, const TTempDir*>{"", &outWorkers}, {"--in-process", &outInProcess}}) {
        std::vector<std::string> args = {"convert", "--events", "--parallel", "1", "--profile", "AVI MPEG-4",
                                         "--output", out->Path().string()};
        if (*mode) args.push_back(mode);
        args.insert(args.end(), sources.begin(), sources.end());
        TResult r = Cli(home.Path(), args);
        SCOPED_TRACE(mode);
        EXPECT_EQ(r.Status, 0) << r.Err;
        stories.push_back(story(ParseEvents(r.Out)));
        EXPECT_EQ(stories.back().Steps, (std::vector<std::string>{"task 0", "task 1", "progress 0", "end 0", "progress 1",
                                                                   "end 1", "done -1"}));
    }
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        const auto& a = stories[0].LastProgress[i];
        const auto& b = stories[1].LastProgress[i];
        EXPECT_EQ(a.FrameNumber, b.FrameNumber);
        EXPECT_EQ(a.CurrentDuration, b.CurrentDuration);
        EXPECT_EQ(a.CurrentSize, b.CurrentSize);
        EXPECT_EQ(a.TotalOutputDuration, b.TotalOutputDuration);
        EXPECT_TRUE(stories[0].End[i].Finished);
        EXPECT_TRUE(stories[1].End[i].Finished);
    }

    TResult r = Cli(home.Path(), {"engine", "--events", "-i", sources[0], (outEngine / "e.avi").string()});
    EXPECT_EQ(r.Status, 0) << r.Err;
    const TStory engine = story(ParseEvents(r.Out));
    ASSERT_EQ(engine.End.count(0), 1u);
    EXPECT_TRUE(engine.End.at(0).Finished);
    EXPECT_EQ(engine.LastProgress.at(0).CurrentDuration, 2000);
}

TEST(Cli, OverwriteNeverWritesOverAnySourceOfTheRun) {
    TTempDir home, out, other;
    std::filesystem::copy_file(fixtures::Path(fixtures::H264AacMp4.Name), out / "clip.mp4");
    std::filesystem::copy_file(fixtures::Path(fixtures::Mpeg4Mp3Avi.Name), other / "clip.avi");
    const std::string before = ReadBytes(out / "clip.mp4");
    // Job 2's output name is job 1's source, which has not been read yet.
    TResult r = Cli(home.Path(), {"convert", "--profile", "MP4 MPEG-4", "--overwrite", "--output", out.Path().string(),
                                  (out / "clip.mp4").string(), (other / "clip.avi").string()});
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    EXPECT_EQ(ReadBytes(out / "clip.mp4"), before);
    EXPECT_EQ(Entries(out.Path()), (std::vector<std::string>{"clip.mp4", "clip[1].mp4", "clip[2].mp4"}));
    ExpectEveryOutputOpens(out.Path());
}

TEST(Cli, TwoProcessesNeverShareAnOutputName) {
    TTempDir home, out;
    const std::string mp4 = fixtures::Path(fixtures::H264AacMp4.Name).string();
    {
        // This test process holds the name as a running conversion would.
        TOutputNameClaim held;
        std::string error;
        ASSERT_EQ(held.Claim(out / "h264_aac.mp3", error), TOutputNameClaim::TResult::crClaimed) << error;
        TResult r = Cli(home.Path(), {"convert", "--profile", "MP3", "--output", out.Path().string(), mp4});
        EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
        EXPECT_TRUE(std::filesystem::exists(out / "h264_aac[1].mp3"));
        // Overwrite does not take a name another conversion is writing: the job is refused and says why.
        r = Cli(home.Path(), {"convert", "--profile", "MP3", "--overwrite", "--output", out.Path().string(), mp4});
        EXPECT_EQ(r.Status, 1);
        EXPECT_NE(r.Err.find("Another conversion is writing"), std::string::npos) << r.Err;
        EXPECT_TRUE(std::filesystem::exists(held.TemporaryName()));
        EXPECT_FALSE(std::filesystem::exists(out / "h264_aac.mp3"));
    }
    std::filesystem::remove(out / "h264_aac[1].mp3");

    // Two command lines at once into one folder: two complete outputs under two names.
    TResult a, b;
    std::thread other([&] { b = Cli(home.Path(), {"convert", "--profile", "MP3", "--output", out.Path().string(), mp4}); });
    a = Cli(home.Path(), {"convert", "--profile", "MP3", "--output", out.Path().string(), mp4});
    other.join();
    EXPECT_EQ(a.Status, 0) << a.Err;
    EXPECT_EQ(b.Status, 0) << b.Err;
    EXPECT_EQ(Entries(out.Path()), (std::vector<std::string>{"h264_aac.mp3", "h264_aac[1].mp3"}));
    ExpectEveryOutputOpens(out.Path());
}

TEST(Cli, AFailedConversionLeavesNoFile) {
    TTempDir home, out;
    // H.261 takes only two picture sizes: the encoder refuses the 160x120 source when the task runs.
    TResult list = Cli(home.Path(), {"profiles"});
    std::filesystem::path userFolder;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.Path()))
        if (e.is_directory() && e.path().filename() == "UserProfiles") userFolder = e.path();
    ASSERT_FALSE(userFolder.empty());
    TProfile broken;
    broken.SetSysProfileName("AVI MPEG-4");
    broken.SetName("Broken");
    broken.SetFormat("avi");
    broken.SetFileExt("avi");
    broken.SetVideoCodec("h261");
    broken.SetAudioCodec("mp2");
    broken.SaveToFile(userFolder / "broken.xml");
    TResult r = Cli(home.Path(), {"convert", "--profile", "Broken", "--output", out.Path().string(),
                                  fixtures::Path(fixtures::H264AacMp4.Name).string()});
    EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
    EXPECT_NE(r.Out.find("Error"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find(out.Path().string()), std::string::npos) << "an error row names no output: " << r.Out;
    EXPECT_TRUE(Entries(out.Path()).empty());
}

TEST(Cli, ASoundOnlySourceInAPictureProfileIsSkippedWithTheReason) {
    TTempDir home, out;
    const std::string wav = fixtures::Path(fixtures::PcmWav.Name).string();
    const std::string mp4 = fixtures::Path(fixtures::H264AacMp4.Name).string();
    for (bool inProcess : {true, false}) {  // the worker processes see the same run
        SCOPED_TRACE(inProcess);
        std::vector<std::string> args{"convert", "--profile", "PSP (.mp4)", "--output", out.Path().string(), wav, mp4};
        if (inProcess) args.push_back("--in-process");
        TResult r = Cli(home.Path(), args);
        EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
        const std::string line = wav + ": has no video stream, and \"PSP (.mp4)\" needs one";
        EXPECT_NE((r.Out + r.Err).find(line), std::string::npos) << r.Out << r.Err;
        // The video source converts; the sound-only one leaves nothing, not even an empty file.
        EXPECT_EQ(Entries(out.Path()), std::vector<std::string>{"h264_aac.mp4"});
        std::filesystem::remove(out / "h264_aac.mp4");
    }
}

TEST(Cli, InputsThatAreNoMediaFileSayWhy) {
    TTempDir home, out, in;
    std::filesystem::create_directory(in / "clips.mp4");
    const struct {
        std::string Input;
        const char* Reason;
    } rows[] = {
        {(in / "clips.mp4").string(), "no media files in this folder"},
        {(in / (std::string(300, 'n') + ".mp4")).string(), "the file name is too long"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Reason);
        TResult res = Cli(home.Path(), {"convert", "--profile", "MP3", "--in-process", "--output", out.Path().string(), r.Input});
        EXPECT_EQ(res.Status, 1);
        EXPECT_NE((res.Out + res.Err).find(r.Input + ": " + r.Reason), std::string::npos) << res.Out << res.Err;
    }
}

TEST(Cli, StopSignalsFinaliseAndASecondSignalEndsAtOnce) {
    const std::string mp4 = fixtures::Path(fixtures::H264AacMp4.Name).string();
    struct Case {
        std::vector<int> Signals;
        int Status;  // -1: ended by the signal
    };
    const Case cases[] = {{{SIGTERM}, 143}, {{SIGHUP}, 129}, {{SIGINT, SIGTERM}, -1}, {{SIGKILL}, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Signals.back());
        TTempDir home, in, out;
        std::vector<std::string> args{"convert", "--profile", "MP4 H.265 HEVC", "--parallel", "1", "--output",
                                      out.Path().string()};
        for (int i = 0; i < 4; ++i) {
            const auto copy = in / ("clip" + std::to_string(i) + ".mp4");
            std::filesystem::copy_file(mp4, copy);
            args.push_back(copy.string());
        }
        const char* bin = std::getenv("TESSERA_BIN_DIR");
        TResult r = fixtures::RunProgramSignalling((std::filesystem::path(bin ? bin : ".") / "tessera-cli").string(), args,
                                                   {"XDG_CONFIG_HOME=" + home.Path().string()}, c.Signals,
                                                   [&] { return AnyTemporaryWritten(out.Path()); });
        EXPECT_EQ(r.Status, c.Status) << r.Out << r.Err;
        if (c.Status > 0) {
            EXPECT_NE(r.Err.find("Stopping..."), std::string::npos) << r.Err;
            EXPECT_NE(r.Out.find("Stopped"), std::string::npos) << r.Out;
            EXPECT_NE(r.Out.find("Not started"), std::string::npos) << r.Out;
            ExpectEveryOutputOpens(out.Path(), false);  // the stopped output was finalised, nothing hidden is left
            // The cut-short output is kept only under a name that says so; a final name holds a
            // finished file only.
            int incomplete = 0, finishedBefore = 0;
            for (const auto& name : Entries(out.Path())) {
                const bool cut = name.find(".incomplete.") != std::string::npos;
                incomplete += cut;
                finishedBefore += !cut;
                if (!cut) {
                    EXPECT_NE(r.Out.find(name), std::string::npos) << "not reported finished: " << name;
                }
            }
            EXPECT_LE(incomplete, 1);  // none when the stop found the running file before its first byte
            // Started again with --skip-existing: the finished files are left alone, the rest done.
            std::vector<std::string> again = args;
            again.insert(again.begin() + 1, "--skip-existing");
            const TResult rest = Cli(home.Path(), again);
            EXPECT_EQ(rest.Status, 0) << rest.Out << rest.Err;
            size_t skipped = 0;
            for (size_t at = 0; (at = rest.Err.find("already converted", at)) != std::string::npos; ++at) ++skipped;
            EXPECT_EQ(int(skipped), finishedBefore) << rest.Err;
            int finalNames = 0;
            for (const auto& name : Entries(out.Path())) finalNames += name.find(".incomplete.") == std::string::npos;
            EXPECT_EQ(finalNames, 4);
            ExpectEveryOutputOpens(out.Path());
        } else {
            // Ended at once: no output under a final name is incomplete; the next run clears the rest.
            for (const auto& name : Entries(out.Path()))
                if (!TOutputNameClaim::IsTemporaryName(name)) {
                    EXPECT_EQ(name.rfind("clip", 0), 0u);
                }
            r = Cli(home.Path(), {"convert", "--profile", "MP3", "--output", out.Path().string(), mp4});
            EXPECT_EQ(r.Status, 0) << r.Err;
            ExpectEveryOutputOpens(out.Path());
        }
    }
}

// A list of files, shared out: each shard converts its files only, a missing file is reported and
// skipped like a bad source, and an empty share is no error.
TEST(Cli, ConvertTakesAListAndAShardOfIt) {
    TTempDir home, out, src;
    const std::string wav = fixtures::Path(fixtures::PcmWav.Name).string();
    const std::string mp3 = fixtures::Path(fixtures::TaggedMp3.Name).string();
    tessera::testing::WriteBytes(src / "list.txt", wav + "\n\n" + (src / "missing.wav").string() + "\r\n  \n" + mp3 + "\n");
    auto convert = [&](std::vector<std::string> Extra) {
        std::vector<std::string> args = {"convert", "--profile", "mp3", "--output", out.Path().string(),
                                         "--files-from", (src / "list.txt").string()};
        args.insert(args.end(), Extra.begin(), Extra.end());
        return Cli(home.Path(), args);
    };
    TResult r = convert({"--shard", "1/2"});
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    EXPECT_TRUE(std::filesystem::exists(out / "pcm_s16le.mp3"));
    EXPECT_TRUE(std::filesystem::exists(out / "tagged.mp3"));

    r = convert({"--shard", "2/2"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("missing.wav"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out.find("Finish"), std::string::npos) << r.Out;

    r = convert({"--shard", "3/3"});  // three entries: the third is tagged.mp3 again, named anew
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(std::filesystem::exists(out / "tagged[1].mp3"));

    // Standard input (empty here) as the list: nothing to do.
    EXPECT_EQ(Cli(home.Path(), {"convert", "--profile", "mp3", "--output", out.Path().string(), "--files-from", "-"}).Status, 0);
    // Bad command lines.
    for (const auto& bad : std::vector<std::vector<std::string>>{{"--shard", "3/2"}, {"--shard", "0/2"}, {"--shard"}})
        EXPECT_EQ(convert(bad).Status, 2) << bad[0];
    EXPECT_EQ(Cli(home.Path(), {"convert", "--profile", "mp3", "--files-from", (src / "nolist.txt").string()}).Status, 2);
}

// A profile conversion keeps the source's tags wherever the output format holds them.
TEST(Cli, ProfileConversionsKeepTheTags) {
    TTempDir home, out;
    const std::string mp3 = fixtures::Path(fixtures::TaggedMp3.Name).string();
    struct Case {
        const char* Profile;
        const char* Output;
        bool Probed;  // Ogg keeps the tags in its stream's comment header, which the probe does not read
    };
    const Case cases[] = {{"M4A", "tagged.m4a", true},
                          {"MP3", "tagged[1].mp3", true},
                          {"FLAC", "tagged.flac", true},
                          {"OGG Vorbis", "tagged.ogg", false}};
    std::vector<std::string> args{"convert", "--profile", "", "--output", out.Path().string(), mp3};
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadAVLib(""));
    tessera::testing::WriteBytes(out / "tagged.mp3", "not the output");  // an MP3 output gets another name
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Profile);
        args[2] = c.Profile;
        TResult r = Cli(home.Path(), args);
        ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
        if (!c.Probed) {
            EXPECT_NE(ReadBytes(out / c.Output).find(fixtures::TaggedMp3Title), std::string::npos);
            EXPECT_NE(ReadBytes(out / c.Output).find(fixtures::TaggedMp3Album), std::string::npos);
            continue;
        }
        ASSERT_TRUE(probe.LoadFile((out / c.Output).string(), "")) << probe.LastErrMsg();
        TFileStreamInfo info;
        probe.GetFileStreamInfo(info);
        probe.CloseFile();
        EXPECT_EQ(info.Title, fixtures::TaggedMp3Title);
        EXPECT_EQ(info.Author, fixtures::TaggedMp3Artist);
        EXPECT_EQ(info.Album, fixtures::TaggedMp3Album);
        EXPECT_EQ(info.Year, fixtures::TaggedMp3Year);
        EXPECT_EQ(info.Track, fixtures::TaggedMp3Track);
    }
}

// --log-dir: a log per file, the failed and the skipped file's lines name theirs, and the failed
// one holds the encoder's own words.
TEST(Cli, LogDirKeepsALogPerFileAndFailureLinesNameIt) {
    TTempDir home, out, logs, in;
    ASSERT_EQ(Cli(home.Path(), {"profiles"}).Status, 0);  // makes the user data folder
    std::filesystem::path userFolder;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.Path()))
        if (e.is_directory() && e.path().filename() == "UserProfiles") userFolder = e.path();
    ASSERT_FALSE(userFolder.empty());
    TProfile broken;  // H.261 refuses the 160x120 source when the task runs
    broken.SetSysProfileName("AVI MPEG-4");
    broken.SetName("Broken");
    broken.SetFormat("avi");
    broken.SetFileExt("avi");
    broken.SetVideoCodec("h261");
    broken.SetAudioCodec("mp2");
    broken.SaveToFile(userFolder / "broken.xml");
    const std::filesystem::path notes = in / "notes.mp4";
    std::ofstream(notes) << "no media here";
    TResult r = Cli(home.Path(), {"convert", "--profile", "Broken", "--output", out.Path().string(), "--log-dir",
                                  (logs / "sub").string(), fixtures::Path(fixtures::H264AacMp4.Name).string(),
                                  notes.string()});
    EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(logs / "sub")) files.push_back(e.path());
    ASSERT_EQ(files.size(), 2u);
    for (const auto& f : files) {
        SCOPED_TRACE(f.string());
        EXPECT_NE(r.Err.find("(log: " + f.string() + ")"), std::string::npos) << r.Err;
        const std::string text = ReadBytes(f);
        if (f.filename().string().find("notes.mp4") != std::string::npos) {
            EXPECT_NE(text.find("Skipped: "), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("Profile: Broken"), std::string::npos) << text;
            EXPECT_NE(text.find("[error] ["), std::string::npos) << text;  // a library line
            EXPECT_NE(text.find(" Error"), std::string::npos) << text;
        }
    }
    // Without --log-dir nothing is kept.
    r = Cli(home.Path(), {"convert", "--profile", "Broken", "--output", out.Path().string(), notes.string()});
    EXPECT_EQ(r.Err.find("(log: "), std::string::npos) << r.Err;
}

// Three hundred jobs under a limit of 64 open files: waiting jobs hold no descriptor, so every one
// converts, with workers and in-process.
TEST(Cli, ManyJobsConvertUnderASmallDescriptorLimit) {
    TTempDir home, src, out;
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadAVLib("")) << probe.LastErrMsg();  // the fixture writer's libraries
    fixtures::TMediaRecipe recipe;
    recipe.Muxer = "wav";
    recipe.HasAudio = true;
    recipe.Audio.Encoder = "pcm_s16le";
    recipe.Audio.SampleRate = 8000;
    recipe.Audio.Samples = 800;
    ASSERT_EQ(fixtures::WriteMedia(src / "tone.wav", recipe), "");
    std::string list;
    constexpr int Jobs = 300;
    for (int i = 0; i < Jobs; ++i) {
        const auto link = src / ("t" + std::to_string(i) + ".wav");
        std::filesystem::create_hard_link(src / "tone.wav", link);
        list += link.string() + "\n";
    }
    tessera::testing::WriteBytes(src / "list.txt", list);
    const char* bin = std::getenv("TESSERA_BIN_DIR");
    const std::string cli = (std::filesystem::path(bin ? bin : ".") / "tessera-cli").string();
    for (const char* mode : {"", "--in-process"}) {
        SCOPED_TRACE(mode);
        std::filesystem::remove_all(out.Path());
        std::filesystem::create_directories(out.Path());
        TResult r = fixtures::RunProgram(
            "/bin/sh",
            {"-c", "ulimit -n 64 && exec \"$0\" convert --profile WAV --events --parallel 2 --output \"$1\" --files-from \"$2\" " +
                       std::string(mode),
             cli, out.Path().string(), (src / "list.txt").string()},
            {"XDG_CONFIG_HOME=" + home.Path().string()});
        EXPECT_EQ(r.Status, 0) << r.Err.substr(0, 2000);
        EXPECT_NE(r.Out.find(R"("event":"done","index":-1,"finished":300,"failed":0,"stopped":0,"skipped":0,"not_started":0)"),
                  std::string::npos)
            << r.Out.substr(r.Out.size() > 400 ? r.Out.size() - 400 : 0);
        int outputs = 0;
        for (const auto& e : std::filesystem::directory_iterator(out.Path())) outputs += e.path().extension() == ".wav";
        EXPECT_EQ(outputs, Jobs);
    }
}

// Sources that are not regular files are refused with the reason before anything opens them (the
// libraries would wait on a FIFO for ever), with workers and in-process, and by probe; the good
// file of the same batch converts.
TEST(Cli, SourcesThatAreNotRegularFilesAreRefusedAndTheBatchGoesOn) {
    TTempDir home, out, in;
    const std::string fifo = (in / "pipe.wav").string(), sock = (in / "socket.wav").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", sock.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::filesystem::create_symlink(in / "loop-b.wav", in / "loop-a.wav");
    std::filesystem::create_symlink(in / "loop-a.wav", in / "loop-b.wav");
    const std::string good = fixtures::Path(fixtures::PcmWav.Name).string();
    const struct {
        std::string Input;
        const char* Reason;
    } rows[] = {
        {fifo, "is not a regular file (a FIFO)"},
        {sock, "is not a regular file (a socket)"},
        {"/dev/zero", "is not a regular file (a device)"},
        {(in / "loop-a.wav").string(), ""},  // the probe's reason
    };
    for (const char* mode : {"--in-process", "--parallel"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args{"convert", "--profile", "MP3", "--output", out.Path().string(), "--events", mode};
        if (std::string(mode) == "--parallel") args.push_back("2");
        for (const auto& r : rows) args.push_back(r.Input);
        args.push_back(good);
        TResult res = Cli(home.Path(), args);
        EXPECT_EQ(res.Status, 1);
        for (const auto& r : rows)
            EXPECT_NE(res.Out.find(R"("event":"skipped","index":-1,"input":")" + r.Input + R"(","message":")" + r.Input +
                                   (*r.Reason ? " " + std::string(r.Reason) : "")),
                      std::string::npos)
                << res.Out;
        EXPECT_NE(res.Out.find(R"("finished":1,"failed":0,"stopped":0,"skipped":4)"), std::string::npos) << res.Out;
    }
    TResult probe = Cli(home.Path(), {"probe", fifo, "/dev/zero"});
    EXPECT_NE(probe.Status, 0);
    EXPECT_NE((probe.Out + probe.Err).find(fifo + " is not a regular file (a FIFO)"), std::string::npos)
        << probe.Out << probe.Err;
    EXPECT_NE((probe.Out + probe.Err).find("/dev/zero is not a regular file (a device)"), std::string::npos);
    ::close(s);
}

// Outputs with no audio or video packet end as Error with the reason and leave no file: sources cut
// right after their headers; a source with subtitles alone is refused with its reason before it starts.
TEST(Cli, AnOutputWithNothingInItIsAnError) {
    TTempDir home, out, in;
    // The bytes before Marker (and Keep bytes of it): the headers without a whole packet.
    auto cutAt = [&](std::string_view Fixture, const std::string& Marker, size_t Keep, const char* Name) {
        const std::string bytes = ReadBytes(fixtures::Path(Fixture));
        const size_t at = bytes.find(Marker);
        EXPECT_NE(at, std::string::npos) << Fixture;
        tessera::testing::WriteBytes(in / Name, bytes.substr(0, at + Keep));
        return (in / Name).string();
    };
    // An MP4 with its index at the end: the file type and the index, without the media data.
    const std::string mp4 = ReadBytes(fixtures::Path(fixtures::H264AacMp4.Name));
    const size_t mdat = mp4.find("mdat") - 4, moov = mp4.find("moov") - 4;
    tessera::testing::WriteBytes(in / "header.mp4", mp4.substr(0, mdat) + mp4.substr(moov));
    struct Row {
        std::string Source;
        const char* Profile;
        const char* Reason = "Nothing was written";
    };
    std::vector<Row> rows = {
        {cutAt(fixtures::SubtitleFirstMkv.Name, "\x1F\x43\xB6\x75", 8, "header.mkv"), "MKV MPEG-4"},
        {cutAt(fixtures::Mpeg4Mp3Avi.Name, "movi", 4, "header.avi"), "AVI MPEG-4"},
        {(in / "header.mp4").string(), "MP4 MPEG-4"},
    };
    const std::filesystem::path teletext = "/work/shared/corpus/files/ts_teletext.ts";
    if (std::filesystem::exists(teletext))
        rows.push_back({teletext.string(), "MKV MPEG-4", "has no audio or video stream"});
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Source);
        for (const char* mode : {"--in-process", "--codec-threads"}) {
            std::vector<std::string> args{"convert", "--profile", r.Profile, "--output", out.Path().string(), mode};
            if (std::string(mode) == "--codec-threads") args.push_back("1");
            args.push_back(r.Source);
            TResult res = Cli(home.Path(), args);
            EXPECT_EQ(res.Status, 1) << mode;
            EXPECT_NE(res.Err.find(r.Reason), std::string::npos) << mode << res.Out << res.Err;
            EXPECT_TRUE(std::filesystem::is_empty(out.Path())) << mode;
        }
    }
}

// Every system profile on a short clip: the event stream has no line at level error, and each
// task's current_duration never goes back.
TEST(Cli, EverySystemProfileRunsCleanWithProgressThatNeverGoesBack) {
    TTempDir home, in;
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadAVLib("")) << probe.LastErrMsg();
    fixtures::TMediaRecipe recipe = fixtures::H264AacClip(160, 120, 1);
    ASSERT_EQ(fixtures::WriteMedia(in / "clip.mp4", recipe), "");
    TResult list = Cli(home.Path(), {"profiles"});
    ASSERT_EQ(list.Status, 0);
    std::vector<std::string> profiles;
    std::istringstream lines(list.Out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) profiles.push_back(line);
    ASSERT_GT(profiles.size(), 40u);
    auto run = [&](const std::string& Profile) {
        TTempDir out;
        return Cli(home.Path(), {"convert", "--profile", Profile, "--in-process", "--events", "--codec-threads", "1",
                                 "--output", out.Path().string(), (in / "clip.mp4").string()});
    };
    for (size_t first = 0; first < profiles.size(); first += 3) {
        std::vector<std::future<TResult>> runs;
        for (size_t i = first; i < std::min(first + 3, profiles.size()); ++i)
            runs.push_back(std::async(std::launch::async, run, profiles[i]));
        for (size_t i = 0; i < runs.size(); ++i) {
            const std::string& profile = profiles[first + i];
            SCOPED_TRACE(profile);
            const TResult r = runs[i].get();
            int last = -1, progresses = 0;
            std::istringstream events(r.Out);
            for (std::string line; std::getline(events, line);) {
                const auto e = DecodeEvent(line);
                ASSERT_TRUE(e) << line;
                if (e->Kind == TEventKind::ekLog) {
                    EXPECT_GT(e->Level, llError) << e->Message;
                }
                if (e->Kind == TEventKind::ekProgress) {
                    EXPECT_GE(e->CurrentDuration, last);
                    last = e->CurrentDuration;
                    ++progresses;
                }
            }
            EXPECT_GT(progresses, 0);
        }
    }
}

// Names are bytes: one that is not UTF-8 and one with a newline convert with workers and
// in-process, from the command line and from a NUL-separated list, and the event stream gives the
// exact bytes back (input_b64, output_b64).
TEST(Cli, NamesThatAreNotUtf8OrHoldANewlineConvertAndComeBackExactly) {
    TTempDir home, in;
    const std::string wav = ReadBytes(fixtures::Path(fixtures::PcmWav.Name));
    const std::string bad = (in / "bad\xff\xfe name.wav").string(), newline = (in / "two\nlines.wav").string();
    tessera::testing::WriteBytes(bad, wav);
    tessera::testing::WriteBytes(newline, wav);
    tessera::testing::WriteBytes(in / "list", bad + '\0' + newline + '\0');
    for (const bool fromList : {false, true})
        for (const char* mode : {"--in-process", "--codec-threads"}) {
            SCOPED_TRACE(std::string(mode) + (fromList ? " list" : ""));
            TTempDir out;
            std::vector<std::string> args{"convert", "--profile", "WAV", "--events", "--output", out.Path().string(), mode};
            if (std::string(mode) == "--codec-threads") args.push_back("1");
            if (fromList) {
                for (const char* a : {"--files-from", "-0"}) args.push_back(a);
                args.insert(args.end() - 1, (in / "list").string());
            } else {
                args.push_back(bad);
                args.push_back(newline);
            }
            TResult r = Cli(home.Path(), args);
            EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
            std::set<std::string> inputs, outputs;
            std::istringstream events(r.Out);
            for (std::string line; std::getline(events, line);)
                if (const auto e = DecodeEvent(line); e && e->Kind == TEventKind::ekTask) {
                    inputs.insert(e->Input);
                    outputs.insert(e->Output);
                }
            EXPECT_EQ(inputs, (std::set<std::string>{bad, newline}));
            EXPECT_EQ(outputs, (std::set<std::string>{(out / "bad\xff\xfe name.wav").string(), (out / "two\nlines.wav").string()}));
            for (const auto& o : outputs) EXPECT_GT(std::filesystem::file_size(o), 44u) << o;
        }
}
