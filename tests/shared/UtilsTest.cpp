#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "TempFolder.h"
#include "ztAppUsedInfo.h"
#include "ztUtils.h"
#include "ztVersionInfo.h"

using namespace tessera;
using tessera::fixtures::TTempFolder;
namespace fs = std::filesystem;

namespace {
void Spit(const fs::path& P, const std::string& S) { std::ofstream(P, std::ios::binary) << S; }
}  // namespace

TEST(Utils, FormatVersion) {
  struct Case {
    int Major, Minor, Release, Build;
    const char* Text;
  } Cases[] = {
      {2, 5, 0, 120, "2.05 (Build 120)"}, {2, 0, 3, 7, "2.0.03 (Build 7)"},      {1, 0, 0, 0, "1.0 (Build 0)"},
      {3, 10, 12, 2010, "3.10.12 (Build 2010)"}, {1, 123, 0, 1, "1.123 (Build 1)"},
  };
  for (const Case& C : Cases) EXPECT_EQ(TztUtils::FormatVersion(C.Major, C.Minor, C.Release, C.Build), C.Text);
}

TEST(Utils, SplitAndLastPos) {
  using V = std::vector<std::string>;
  struct Case {
    const char *Text, *Sep;
    int Limit;
    V Pieces;
  } Cases[] = {
      {"", ",", 0, {}},
      {"abc", ",", 0, {"abc"}},
      {"a,,b", ",", 0, {"a", "", "b"}},
      {"a,", ",", 0, {"a", ""}},
      {",a", ",", 0, {"", "a"}},
      {"a{CrLf}b{CrLf}c", "{CrLf}", 0, {"a", "b", "c"}},
      {"a,b,c,d", ",", 2, {"a", "b,c,d"}},
      {"a,b,c", ",", 1, {"a,b,c"}},
  };
  for (const Case& C : Cases) EXPECT_EQ(TStrUtils::Split(C.Text, C.Sep, C.Limit), C.Pieces) << C.Text;

  EXPECT_EQ(TStrUtils::LastPos("/", "http://a/b/c"), 11);
  EXPECT_EQ(TStrUtils::LastPos("ab", "abab"), 3);
  EXPECT_EQ(TStrUtils::LastPos("x", "abc"), 0);
  EXPECT_EQ(TStrUtils::LastPos("", "abc"), 0);
}

TEST(Utils, SameTextAndArrays) {
  EXPECT_TRUE(TStrUtils::SameText("English.LNG", "english.lng"));
  EXPECT_TRUE(TStrUtils::SameText("ÄÖÜ Éß", "äöü éß"));
  EXPECT_TRUE(TStrUtils::SameText("РУССКИЙ", "русский"));
  EXPECT_TRUE(TStrUtils::SameText("ŁÓDŹ ŸÿĀ", "łódź ÿÿā"));
  EXPECT_FALSE(TStrUtils::SameText("Ÿ", "ź"));
  // Letters beyond Latin-1, Greek and Cyrillic: Vietnamese, Armenian, Georgian, final sigma.
  EXPECT_TRUE(TStrUtils::SameText("ỆỞ ԱԲ ႠႡ ΟΔΟΣ", "ệở աբ ⴀⴁ οδος"));
  EXPECT_TRUE(TStrUtils::SameText("Été", "éTÉ"));
  EXPECT_FALSE(TStrUtils::SameText("Été", "Ete"));
  EXPECT_FALSE(TStrUtils::SameText("abc", "abd"));
  EXPECT_FALSE(TStrUtils::SameText("abc", "ab"));
  EXPECT_TRUE(TStrUtils::SameText("\xFF\xFE", "\xFF\xFE"));  // not UTF-8: bytes compare
  EXPECT_TRUE(TztUtils::TextInArray("MP4", {"avi", "mp4"}, true));
  EXPECT_FALSE(TztUtils::TextInArray("MP4", {"avi", "mp4"}, false));
  EXPECT_TRUE(TztUtils::IntInArray(3, {1, 3}));
  EXPECT_FALSE(TztUtils::IntInArray(2, {}));
}

