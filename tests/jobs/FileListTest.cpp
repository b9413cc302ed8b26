// File lists and shards: N processes with the same list convert every file exactly once.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "FileList.h"

using namespace tessera;

TEST(FileList, ShardsCoverTheListExactlyOnceAndStably) {
    for (int n : {1, 3, 7}) {
        for (int count : {0, 1, 10, 23}) {
            SCOPED_TRACE("N=" + std::to_string(n) + " files=" + std::to_string(count));
            std::vector<std::string> files;
            for (int i = 0; i < count; ++i) files.push_back("/in/f" + std::to_string(i) + ".mp4");
            std::map<std::string, int> seen;
            std::vector<std::string> inShardOrder;
            for (int k = 1; k <= n; ++k) {
                const std::vector<std::string> mine = SelectShard(files, {k, n});
                EXPECT_EQ(SelectShard(files, {k, n}), mine);  // the same every time
                // Shards differ in size by at most one file.
                EXPECT_LE(mine.size(), size_t((count + n - 1) / n));
                EXPECT_GE(mine.size(), size_t(count / n));
                for (const auto& f : mine) ++seen[f];
                // Within a shard the list's order is kept.
                for (size_t i = 1; i < mine.size(); ++i)
                    EXPECT_LT(std::stoi(mine[i - 1].substr(5)), std::stoi(mine[i].substr(5)));
            }
            EXPECT_EQ(seen.size(), files.size());
            for (const auto& [f, times] : seen) EXPECT_EQ(times, 1) << f;
        }
    }
}

TEST(FileList, ShardTextAndListLines) {
    const std::pair<const char*, bool> shards[] = {
        {"1/1", true}, {"3/7", true}, {"7/7", true}, {"0/3", false}, {"4/3", false}, {"1/0", false},
        {"-1/3", false}, {"1/", false}, {"/3", false}, {"13", false}, {"1/3x", false}, {" 1/3", false},
        {"1/99999999999", false}, {"", false}};
    for (const auto& [text, ok] : shards) EXPECT_EQ(ParseShard(text).has_value(), ok) << text;
    EXPECT_EQ(ParseShard("3/7")->K, 3);
    EXPECT_EQ(ParseShard("3/7")->N, 7);

    std::istringstream list("a.mp4\r\n\n   \n/b c/d e.mkv \n\t\nlast.avi");
    EXPECT_EQ(ReadFileList(list), (std::vector<std::string>{"a.mp4", "/b c/d e.mkv ", "last.avi"}));

    // NUL-separated (find -print0): a newline, blanks and a carriage return belong to the name.
    struct Case {
        std::string Text;
        bool Null;
        std::vector<std::string> Files;
        const char* Problem;  // "" none
    };
    const Case cases[] = {
        {std::string("a\nb.mp4\0 c \r\0\0last", 18), true, {"a\nb.mp4", " c \r", "last"}, ""},
        {std::string("one\ntwo\n", 8), true, {}, "no NUL character but several lines"},
        {std::string("only\n", 5), true, {"only\n"}, ""},
        {std::string("a.mp4\0b.mp4\0", 12), false, {}, "holds NUL characters"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.Text);
        std::string problem;
        EXPECT_EQ(ReadFileList(in, c.Null, &problem), c.Files) << c.Text;
        if (*c.Problem) {
            EXPECT_NE(problem.find(c.Problem), std::string::npos) << problem;
        } else {
            EXPECT_EQ(problem, "");
        }
    }
}
