#include <gtest/gtest.h>
#include <unistd.h>

#include "BindingTestUtils.h"
#include "EntryPoints.h"
#include "FFmpegLoader.h"
#include "UnicodeProtocol.h"

using namespace tessera;
using tessera::test::TTempDir;

TEST(FileNames, ToAndFromLibraryNames) {
    ASSERT_TRUE(FFLoader().Load(ProbeLibraries)) << FFLoader().GetLastErrMsg();
    const struct {
        const char* Name;
        const char* LibraryName;
        const char* Back;  // FromLibraryFileName(LibraryName)
    } rows[] = {
        {"/home/u/Vidéos/ünï cødé.wav", "/home/u/Vidéos/ünï cødé.wav", "/home/u/Vidéos/ünï cødé.wav"},
        {"/media/a:b/c:d.wav", "/media/a:b/c:d.wav", "/media/a:b/c:d.wav"},
        {"a:b.wav", "file:a:b.wav", "a:b.wav"},
        {"ü:ö.wav", "file:ü:ö.wav", "ü:ö.wav"},
        {"my song: live.wav", "file:my song: live.wav", "my song: live.wav"},
        {"sub dir/c:d.wav", "sub dir/c:d.wav", "sub dir/c:d.wav"},
        {"file:x.wav", "file:file:x.wav", "file:x.wav"},
        {"http://example.com/a.mp4", "http://example.com/a.mp4", "http://example.com/a.mp4"},
        {"pipe:0", "pipe:0", "pipe:0"},
        {"udp://127.0.0.1:1234", "udp://127.0.0.1:1234", "udp://127.0.0.1:1234"},
        {"unicode:utf8:/tmp/ä b.wav", "/tmp/ä b.wav", "/tmp/ä b.wav"},
        {"unicode:utf8:c:d.wav", "file:c:d.wav", "c:d.wav"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ToLibraryFileName(row.Name), row.LibraryName) << row.Name;
        EXPECT_EQ(FromLibraryFileName(row.LibraryName), row.Back) << row.Name;
    }
    // Names written in the old wrapped form still read back.
    EXPECT_EQ(FromLibraryFileName("unicode:utf8:/tmp/ä b.wav"), "/tmp/ä b.wav");
}

TEST(FileNames, UnicodeURLs) {
    const struct {
        const char* Text;
        bool IsURL;
        const char* Decoded;
    } rows[] = {
        {"unicode:utf8:a", true, "a"},          {"unicode:utf8:", false, ""},
        {"Unicode:utf8:abc", false, "abc"},     {"unicode:utf8:/x/ü:y.wav", true, "/x/ü:y.wav"},
        {"/plain/name.wav", false, "/plain/name.wav"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(IsUnicodeURL(row.Text), row.IsURL) << row.Text;
        EXPECT_EQ(FromUnicodeURL(row.Text), row.Decoded) << row.Text;
    }
}

// Names with non-ASCII characters, blanks and colons open through the library and come back from the
// format context as they were given.
TEST(FileNames, AwkwardNamesOpenAndRoundTrip) {
    ASSERT_TRUE(FFLoader().Load(ProbeLibraries)) << FFLoader().GetLastErrMsg();
    TTempDir dir;
    std::filesystem::create_directory(dir.Path() / "sub dir");
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    const char* names[] = {
        "ünï cødé.wav", "a:b.wav", "ü:ö 2.wav", "sub dir/c:d é.wav", "file:x.wav", "日本語 テスト.wav",
    };
    std::vector<std::string> all;
    for (const char* name : names) {
        all.push_back(name);
        all.push_back(dir / name);
    }
    for (const auto& name : all) {
        tessera::test::WriteWav(name);
        AVFormatContext* ic = nullptr;
        const std::string libraryName = ToLibraryFileName(name);
        const int result = ff::avformat_open_input(&ic, libraryName.c_str(), nullptr, nullptr);
        ASSERT_EQ(result, 0) << name;
        EXPECT_STREQ(ic->iformat->name, "wav") << name;
        EXPECT_EQ(FromLibraryFileName(ic->url), name);
        ff::avformat_close_input(&ic);
    }
    // Without the wrapping the library would have taken "a:b.wav" for a URL of protocol "a".
    AVFormatContext* ic = nullptr;
    EXPECT_EQ(ff::avformat_open_input(&ic, "a:b.wav", nullptr, nullptr), AVERROR_PROTOCOL_NOT_FOUND);
}