TEST(Utils, UniqueFileName) {
  TTempFolder Dir;
  const std::string D = Dir.Path().string() + "/";
  struct Case {
    std::vector<const char*> Existing;
    const char* Asked;
    const char* Expected;
  } Cases[] = {
      {{}, "clip.avi", "clip.avi"},
      {{"clip.avi"}, "clip.avi", "clip[1].avi"},
      {{"clip.avi", "clip[1].avi"}, "clip.avi", "clip[2].avi"},
      {{"clip.avi", "clip[1].avi"}, "clip[1].avi", "clip[2].avi"},
      {{}, "clip[4].avi", "clip.avi"},
      {{"a[b].avi"}, "a[b].avi", "a[b][1].avi"},
      {{"a[b][2].avi"}, "a[b][2].avi", "a[b][2][1].avi"},
      {{"noext"}, "noext", "noext[1]"},
      {{"x.tar.gz"}, "x.tar.gz", "x.tar[1].gz"},
      {{"[5].avi"}, "[5].avi", "[5][1].avi"},  // a '[' starting the name is no counter
      {{"dir.avi/"}, "dir.avi", "dir[1].avi"},  // a folder blocks the name as well
  };
  for (const Case& C : Cases) {
    fs::remove_all(Dir.Path());
    fs::create_directories(Dir.Path());
    for (const char* E : C.Existing) {
      std::string Name = E;
      if (Name.back() == '/') fs::create_directories(D + Name);
      else Spit(D + Name, "");
    }
    EXPECT_EQ(TFileUtils::UniqueFileName(D + C.Asked), D + C.Expected) << C.Asked;
  }
  // A '[' in a folder name is found first, so the file's counter is never stripped.
  fs::create_directories(Dir / "out[1]");
  Spit(Dir / "out[1]" / "clip[3].avi", "");
  EXPECT_EQ(TFileUtils::UniqueFileName(D + "out[1]/clip[3].avi"), D + "out[1]/clip[3][1].avi");
}

TEST(Utils, FileHelpers) {
  TTempFolder Dir;
  Spit(Dir / "a.lng", "12345");
  Spit(Dir / "B.LNG", "");
  Spit(Dir / ".hidden.lng", "");
  Spit(Dir / "c.txt", "");
  Spit(Dir / "ro.lng", "");
  chmod((Dir / "ro.lng").c_str(), 0444);
  fs::create_directories(Dir / "folder.lng");
  fs::create_symlink(Dir / "nowhere", Dir / "dangling.lng");

  auto Sorted = [](std::vector<std::string> V) {
    std::sort(V.begin(), V.end());
    return V;
  };
  const std::string D = Dir.Path().string();
  const int Mask = faReadOnly | faHidden | faSysFile | faArchive;
  EXPECT_EQ(Sorted(TFileUtils::FindFiles(D, "*.lng", Mask)),
            Sorted({D + "/a.lng", D + "/B.LNG", D + "/.hidden.lng", D + "/ro.lng"}));
  EXPECT_EQ(Sorted(TFileUtils::FindFiles(D + "/", "*.lng", faArchive)), Sorted({D + "/a.lng", D + "/B.LNG", D + "/ro.lng"}));
  EXPECT_EQ(Sorted(TFileUtils::FindFiles(D, "*.lng", faAnyFile)),
            Sorted({D + "/a.lng", D + "/B.LNG", D + "/.hidden.lng", D + "/ro.lng", D + "/folder.lng"}));
  EXPECT_TRUE(TFileUtils::FindFiles(D + "/missing", "*", faAnyFile).empty());

  struct NameCase {
    const char *Path, *Name;
  } Names[] = {{"/a/b/clip.avi", "clip"}, {"clip.tar.gz", "clip.tar"}, {"/a.b/clip", "clip"}, {"/a/", ""}, {"x", "x"}};
  for (const NameCase& C : Names) EXPECT_EQ(TFileUtils::NameWithoutExt(C.Path), C.Name) << C.Path;

  EXPECT_EQ(TFileUtils::GetFileSize(Dir / "a.lng"), 5);
  EXPECT_EQ(TFileUtils::GetFileSize(Dir / "B.LNG"), 0);
  EXPECT_EQ(TFileUtils::GetFileSize(Dir / "missing"), -1);
  EXPECT_EQ(TFileUtils::GetFileSize(Dir / "folder.lng"), -1);
}

