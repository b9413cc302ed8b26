// The source file types: one extension table behind the open dialog's filter list, the folder walk of
// drops and the command line, and the desktop entry's MIME list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "MediaFileTypes.h"
#include "TempFolder.h"

using namespace tessera;
namespace fs = std::filesystem;

namespace {

void Touch(const fs::path& File) {
  fs::create_directories(File.parent_path());
  std::ofstream(File) << "x";
}

}  // namespace

TEST(MediaFileTypes, FilterListsTheGroupsInOrderWithTheCombinedGroupFirst) {
  const auto& Filters = TMediaFileTypes::Filters();
  ASSERT_EQ(Filters.size(), 5u);
  EXPECT_EQ(Filters[0].Name, "Video/Audio/Picture Files");
  EXPECT_EQ(Filters[1].Name, "Video Files");
  EXPECT_EQ(Filters[4].Patterns, std::vector<std::string>{"*.*"});
  EXPECT_EQ(Filters[0].Patterns.size(), Filters[1].Patterns.size() + Filters[2].Patterns.size() + Filters[3].Patterns.size());
  EXPECT_EQ(Filters[0].Patterns.size(), TMediaFileTypes::Types().size());
  // The long-standing groups keep their order; newer formats follow them.
  const std::vector<std::string> VideoStart(Filters[1].Patterns.begin(), Filters[1].Patterns.begin() + 21);
  EXPECT_EQ(VideoStart.front(), "*.AVI");
  EXPECT_EQ(VideoStart.back(), "*.NSV");
  EXPECT_EQ(Filters[2].Patterns[19], "*.DTS");
  const std::string Text = TMediaFileTypes::FilterText();
  EXPECT_EQ(Text.rfind("Video/Audio/Picture Files|*.AVI;*.AVM;", 0), 0u);
  EXPECT_NE(Text.find("|Picture Files|*.BMP;*.GIF;*.JPEG;*.JPG;*.PNG;"), std::string::npos);
  EXPECT_NE(Text.find("|All Files|*.*;"), std::string::npos);
}

TEST(MediaFileTypes, ExtensionsAreKnownWithoutRegardToCaseWithTheirMimeTypes) {
  struct {
    const char* Name;
    const char* Mime;  // nullptr: not a media file
  } Rows[] = {{"a.mp4", "video/mp4"},     {"B.MKV", "video/x-matroska"}, {"c.Flac", "audio/flac"},
              {"d.png", "image/png"},     {"clip.WebM", "video/webm"},   {"cam.MTS", "video/mp2t"},
              {"x.m2ts", "video/mp2t"},   {"phone.M4v", "video/x-m4v"},  {"voice.opus", "audio/x-opus+ogg"},
              {"t.OgV", "video/ogg"},     {"p.mxf", "application/mxf"},  {"s.3G2", "video/3gpp2"},
              {"tape.dv", "video/dv"},    {"vcd.dat", ""},               {"notes.txt", nullptr},
              {"noext", nullptr},         {".mp4", nullptr},             {"x.mp4.part", nullptr},
              {"dot.", nullptr}};
  for (const auto& Row : Rows) {
    const TMediaType* Type = TMediaFileTypes::Find(Row.Name);
    EXPECT_EQ(TMediaFileTypes::IsMediaFile(Row.Name), Row.Mime != nullptr) << Row.Name;
    if (Row.Mime && Type) {
      EXPECT_EQ(Type->MimeType, Row.Mime) << Row.Name;
    }
  }
}

TEST(MediaFileTypes, TheTableNamesEachExtensionOnceInLowerCaseAndItsMimeTypesOnce) {
  std::set<std::string> Seen;
  for (const TMediaType& Type : TMediaFileTypes::Types()) {
    EXPECT_TRUE(Seen.insert(Type.Extension).second) << Type.Extension;
    for (char C : Type.Extension) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(C))) << Type.Extension;
  }
  const std::vector<std::string> Mime = TMediaFileTypes::MimeTypes();
  EXPECT_EQ(std::set<std::string>(Mime.begin(), Mime.end()).size(), Mime.size());
  EXPECT_EQ(Mime.front(), "video/x-msvideo");
  for (const char* Wanted : {"video/webm", "video/mp2t", "audio/x-opus+ogg", "video/ogg", "image/jpeg"})
    EXPECT_NE(std::find(Mime.begin(), Mime.end(), Wanted), Mime.end()) << Wanted;
  EXPECT_EQ(std::find(Mime.begin(), Mime.end(), ""), Mime.end());
}

