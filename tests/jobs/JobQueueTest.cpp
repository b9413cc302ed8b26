// What the main window's job list stands on: the probe pool, the saved queue, the profile groups and
// the list's pending jobs with their undo.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "Fixtures.h"
#include "JobQueueFile.h"
#include "ProbePool.h"
#include "ProfileGroups.h"
#include "TempFolder.h"
#include "ToBeConvertedFile.h"
#include "XmlSerializer.h"

using namespace tessera;
namespace fs = std::filesystem;
namespace fx = tessera::fixtures;

namespace {

std::unique_ptr<TProfile> NamedProfile(const std::string& Name, const std::string& Ext = "mp4") {
    auto p = std::make_unique<TProfile>();
    p->SetName(Name);
    p->SetFileExt(Ext);
    return p;
}

}  // namespace

// Every file gets the duration a probe on one thread finds, whatever the thread count; a file the
// probe cannot open gets -1.
TEST(ProbePool, DurationsEqualASerialProbeForAnyThreadCount) {
    fx::TTempFolder Temp;
    std::vector<std::string> Files;
    for (const auto& F : fx::All) Files.push_back(fx::Path(F.Name).string());
    std::ofstream(Temp / "junk.mp4") << "not media";
    Files.push_back((Temp / "junk.mp4").string());
    ASSERT_EQ(mkfifo((Temp / "pipe.mp4").c_str(), 0600), 0);  // never opened: it would wait for ever
    Files.push_back((Temp / "pipe.mp4").string());
    Files.push_back((Temp / "gone.mkv").string());
    std::map<uint64_t, int64_t> Serial;
    for (size_t i = 0; i < Files.size(); ++i) Serial[i] = TProbePool::ProbeDuration("", Files[i]);
    EXPECT_EQ(Serial[Files.size() - 1], -1);
    EXPECT_EQ(Serial[Files.size() - 2], -1);
    EXPECT_EQ(Serial[Files.size() - 3], -1);
    EXPECT_EQ(Serial[0], fx::All[0].DurationUs);
    for (int Threads : {1, 3, 8}) {
        std::mutex Lock;
        std::map<uint64_t, int64_t> Got;
        {
            TProbePool Pool("", Threads, [&](uint64_t Ticket, int64_t Duration, const std::string& Error) {
                // The junk, the FIFO and the missing file say why they have no duration.
                const std::string File = fs::path(Files[Ticket]).filename().string();
                if (Ticket + 3 >= Files.size())
                    EXPECT_NE(Error.find(File == "junk.mp4"   ? "Error while parsing header"
                                         : File == "pipe.mp4" ? "FIFO"
                                                              : "o such file"),
                              std::string::npos)
                        << File << ": " << Error;
                else
                    EXPECT_EQ(Error, "") << File;
                std::lock_guard<std::mutex> Hold(Lock);
                Got[Ticket] = Duration;
            });
            EXPECT_EQ(Pool.Threads(), Threads);
            for (int Round = 0; Round < 4; ++Round)
                for (size_t i = 0; i < Files.size(); ++i) Pool.Submit(i, Files[i]);
            while (Pool.Pending() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(Got, Serial) << Threads << " threads";
    }
}

TEST(ProbePool, ClearAndDestructionDropWhatIsQueued) {
    std::atomic<int> Reported{0};
    const std::string File = fx::Path(fx::H264AacMp4.Name).string();
    {
        TProbePool Pool("", 1, [&](uint64_t, int64_t, const std::string&) { ++Reported; });
        for (int i = 0; i < 200; ++i) Pool.Submit(uint64_t(i), File);
        Pool.Clear();
        EXPECT_LE(Pool.Pending(), 1u) << "at most the probe under way";
        for (int i = 0; i < 200; ++i) Pool.Submit(uint64_t(i), File);
    }  // the destructor drops the rest and waits for the one under way
    EXPECT_LT(Reported.load(), 400);
    EXPECT_EQ(TProbePool("", 0, nullptr).Threads() > 0, true);
}

// The window reads Pending when a result arrives to show how many files are still being read: a
// file whose result has been handed over is no longer among them, however long Done takes.
TEST(ProbePool, AResultHandedOverIsNoLongerPending) {
    std::atomic<int> Reported{0};
    TProbePool Pool("", 2, [&](uint64_t, int64_t, const std::string&) {
        ++Reported;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a slow hand-over
    });
    const std::string File = fx::Path(fx::H264AacMp4.Name).string();
    for (int i = 0; i < 3; ++i) Pool.Submit(uint64_t(i), File);
    while (Reported < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Pool.Pending(), 0u);
}

TEST(JobList, PendingJobsAreFoundByIdTakenAndPutBack) {
    TToBeConvertedFileList Jobs;
    TToBeConvertedFile* A = Jobs.AddPending("/a.mp4", NamedProfile("A"));
    TToBeConvertedFile* B = Jobs.AddPending("/b.mp4", NamedProfile("B"));
    TToBeConvertedFile* C = Jobs.AddPending("/c.mp4", NamedProfile("C"));
    EXPECT_FALSE(A->Probed());
    EXPECT_EQ(A->Duration, -1);
    EXPECT_NE(A->Id(), B->Id());
    EXPECT_EQ(Jobs.FindById(C->Id()), C);
    const uint64_t BId = B->Id();
    std::unique_ptr<TToBeConvertedFile> Taken = Jobs.Take(B);
    ASSERT_EQ(Taken.get(), B);
    EXPECT_EQ(Jobs.FindById(BId), nullptr);
    EXPECT_EQ(Jobs.Take(B), nullptr) << "no longer in the list";
    Jobs.Insert(1, std::move(Taken));
    EXPECT_EQ(Jobs.Items(1), B);
    EXPECT_EQ(Jobs.FindById(BId), B) << "the same job, the same id";
    B->SetProbedDuration(2000000);
    EXPECT_TRUE(B->Probed());
    EXPECT_EQ(B->Duration, 2000000);
    Jobs.Insert(99, Jobs.Take(A));
    EXPECT_EQ(Jobs.Items(2), A) << "an index past the end appends";
    TToBeConvertedFile* D = Jobs.AddPending("/d.mp4", NamedProfile("D"));
    EXPECT_GT(D->Id(), C->Id()) << "ids are never reused";
}

// The bulk forms give what one-by-one Take/Insert/MoveUp give, for scattered, edge and all rows.
TEST(JobList, RowsAreTakenPutBackAndReorderedInBulk) {
    TToBeConvertedFileList Jobs;
    std::vector<TToBeConvertedFile*> Made;
    for (int I = 0; I < 7; ++I) Made.push_back(Jobs.AddPending("/" + std::to_string(I) + ".mp4", NamedProfile("P")));
    auto Names = [&] {
        std::string Text;
        for (int I = 0; I < Jobs.Count(); ++I) Text += Jobs.Items(I)->FileName().substr(1, 1);
        return Text;
    };
    for (const std::vector<int>& Rows : {std::vector<int>{0, 2, 3, 6}, {1}, {0, 1, 2, 3, 4, 5, 6}, {}}) {
        auto Taken = Jobs.TakeRows(Rows);
        ASSERT_EQ(Taken.size(), Rows.size());
        for (size_t I = 0; I < Rows.size(); ++I) EXPECT_EQ(Taken[I].get(), Made[size_t(Rows[I])]);
        EXPECT_EQ(Jobs.Count(), 7 - int(Rows.size()));
        std::vector<TToBeConvertedFileList::TPlacedJob> Back;
        for (size_t I = 0; I < Rows.size(); ++I) Back.emplace_back(Rows[I], std::move(Taken[I]));
        Jobs.InsertRows(std::move(Back));
        EXPECT_EQ(Names(), "0123456") << "put back where each was";
        for (int I = 0; I < 7; ++I) EXPECT_EQ(Jobs.Items(I), Made[size_t(I)]);
    }
    std::vector<TToBeConvertedFileList::TPlacedJob> Past;
    Past.emplace_back(50, std::move(Jobs.TakeRows({0}).front()));
    Jobs.InsertRows(std::move(Past));
    EXPECT_EQ(Names(), "1234560") << "an index past the end appends";
    Jobs.Reorder({6, 0, 1, 2, 3, 4, 5});
    EXPECT_EQ(Names(), "0123456");
    EXPECT_EQ(Jobs.FindById(Made[3]->Id()), Made[3]);
}

TEST(JobQueueFile, JobsAndTheirOwnProfilesSurviveARoundTripConvertedOnesDoNot) {
    fx::TTempFolder Temp;
    TToBeConvertedFileList Jobs;
    Jobs.AddPending("/videos/one.mov", NamedProfile("MP4 H.264"));
    auto Edited = NamedProfile("WebM VP9", "webm");
    Edited->SetVideoBitrate("1500k");
    Jobs.AddPending("/videos/tw\"o & <three>.mkv", std::move(Edited));
    Jobs.AddPending("/videos/done.avi", NamedProfile("MP3", "mp3"))->MarkConverted();
    Jobs.AddPending("/videos/vidéo ünïcødé.mp4", NamedProfile("MP3", "mp3"));
    const fs::path File = Temp / "state" / "queue.xml";
    TJobQueueFile::Save(File, Jobs);
    const std::vector<TQueuedJobEntry> Back = TJobQueueFile::Load(File);
    ASSERT_EQ(Back.size(), 3u);
    EXPECT_EQ(Back[0].FileName, "/videos/one.mov");
    EXPECT_EQ(Back[0].Profile->DisplayName(), "MP4 H.264 (.mp4)");
    EXPECT_EQ(Back[1].FileName, "/videos/tw\"o & <three>.mkv");
    EXPECT_EQ(Back[1].Profile->VideoBitrate(), "1500k") << "the job's own copy, edited values included";
    EXPECT_EQ(Back[2].FileName, "/videos/vidéo ünïcødé.mp4");
    EXPECT_TRUE(TJobQueueFile::Load(Temp / "none.xml").empty()) << "no file: an empty queue";
    std::ofstream(Temp / "bad.xml") << "<TJobQueue><TQueuedJob";
    EXPECT_THROW(TJobQueueFile::Load(Temp / "bad.xml"), EXmlSerializerError);
}

TEST(JobQueueFile, SourceProblemNamesAGoneSourceAndANonFile) {
    fx::TTempFolder Temp;
    std::ofstream(Temp / "here.mp4") << "x";
    EXPECT_EQ(TJobQueueFile::SourceProblem((Temp / "here.mp4").string()), "");
    EXPECT_EQ(TJobQueueFile::SourceProblem((Temp / "gone.mp4").string()), "The source file is gone.");
    EXPECT_EQ(TJobQueueFile::SourceProblem(Temp.Path().string()), "The source is not a regular file.");
}

TEST(ProfileGroups, GeneralFormatsDevicesAndAudioAndTheStartProfile) {
    TProfileList Profiles;
    auto Add = [&](const std::string& Name, const std::string& Sizes, const std::string& VideoCodec) {
        TProfile* p = Profiles.AddProfile(NamedProfile(Name));
        p->SetFrameSizeCandidates(Sizes);
        p->SetVideoCodec(VideoCodec);
        if (!VideoCodec.empty()) p->SetFrameSize(Sizes.substr(0, Sizes.find(',')));
        return p;
    };
    TProfile* Phone = Add("3G2", "128x96 SQCIF,176x144 QCIF", "h263");
    TProfile* Mp4 = Add("MP4 H.264", "auto,176x144 QCIF", "libx264");
    TProfile* Mp3 = Add("MP3", "", "");
    EXPECT_EQ(GroupOfProfile(*Phone), TProfileGroup::pgDevice);
    EXPECT_EQ(GroupOfProfile(*Mp4), TProfileGroup::pgGeneral);
    EXPECT_EQ(GroupOfProfile(*Mp3), TProfileGroup::pgAudio);
    EXPECT_EQ(StartProfile(Profiles, ""), Mp4) << "first start";
    EXPECT_EQ(StartProfile(Profiles, "mp3 (.MP4)"), Mp3) << "the last used one, any case";
    EXPECT_EQ(StartProfile(Profiles, "Deleted (.xyz)"), Mp4) << "a profile that is gone";
    TProfileList Without;
    Without.AddProfile(NamedProfile("Other"));
    EXPECT_EQ(StartProfile(Without, ""), nullptr);
}