TEST(Utils, ReadUTF8File) {
  TTempFolder Dir;
  struct Case {
    std::string Bytes, Text;
  } Cases[] = {
      {"\xEF\xBB\xBF[General]\nName=Français", "[General]\nName=Français"},
      {"[General]\nName=x", ""},  // no byte-order mark
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB", ""},
      {"\xEF\xBB\xBF" "a\xFF" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},  // broken sequences
      {"\xEF\xBB\xBF" "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},    // surrogate half
  };
  for (const Case& C : Cases) {
    Spit(Dir / "f", C.Bytes);
    EXPECT_EQ(TFileUtils::ReadUTF8File(Dir / "f"), C.Text);
  }
  EXPECT_EQ(TFileUtils::ReadUTF8File(Dir / "missing"), "");
  EXPECT_EQ(TFileUtils::ReadUTF8File(Dir.Path()), "");
}

TEST(Utils, OpenFileWithRetry) {
  TTempFolder Dir;
  Spit(Dir / "there.xml", "<x/>");
  TFileHandle F = TFileUtils::OpenFileWithRetry(Dir / "there.xml", TFileOpenMode::fomRead, 10);
  char Buf[8] = {};
  EXPECT_EQ(std::fread(Buf, 1, sizeof Buf, F.get()), 4u);

  // A file that appears while we wait is opened.
  std::thread Writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    Spit(Dir / "late.xml", "late");
  });
  EXPECT_NE(TFileUtils::OpenFileWithRetry(Dir / "late.xml", TFileOpenMode::fomRead, 50), nullptr);
  Writer.join();

  auto Start = std::chrono::steady_clock::now();
  try {
    TFileUtils::OpenFileWithRetry(Dir / "never.xml", TFileOpenMode::fomRead, 20);
    ADD_FAILURE() << "no exception";
  } catch (const EFileOpenError& E) {
    EXPECT_NE(std::string(E.what()).find("never.xml"), std::string::npos);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(80));  // four waits

  // Not a transient error: raised at once.
  Start = std::chrono::steady_clock::now();
  EXPECT_THROW(TFileUtils::OpenFileWithRetry(Dir.Path(), TFileOpenMode::fomReadWrite, 1000), EFileOpenError);
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(900));

  TFileHandle Created = TFileUtils::OpenFileWithRetry(Dir / "new.xml", TFileOpenMode::fomCreate);
  EXPECT_EQ(std::fputs("abc", Created.get()), 1);
  Created.reset();
  EXPECT_EQ(TFileUtils::GetFileSize(Dir / "new.xml"), 3);
}

TEST(Utils, DayNumbers) {
  struct Case {
    int Y, M, D, N;
  } Cases[] = {{1899, 12, 30, 0}, {1900, 1, 1, 2}, {2009, 6, 15, 39979}, {2000, 2, 29, 36585}, {1899, 12, 29, -1}};
  for (const Case& C : Cases) {
    EXPECT_EQ(DayNumberFromDate(C.Y, C.M, C.D), C.N);
    int Y, M, D;
    DateFromDayNumber(C.N, Y, M, D);
    EXPECT_EQ(std::tie(Y, M, D), std::tie(C.Y, C.M, C.D));
  }
  EXPECT_TRUE(TDBUtils::IsNullDate(3000000.0));
  EXPECT_FALSE(TDBUtils::IsNullDate(3000000.5));
  EXPECT_FALSE(TDBUtils::IsNullDate(0));
  EXPECT_GT(TodayDayNumber(), DayNumberFromDate(2024, 1, 1));
}

