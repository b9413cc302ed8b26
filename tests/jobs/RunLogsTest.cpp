// Per-job logs (names, lines, the folder's bounds, reading a tail) and the end-of-run summary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "JobLog.h"
#include "RunOutcome.h"
#include "TempDir.h"

using namespace tessera;
using tessera::testing::ReadBytes;
using tessera::testing::TTempDir;
namespace fs = std::filesystem;

TEST(RunLogs, OneFilePerJobWithHeaderAndTimedLines) {
    TTempDir dir;
    TRunLogs logs(dir / "logs" / "deep");  // made when missing
    ASSERT_TRUE(logs.Enabled());
    const fs::path a = logs.Open(0, "/media/clip one.mov", "Source: /media/clip one.mov\n");
    const fs::path b = logs.Open(1, "/media/clip one.mov", "Source: again");  // the same source twice
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.parent_path(), dir / "logs" / "deep");
    EXPECT_TRUE(a.filename().string().ends_with("-clip one.mov.log")) << a;
    logs.Line(0, "[error] [h263 @ 0x1] bad size\n");
    logs.Line(7, "no such job: dropped");
    const std::string text = ReadBytes(a);
    EXPECT_TRUE(text.starts_with("Source: /media/clip one.mov\n")) << text;
    EXPECT_NE(text.find(":"), std::string::npos);
    EXPECT_TRUE(text.ends_with(" [error] [h263 @ 0x1] bad size\n")) << text;
    EXPECT_EQ(ReadBytes(b), "Source: again\n");
    EXPECT_EQ(logs.File(1), b);
    EXPECT_TRUE(logs.File(7).empty());

    // A name with a separator or control characters stays one file inside the folder.
    const fs::path odd = logs.Open(2, "/x/a\nb", "");
    EXPECT_EQ(odd.parent_path(), dir / "logs" / "deep");
    EXPECT_EQ(odd.filename().string().find('\n'), std::string::npos);

    // No folder: no logs and no failure.
    TRunLogs none("");
    EXPECT_FALSE(none.Enabled());
    EXPECT_TRUE(none.Open(0, "/a.mov", "x").empty());
    none.Line(0, "dropped");
}

// An earlier run left five logs of 100 bytes; the next run prunes them to the bounds, oldest first,
// and never its own logs.
TEST(RunLogs, TheOldestGoPastTheBoundsAndStayGone) {
    TTempDir dir;
    struct Case {
        size_t MaxFiles;
        uintmax_t MaxBytes;
        size_t Left;  // of the earlier run's
    } cases[] = {
        {4, 1 << 20, 3},   // by count: 3 earlier and 1 own
        {100, 350, 2},     // by size: 2 earlier and 1 own of 100 bytes each
        {100, 1 << 20, 5},
        {0, 0, 0},         // the own log stays even past the bound
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.MaxFiles);
        fs::remove_all(dir / "logs");
        TRunLogs earlier(dir / "logs");
        for (int i = 0; i < 5; ++i) earlier.Open(i, "/m/f" + std::to_string(i) + ".mov", std::string(99, 'x'));
        fs::create_directories(dir / "logs" / "keep.d");  // not a log: never removed
        std::ofstream(dir / "logs" / "notes.txt") << std::string(1000, 'n');
        TRunLogs logs(dir / "logs", c.MaxFiles, c.MaxBytes);
        const fs::path own = logs.Open(0, "/m/now.mov", std::string(99, 'y'));
        logs.Prune();
        size_t left = 0;
        for (int i = 0; i < 5; ++i) left += fs::exists(earlier.File(i));
        EXPECT_EQ(left, c.Left);
        for (int i = 0; i < 5; ++i) {  // the newest of them remain
            EXPECT_EQ(fs::exists(earlier.File(i)), i >= int(5 - c.Left)) << i;
        }
        EXPECT_TRUE(fs::exists(own));
        EXPECT_TRUE(fs::exists(dir / "logs" / "notes.txt"));
        // A line for a removed log is dropped, not written to a new file.
        if (c.Left < 5) {
            earlier.Line(0, "late");
            EXPECT_FALSE(fs::exists(earlier.File(0)));
        }
    }
}

TEST(RunLogs, ReadTailKeepsTheEndOfALargeFile) {
    TTempDir dir;
    const fs::path file = dir / "big.log";
    {
        std::ofstream out(file);
        for (int i = 0; i < 1000; ++i) out << "line " << i << "\n";
    }
    std::string error;
    const std::string tail = TRunLogs::ReadTail(file, 100, error);
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(tail.starts_with("[...]\n")) << tail;
    EXPECT_TRUE(tail.ends_with("line 999\n"));
    EXPECT_LE(tail.size(), 106u);
    EXPECT_EQ(TRunLogs::ReadTail(file, 1 << 20, error).size(), fs::file_size(file));
    EXPECT_TRUE(TRunLogs::ReadTail(dir / "missing.log", 100, error).empty());
    EXPECT_FALSE(error.empty());
}

TEST(RunSummary, NamesEveryOutcomeThatHappened) {
    struct Case {
        TRunCounts Counts;
        const char* Text;
    } cases[] = {
        {{3, 0, 0, 0, 0}, "Converted: 3"},
        {{0, 0, 0, 2, 0}, "Converted: 0, skipped: 2"},
        {{3, 1, 0, 1, 0}, "Converted: 3, failed: 1, skipped: 1"},
        {{1, 1, 1, 1, 1}, "Converted: 1, failed: 1, stopped: 1, not started: 1, skipped: 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(RunSummaryText(c.Counts), c.Text);
}
