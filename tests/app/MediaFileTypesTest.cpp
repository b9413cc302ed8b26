// The source file types: the open dialog's filter list and how dropped paths become source files.
#include <gtest/gtest.h>

#include <fstream>

#include "MediaFileTypes.h"
#include "TempFolder.h"

using namespace tessera;
namespace fs = std::filesystem;

TEST(MediaFileTypes, FilterListsTheGroupsInOrderWithTheCombinedGroupFirst) {
  const auto& Filters = TMediaFileTypes::Filters();
  ASSERT_EQ(Filters.size(), 5u);
  EXPECT_EQ(Filters[0].Name, "Video/Audio/Picture Files");
  EXPECT_EQ(Filters[1].Name, "Video Files");
  EXPECT_EQ(Filters[4].Patterns, std::vector<std::string>{"*.*"});
  EXPECT_EQ(Filters[0].Patterns.size(), Filters[1].Patterns.size() + Filters[2].Patterns.size() + Filters[3].Patterns.size());
  EXPECT_EQ(Filters[1].Patterns.front(), "*.AVI");
  EXPECT_EQ(Filters[1].Patterns.back(), "*.NSV");
  EXPECT_EQ(Filters[2].Patterns.back(), "*.DTS");
  const std::string Text = TMediaFileTypes::FilterText();
  EXPECT_EQ(Text.rfind("Video/Audio/Picture Files|*.AVI;*.AVM;", 0), 0u);
  EXPECT_NE(Text.find("|Picture Files|*.BMP;*.GIF;*.JPEG;*.JPG;*.PNG;|All Files|*.*;"), std::string::npos);
}

TEST(MediaFileTypes, MediaFilesAreKnownByExtensionWithoutRegardToCase) {
  struct {
    const char* Name;
    bool Media;
  } Rows[] = {{"a.mp4", true}, {"B.MKV", true}, {"c.Flac", true}, {"d.png", true},
              {"notes.txt", false}, {"noext", false}, {".mp4", false}, {"x.mp4.part", false}};
  for (const auto& Row : Rows) EXPECT_EQ(TMediaFileTypes::IsMediaFile(Row.Name), Row.Media) << Row.Name;
}

TEST(MediaFileTypes, FoldersExpandRecursivelyInNameOrderAndFilesStayAsGiven) {
  fixtures::TTempFolder Temp;
  for (const char* Name : {"b.mp4", "A.MKV", "notes.txt", "sub/c.avi", "sub/deeper/d.mp3", "Z/e.wav", "sub/skip.doc"}) {
    fs::create_directories((Temp / Name).parent_path());
    std::ofstream(Temp / Name) << "x";
  }
  std::ofstream(Temp / "given.txt") << "x";
  const auto Files = TMediaFileTypes::ExpandPaths({Temp.Path(), Temp / "given.txt", Temp / "missing.mp4"});
  std::vector<std::string> Names;
  for (const auto& File : Files) Names.push_back(fs::relative(File, Temp.Path()).string());
  EXPECT_EQ(Names, (std::vector<std::string>{"A.MKV", "b.mp4", "sub/c.avi", "sub/deeper/d.mp3", "Z/e.wav", "given.txt"}));
}
