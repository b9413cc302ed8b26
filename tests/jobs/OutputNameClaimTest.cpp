// Output names: the unique-name rules, claims that two conversions cannot share, the temporary file
// and its move to the final name.
#include <gtest/gtest.h>

#include "OutputNameClaim.h"
#include "TempDir.h"

using namespace tessera;
using tessera::testing::ReadBytes;
using tessera::testing::TTempDir;
using tessera::testing::WriteBytes;
namespace fs = std::filesystem;

TEST(OutputNameClaim, ChoosesTheNameAsTheRunNamesOutputs) {
    TTempDir out, src;
    const std::string o = out.Path().string() + "/";
    WriteBytes(src / "clip.mov", "source");
    WriteBytes(src / "clip[1].mov", "source");
    WriteBytes(out / "self.mp4", "source in the output folder");
    WriteBytes(out / "other.mp4", "another job's source in the output folder");

    struct Case {
        const char* What;
        std::vector<std::string> Existing;  // in the output folder
        std::string Source;
        bool Overwrite;
        std::vector<std::string> Avoid;
        std::string Expected;  // in the output folder
    };
    const Case cases[] = {
        {"free", {}, (src / "clip.mov").string(), false, {}, "clip.mp4"},
        {"taken", {"clip.mp4"}, (src / "clip.mov").string(), false, {}, "clip[1].mp4"},
        {"two taken", {"clip.mp4", "clip[1].mp4"}, (src / "clip.mov").string(), false, {}, "clip[2].mp4"},
        {"counter kept when free", {}, (src / "clip[1].mov").string(), false, {}, "clip[1].mp4"},
        {"counter stripped first", {"clip[1].mp4"}, (src / "clip[1].mov").string(), false, {}, "clip.mp4"},
        {"overwrite", {"clip.mp4"}, (src / "clip.mov").string(), true, {}, "clip.mp4"},
        {"never the source itself", {}, (out / "self.mp4").string(), true, {}, "self[1].mp4"},
        {"never an earlier output", {"clip.mp4"}, (src / "clip.mov").string(), true, {o + "clip.mp4"}, "clip[1].mp4"},
        {"never another job's source", {}, "/elsewhere/other.avi", true, {(out / "other.mp4").string()}, "other[1].mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        for (const auto& e : c.Existing) WriteBytes(out / e, "old");
        TOutputNameClaim claim;
        std::string error;
        ASSERT_TRUE(ClaimOutputName(out.Path().string(), c.Source, ".mp4", c.Overwrite, c.Avoid, claim, error)) << error;
        EXPECT_EQ(claim.FinalName().string(), o + c.Expected);
        claim.Release();
        for (const auto& e : c.Existing) fs::remove(out / e);
    }
    EXPECT_EQ(ReadBytes(out / "self.mp4"), "source in the output folder");
    EXPECT_EQ(ReadBytes(out / "other.mp4"), "another job's source in the output folder");

    // The output name is another name of the source: a symbolic or a hard link to it.
    TOutputNameClaim claim;
    std::string error;
    fs::create_symlink(src / "clip.mov", out / "clip.mp4");
    ASSERT_TRUE(ClaimOutputName(o, (src / "clip.mov").string(), ".mp4", true, {}, claim, error));
    EXPECT_EQ(claim.FinalName().string(), o + "clip[1].mp4");
    WriteBytes(src / "hard.mov", "source");
    fs::create_hard_link(src / "hard.mov", out / "hard.mp4");
    ASSERT_TRUE(ClaimOutputName(o, (src / "hard.mov").string(), ".mp4", true, {}, claim, error));
    EXPECT_EQ(claim.FinalName().string(), o + "hard[1].mp4");
    // Without a trailing separator; the last extension is replaced.
    ASSERT_TRUE(ClaimOutputName(out.Path().string(), "/x/clip.tar.gz", ".mkv", false, {}, claim, error));
    EXPECT_EQ(claim.FinalName().string(), o + "clip.tar.mkv");
}

TEST(OutputNameClaim, AClaimedNameIsTakenUntilItsOwnerEnds) {
    TTempDir out;
    const std::string o = out.Path().string() + "/";
    std::string error;
    TOutputNameClaim first;
    ASSERT_TRUE(ClaimOutputName(o, "/src/clip.avi", ".mp4", false, {}, first, error)) << error;
    // Written under a hidden temporary in the same folder that keeps the extension (the muxer).
    EXPECT_EQ(first.TemporaryName(), out / ".clip.tessera-part.mp4");
    EXPECT_TRUE(fs::exists(first.TemporaryName()));
    EXPECT_FALSE(fs::exists(out / "clip.mp4"));

    // Another conversion (its own claim, as another process would hold it) wants the same name.
    TOutputNameClaim second;
    ASSERT_TRUE(ClaimOutputName(o, "/src/clip.avi", ".mp4", false, {}, second, error));
    EXPECT_EQ(second.FinalName(), out / "clip[1].mp4");
    TOutputNameClaim third;
    EXPECT_FALSE(ClaimOutputName(o, "/src/clip.avi", ".mp4", true, {}, third, error));
    EXPECT_NE(error.find("Another conversion is writing"), std::string::npos) << error;
    EXPECT_FALSE(third.Held());
    EXPECT_TRUE(fs::exists(first.TemporaryName())) << "a refused claim leaves the holder's file alone";

    // The finished output takes its final name; the name stays taken for Rename, not for Overwrite.
    WriteBytes(first.TemporaryName(), "complete");
    ASSERT_TRUE(first.Commit(false, error)) << error;
    EXPECT_EQ(ReadBytes(out / "clip.mp4"), "complete");
    EXPECT_FALSE(fs::exists(out / ".clip.tessera-part.mp4"));
    ASSERT_TRUE(ClaimOutputName(o, "/src/clip.avi", ".mp4", false, {}, third, error));
    EXPECT_EQ(third.FinalName(), out / "clip[2].mp4");
    ASSERT_TRUE(ClaimOutputName(o, "/src/clip.avi", ".mp4", true, {}, third, error));
    EXPECT_EQ(third.FinalName(), out / "clip.mp4");

    // A released claim leaves nothing behind.
    second.Release();
    third.Release();
    EXPECT_FALSE(fs::exists(out / ".clip[1].tessera-part.mp4"));
    EXPECT_EQ(std::distance(fs::directory_iterator(out.Path()), fs::directory_iterator()), 1);
}

TEST(OutputNameClaim, CommitNeverReplacesUnlessAskedTo) {
    TTempDir out;
    std::string error;
    TOutputNameClaim claim;
    ASSERT_EQ(claim.Claim(out / "clip.mp4", error), TOutputNameClaim::TResult::crClaimed);
    WriteBytes(claim.TemporaryName(), "new");
    WriteBytes(out / "clip.mp4", "appeared while we wrote");
    ASSERT_TRUE(claim.Commit(false, error)) << error;
    EXPECT_EQ(claim.FinalName(), out / "clip[1].mp4");
    EXPECT_EQ(ReadBytes(out / "clip.mp4"), "appeared while we wrote");
    EXPECT_EQ(ReadBytes(out / "clip[1].mp4"), "new");

    ASSERT_EQ(claim.Claim(out / "clip.mp4", error), TOutputNameClaim::TResult::crClaimed);
    WriteBytes(claim.TemporaryName(), "replacement");
    ASSERT_TRUE(claim.Commit(true, error)) << error;
    EXPECT_EQ(ReadBytes(out / "clip.mp4"), "replacement");
}

TEST(OutputNameClaim, LeftoversOfADeadConversionAreRemovedOrTakenOver) {
    TTempDir out;
    std::string error;
    TOutputNameClaim live;
    ASSERT_EQ(live.Claim(out / "live.mp4", error), TOutputNameClaim::TResult::crClaimed);
    WriteBytes(out / ".dead.tessera-part.mp4", "half a file");  // nobody holds it
    WriteBytes(out / ".again.tessera-part.mkv", "half a file");
    WriteBytes(out / ".hidden-but-not-ours.mp4", "keep");
    WriteBytes(out / "dead.tessera-part.mp4", "not hidden: not ours");

    TOutputNameClaim takeover;
    ASSERT_EQ(takeover.Claim(out / "again.mkv", error), TOutputNameClaim::TResult::crClaimed);
    EXPECT_EQ(takeover.TemporarySize(), 0) << "the dead conversion's bytes are gone";
    takeover.Release();

    EXPECT_EQ(RemoveStaleOutputTemporaries(out.Path()), 1);
    EXPECT_FALSE(fs::exists(out / ".dead.tessera-part.mp4"));
    EXPECT_TRUE(fs::exists(live.TemporaryName()));
    EXPECT_TRUE(fs::exists(out / ".hidden-but-not-ours.mp4"));
    EXPECT_TRUE(fs::exists(out / "dead.tessera-part.mp4"));
}

TEST(OutputNameClaim, FailuresSayWhy) {
    TTempDir out;
    std::string error;
    TOutputNameClaim claim;
    EXPECT_FALSE(ClaimOutputName((out / "missing").string(), "/src/a.avi", ".mp4", false, {}, claim, error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(ClaimOutputName(out.Path().string(), "/src/" + std::string(300, 'n') + ".avi", ".mp4", false, {},
                                 claim, error));
    EXPECT_EQ(error, "File name too long");
    // A name that just fits takes a shorter temporary, still derived from the name alone.
    const fs::path longName = out / (std::string(250, 'n') + ".mp4");
    EXPECT_EQ(claim.Claim(longName, error), TOutputNameClaim::TResult::crClaimed) << error;
    EXPECT_EQ(claim.TemporaryName(), TOutputNameClaim::TemporaryNameFor(longName));
    EXPECT_TRUE(TOutputNameClaim::IsTemporaryName(claim.TemporaryName().filename().string()));
    EXPECT_LT(claim.TemporaryName().filename().string().size(), 64u);
}

// Claims cost no descriptor while they wait: one owner file per folder, whatever their number, and
// it goes with the last claim.
TEST(OutputNameClaim, WaitingClaimsHoldNoDescriptors) {
    auto openFiles = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    TTempDir out;
    const auto before = openFiles();
    std::vector<std::unique_ptr<TOutputNameClaim>> claims;
    TAvoidSet avoid;
    std::string error;
    for (int i = 0; i < 300; ++i) {
        claims.push_back(std::make_unique<TOutputNameClaim>());
        // One source name for all: each claim goes on in the unique-name sequence.
        ASSERT_TRUE(ClaimOutputName(out.Path().string(), "/src/clip.wav", ".mp3", false, avoid, *claims.back(), error))
            << error;
        avoid.Add(claims.back()->FinalName().string());
    }
    EXPECT_LE(openFiles(), before + 1);
    EXPECT_EQ(claims[299]->FinalName(), out / "clip[299].mp3");
    claims.clear();
    EXPECT_EQ(openFiles(), before);
    EXPECT_TRUE(fs::is_empty(out.Path()));
}