TEST(Utils, SuspendEventNestsAndRestores) {
  std::vector<int> Calls;
  std::function<void(int)> OnClick = [&](int V) { Calls.push_back(V); };
  std::function<void()> OnChange = [&] { Calls.push_back(-1); };
  TUIUtils::SuspendEvent(OnClick);
  EXPECT_FALSE(OnClick);
  {
    TEventSuspension<void()> Guard(OnChange);
    EXPECT_FALSE(OnChange);
  }
  ASSERT_TRUE(OnChange);
  OnChange();
  TUIUtils::ResumeEvent(OnClick);
  ASSERT_TRUE(OnClick);
  OnClick(7);
  EXPECT_EQ(Calls, (std::vector<int>{-1, 7}));

  // The guard restores the handler when the work in between fails.
  try {
    TEventSuspension<void(int)> Guard(OnClick);
    throw std::runtime_error("items failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(OnClick);

  // Out of order is a programming error.
  TUIUtils::SuspendEvent(OnClick);
  TUIUtils::SuspendEvent(OnChange);
  EXPECT_THROW(TUIUtils::ResumeEvent(OnClick), EztAssertionFailed);
  TUIUtils::ResumeEvent(OnChange);
  TUIUtils::ResumeEvent(OnClick);
  EXPECT_THROW(TUIUtils::ResumeEvent(OnClick), EztAssertionFailed);
}

TEST(Utils, PortableEditionAndVersionInfo) {
  TTempFolder Dir;
  Spit(Dir / "TesseraVideoConverter", "");
  TztUtils::SetExeFileNameForTesting(Dir / "TesseraVideoConverter");
  EXPECT_EQ(TztUtils::GetExeFolder(), Dir.Path());
  EXPECT_FALSE(TztUtils::IsPortableEdition());
  Spit(Dir / "PortableEdition.ini", "");
  EXPECT_TRUE(TztUtils::IsPortableEdition());

  TztVersionInfo Own("");
  EXPECT_TRUE(Own.HasVersionInfo());
  EXPECT_EQ(Own.FileName(), Dir / "TesseraVideoConverter");
  EXPECT_EQ(Own.ProductName(), "Tessera Video Converter");
  EXPECT_EQ(Own.GetText("productname"), "Tessera Video Converter");
  EXPECT_FALSE(Own.CompanyName().empty());
  EXPECT_EQ(Own.GetText("LegalTrademarks"), "");
  EXPECT_EQ(Own.FileVersion().Major, 1);
  EXPECT_EQ(Own.FormatVersion(), TztUtils::FormatVersion(1, 0, 0, Own.FileVersion().Build));
  EXPECT_EQ(TztVersionInfo::GetProductName(Dir / "missing"), "Tessera Video Converter");  // missing: the executable
  EXPECT_EQ(TztVersionInfo::GetBuildNumber(), Own.FileVersion().Build);

  TztVersionInfo Other(Dir / "PortableEdition.ini");
  EXPECT_FALSE(Other.HasVersionInfo());
  EXPECT_EQ(Other.ProductName(), "");
  EXPECT_EQ(Other.FileVersion().Build, 0);
  TztUtils::SetExeFileNameForTesting({});
  EXPECT_NE(TztUtils::GetExeFolder(), Dir.Path());
}

TEST(AppUsedInfo, RecordUseCountsUpToTheCap) {
  TTempFolder Dir;
  const fs::path Ini = Dir / "News.ini";
  TztAppUsedInfo Info(Ini);
  EXPECT_EQ(Info.AppBuildVer(), -1);
  EXPECT_TRUE(TDBUtils::IsNullDate(Info.FirstUsedDate()));
  EXPECT_FALSE(Info.IsUsedEnough(1, 3, 40000));

  const int Day = 40000;
  for (int Expected : {1, 2, 3, 3}) {
    Info.RecordUse(3, 17, Day);
    EXPECT_EQ(Info.UsedTimes(), Expected);
  }
  EXPECT_EQ(Info.AppBuildVer(), 17);
  EXPECT_EQ(Info.FirstUsedDate(), Day);
  EXPECT_FALSE(Info.IsUsedEnough(1, 3, Day));  // not yet a day old
  EXPECT_TRUE(Info.IsUsedEnough(1, 3, Day + 1));
  EXPECT_FALSE(Info.IsUsedEnough(1, 4, Day + 1));

  Info.RecordUse(3, 18, Day + 5);  // a new build starts again
  EXPECT_EQ(Info.UsedTimes(), 1);
  EXPECT_EQ(Info.FirstUsedDate(), Day + 5);

  // Damaged values are mended on the next start of the same build.
  TIniFile(Ini).WriteString("General", "FirstUsedDate", "3000000");
  TIniFile(Ini).WriteString("General", "UsedTimes", "-4");
  Info.RecordUse(3, 18, Day + 6);
  EXPECT_EQ(Info.FirstUsedDate(), Day + 6);
  EXPECT_EQ(Info.UsedTimes(), 2);

  // The class-level form uses the executable's build and today.
  TztAppUsedInfo::RecordUse(Ini, 3);
  EXPECT_EQ(Info.AppBuildVer(), TztVersionInfo::GetBuildNumber());
  EXPECT_EQ(Info.FirstUsedDate(), TodayDayNumber());
  EXPECT_FALSE(TztAppUsedInfo::IsUsedEnough(Ini, 1, 1));
  EXPECT_TRUE(TztAppUsedInfo::IsUsedEnough(Ini, 0, 1));
}

TEST(Utils, UserFolders) {
  TTempFolder Dir;
  const std::string Home = (Dir / "home").string();
  fs::create_directories(Home);
  setenv("HOME", Home.c_str(), 1);
  const std::string Elsewhere = (Dir / "docs").string();
  const std::string ElsewhereDirs = "XDG_DOCUMENTS_DIR=\"" + Elsewhere + "\"\n";
  struct Case {
    const char* ConfigHome;  // nullptr: unset
    const char* UserDirs;    // content of user-dirs.dirs, nullptr: no file
    std::string AppData, Documents;
  } Cases[] = {
      {nullptr, nullptr, Home + "/.config", Home + "/Documents"},
      {"relative/cfg", nullptr, Home + "/.config", Home + "/Documents"},
      {nullptr, "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", Home + "/.config", Home + "/Dokumente"},
      {nullptr, "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", Home + "/.config", Home + "/Documents"},  // home means unset
      {nullptr, ElsewhereDirs.c_str(), Home + "/.config", Elsewhere},
  };
  for (const Case& C : Cases) {
    fs::remove_all(Home);
    fs::create_directories(Home + "/.config");
    if (C.ConfigHome) setenv("XDG_CONFIG_HOME", C.ConfigHome, 1);
    else unsetenv("XDG_CONFIG_HOME");
    if (C.UserDirs) Spit(Home + "/.config/user-dirs.dirs", C.UserDirs);
    EXPECT_EQ(TFileUtils::GetAppDataFolder(), C.AppData);
    EXPECT_EQ(TFileUtils::GetDocumentsFolder(), C.Documents) << (C.UserDirs ? C.UserDirs : "");
    EXPECT_TRUE(fs::is_directory(C.Documents));  // created
  }
  const std::string Config = (Dir / "cfg" / "deep").string();
  setenv("XDG_CONFIG_HOME", Config.c_str(), 1);
  EXPECT_EQ(TFileUtils::GetAppDataFolder(), Config);
  EXPECT_TRUE(fs::is_directory(Config));
}