TEST(MediaFileTypes, FoldersExpandRecursivelyInNameOrderAndFilesStayAsGiven) {
  fixtures::TTempFolder Temp;
  for (const char* Name : {"b.mp4", "A.MKV", "notes.txt", "sub/c.avi", "sub/deeper/d.mp3", "Z/e.wav", "sub/skip.doc"})
    Touch(Temp / Name);
  Touch(Temp / "given.txt");
  const TExpandedPaths Expanded = TMediaFileTypes::Expand({Temp.Path(), Temp / "given.txt", Temp / "missing.mp4"});
  std::vector<std::string> Names;
  for (const auto& File : Expanded.Files) Names.push_back(fs::relative(File, Temp.Path()).string());
  EXPECT_EQ(Names, (std::vector<std::string>{"A.MKV", "b.mp4", "sub/c.avi", "sub/deeper/d.mp3", "Z/e.wav", "given.txt"}));
  EXPECT_EQ(Expanded.NotMedia, 3);  // in the folder: notes.txt, given.txt, skip.doc
  EXPECT_EQ(Expanded.Missing, 1);
  EXPECT_EQ(Expanded.LeftOut(), 4);
  EXPECT_EQ(TMediaFileTypes::ExpandPaths({Temp.Path()}).size(), 5u);
}

// One file per known extension, in a spelling that mixes case, beside files that are left out.
TEST(MediaFileTypes, AFolderOfEveryExtensionInMixedCaseAddsEveryOneAndCountsTheRest) {
  fixtures::TTempFolder Temp;
  size_t Index = 0;
  for (const TMediaType& Type : TMediaFileTypes::Types()) {
    std::string Ext = Type.Extension;
    for (size_t I = Index++ % 2; I < Ext.size(); I += 2) Ext[I] = char(std::toupper(static_cast<unsigned char>(Ext[I])));
    Touch(Temp / "media" / ("file" + std::to_string(Index) + "." + Ext));
  }
  for (const char* Name : {"readme.txt", "cover.psd", "noext", "sub/list.m3u"}) Touch(Temp / "media" / Name);
  ASSERT_EQ(mkfifo((Temp / "media" / "pipe.mp4").c_str(), 0600), 0);
  fs::create_symlink(Temp / "gone.mkv", Temp / "media" / "dangling.mkv");

  const TExpandedPaths Expanded = TMediaFileTypes::Expand({Temp / "media"});
  EXPECT_EQ(Expanded.Files.size(), TMediaFileTypes::Types().size());
  EXPECT_EQ(Expanded.NotMedia, 4);
  EXPECT_EQ(Expanded.NotRegular, 1);
  EXPECT_EQ(Expanded.Missing, 1);
  EXPECT_EQ(Expanded.LeftOut(), 6);
}

// A link back up the tree is a loop: each folder is walked once, whatever leads to it again.
TEST(MediaFileTypes, LinksBackToAFolderBeingWalkedAddItsFilesOnce) {
  fixtures::TTempFolder Temp;
  Touch(Temp / "media" / "clip.mp4");
  Touch(Temp / "media" / "sub" / "song.mp3");
  fs::create_directory_symlink(".", Temp / "media" / "loop");
  const TExpandedPaths Expanded = TMediaFileTypes::Expand({Temp / "media"});
  std::vector<std::string> Names;
  for (const auto& File : Expanded.Files) Names.push_back(fs::relative(File, Temp / "media").string());
  EXPECT_EQ(Names, (std::vector<std::string>{"clip.mp4", "sub/song.mp3"}));
}
