// The job list and the duration text.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "FFmpegLoader.h"
#include "Fixtures.h"
#include "MOXUtils.h"
#include "ToBeConvertedFile.h"

using namespace tessera;

TEST(FormatDuration, Examples) {
    struct Case {
        int64_t Us;
        const char* Text;
    };
    const Case cases[] = {
        {5400000000LL, "01:30:00"},  {360000000000LL, "100:00:00"}, {-1, "00:00:00"},  {0, "00:00:00"},
        {59999999, "00:00:59"},      {61000000, "00:01:01"},        {86400000000LL, "24:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(TMOXUtils::FormatDuration(c.Us), c.Text) << c.Us;
}

namespace {

// A profile that records its destruction.
struct TTrackedProfile : TProfile {
    explicit TTrackedProfile(bool& Freed) : Freed(Freed) {}
    ~TTrackedProfile() override { Freed = true; }
    bool& Freed;
};

std::unique_ptr<TProfile> NamedProfile(const std::string& Name) {
    auto p = std::make_unique<TProfile>();
    p->SetName(Name);
    return p;
}

}  // namespace

TEST(JobList, AddProbesDurationAndOwnsProfiles) {
    TToBeConvertedFileList list("");
    const std::string mp4 = fixtures::Path(fixtures::H264AacMp4.Name).string();
    TToBeConvertedFile* a = list.Add(mp4, NamedProfile("A"));
    TToBeConvertedFile* b = list.Add(mp4, NamedProfile("B"));  // the same file twice: two jobs
    TToBeConvertedFile* bad = list.Add(fixtures::Path(fixtures::NotMediaMp4).string(), NamedProfile("C"));
    TToBeConvertedFile* missing = list.Add("/no/such/file.avi", NamedProfile("D"));
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(a->Duration, fixtures::H264AacMp4.DurationUs);
    EXPECT_EQ(b->Duration, fixtures::H264AacMp4.DurationUs);
    EXPECT_NE(a->Profile(), b->Profile());
    EXPECT_EQ(bad->Duration, -1);
    EXPECT_EQ(missing->Duration, -1);
    EXPECT_EQ(list.Probe().StreamCount(), -1);  // closed after each probe

    bool freed = false;
    a->SetProfile(std::make_unique<TTrackedProfile>(freed));
    TProfile* same = a->Profile();
    a->SetProfile(std::unique_ptr<TProfile>(same));  // the same object is kept, not freed
    EXPECT_FALSE(freed);
    list.Remove(a);
    EXPECT_TRUE(freed);
    EXPECT_EQ(list.IndexOf(b), 0);

    a = list.Add(mp4, NamedProfile("E"));
    a->SetFileName(fixtures::Path(fixtures::PcmWav.Name).string());
    EXPECT_EQ(a->Duration, fixtures::PcmWav.DurationUs);
}

TEST(JobList, MoveUpAndDown) {
    TToBeConvertedFileList list("");
    std::vector<TToBeConvertedFile*> jobs;
    for (const char* n : {"1", "2", "3"}) jobs.push_back(list.Add("/none/" + std::string(n), NamedProfile(n)));
    list.MoveUp(jobs[2]);
    EXPECT_EQ(list.Items(1), jobs[2]);
    list.MoveDown(jobs[0]);
    EXPECT_EQ(list.Items(0), jobs[2]);
    EXPECT_EQ(list.Items(1), jobs[0]);
    EXPECT_EQ(list.Items(2), jobs[1]);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(JobList, LibrariesNotLoadedRaiseAndAddNothing) {
    if (FFLoader().IsLoaded(lkAVCodec)) GTEST_SKIP() << "libraries already loaded in this process";
    TAVProbe probe;  // never pointed at the libraries
    bool freed = false;
    EXPECT_THROW(TToBeConvertedFile(&probe, std::make_unique<TTrackedProfile>(freed), "/x.avi"), std::runtime_error);
    EXPECT_TRUE(freed);
}

// A FIFO or a device is refused with the reason, without opening it (that would wait for ever);
// a list that adds without probing leaves the duration unknown.
TEST(JobList, SourcesThatAreNotRegularFilesAreRefused) {
    TToBeConvertedFileList jobs("");
    const std::string fifo = (std::filesystem::temp_directory_path() / ("tessera-joblist-fifo-" + std::to_string(::getpid()))).string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(jobs.Add(fifo, std::make_unique<TProfile>()), nullptr);
    EXPECT_EQ(jobs.LastRefusal(), fifo + " is not a regular file (a FIFO)");
    EXPECT_EQ(jobs.Add("/dev/null", std::make_unique<TProfile>()), nullptr);
    EXPECT_EQ(jobs.LastRefusal(), "/dev/null is not a regular file (a device)");
    EXPECT_EQ(jobs.Count(), 0);
    std::filesystem::remove(fifo);

    const std::string clip = fixtures::Path(fixtures::PcmWav.Name).string();
    ASSERT_NE(jobs.Add(clip, std::make_unique<TProfile>()), nullptr);
    EXPECT_EQ(jobs.LastRefusal(), "");
    EXPECT_GT(jobs.Items(0)->Duration, 0);
    jobs.SetProbeOnAdd(false);
    ASSERT_NE(jobs.Add(clip, std::make_unique<TProfile>()), nullptr);
    EXPECT_EQ(jobs.Items(1)->Duration, -1);
}
