// Folders, settings, per-language product texts and message texts, run against a temporary
// "installation": a fake executable in <tmp>/bin, XDG folders under <tmp>.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "AppInfo.h"
#include "Local.h"
#include "MOXRSStore.h"
#include "Options.h"
#include "TempFolder.h"
#include "ztIniFiles.h"
#include "ztMultiLang.h"
#include "ztUtils.h"

using namespace tessera;
using tessera::fixtures::TTempFolder;
namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& Path, const std::string& Bytes) {
  fs::create_directories(Path.parent_path());
  std::ofstream(Path, std::ios::binary) << Bytes;
}

class App : public ::testing::Test {
 protected:
  void SetUp() override {
    Bin = Temp / "bin";
    fs::create_directories(Bin);
    TztUtils::SetExeFileNameForTesting(Bin / "tessera");
    setenv("HOME", (Temp / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Temp / "config").c_str(), 1);
    WriteFile(Temp / "config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    DataFolder = Temp / "config" / "Tessera Video Converter";
    Language = Bin / "Language";
    WriteFile(Language / "English" / "Local.ini",
              "[General]\nCompanyName=Tessera Project\nProductName=\n"
              "[URL]\nProductWebsiteURL=https://en.example/\nNewsInfoURL=https://en.example/news.ini\n");
    WriteFile(Language / "German" / "Local.ini",
              "[General]\nProductName=Tessera Videokonverter\n[URL]\nSupportEmail=hilfe@de.example\n");
    WriteFile(Language / "German.lng", "\xEF\xBB\xBF[General]\nLangID=07\n[Strings]\nConvertResult_Wait=Wartet\n"
                                       "QueryDeleteFmt=Soll „%0:s“ gelöscht werden?\n");
  }
  void TearDown() override { TztUtils::SetExeFileNameForTesting({}); }

  TTempFolder Temp;
  fs::path Bin, DataFolder, Language;
};

}  // namespace

TEST_F(App, FoldersFollowTheExecutableAndXdgConfig) {
  EXPECT_EQ(TAppInfo::GetAppFolder(), Bin / "");
  EXPECT_EQ(TAppInfo::GetUserDataFolder(), DataFolder / "");
  EXPECT_TRUE(fs::is_directory(DataFolder));
  EXPECT_EQ(TAppInfo::GetLanguageFolder(), Bin / "Language" / "");
  EXPECT_EQ(TAppInfo::GetLanguageIniFile(), DataFolder / "Language" / "Language.ini");
  EXPECT_EQ(TAppInfo::GetLibAVFolder(), Bin / "LibAV");
  EXPECT_EQ(TAppInfo::GetOptionsFile(), DataFolder / "tessera.ini");
  // The command-line program next to it reads and writes the same settings file.
  TztUtils::SetExeFileNameForTesting(Bin / "tessera-cli");
  EXPECT_EQ(TAppInfo::GetOptionsFile(), DataFolder / "tessera.ini");
  TztUtils::SetExeFileNameForTesting(Bin / "tessera");
  EXPECT_EQ(TAppInfo::GetProfilesFolder(), Bin / "Profiles" / "");
  EXPECT_EQ(TAppInfo::GetUserProfilesFolder(), DataFolder / "UserProfiles" / "");
  EXPECT_TRUE(fs::is_directory(DataFolder / "UserProfiles"));
  // The engine keeps its choice where the program looks for it.
  EXPECT_EQ(TztMultiLang::Instance().GetChoiceFile(), TAppInfo::GetLanguageIniFile());
  EXPECT_EQ(TztMultiLang::Instance().GetLanguageFolder(), TAppInfo::GetLanguageFolder());
}

TEST_F(App, PortableEditionKeepsEverythingNextToTheExecutable) {
  WriteFile(Bin / "PortableEdition.ini", "");
  EXPECT_EQ(TAppInfo::GetUserDataFolder(), Bin / "");
  EXPECT_EQ(TAppInfo::GetOptionsFile(), Bin / "tessera.ini");
  EXPECT_EQ(TAppInfo::GetLanguageIniFile(), Bin / "Language" / "Language.ini");
  EXPECT_EQ(TAppInfo::GetUserProfilesFolder(), Bin / "UserProfiles" / "");

  ASSERT_TRUE(TOptions::Instance().SetPreviewMute(true));
  TztMultiLang::Instance().SetLanguage("German.lng");
  EXPECT_TRUE(fs::exists(Bin / "tessera.ini"));
  EXPECT_EQ(TIniFile(Bin / "Language" / "Language.ini").ReadString("General", "Language", ""), "German");
  EXPECT_TRUE(fs::is_directory(Bin / "UserProfiles"));
  EXPECT_FALSE(fs::exists(DataFolder));
}

TEST_F(App, SettingsDefaults) {
  TOptions& O = TOptions::Instance();
  EXPECT_TRUE(O.CheckForUpdatesAtStartup());
  EXPECT_EQ(O.CheckForUpdatesNextDate(), 3000000);
  EXPECT_EQ(O.DestFileExistAction(), 0);
  EXPECT_EQ(O.LastUsedProfile(), "");
  EXPECT_FALSE(O.OpenOutputFolderAfterConversion());
  EXPECT_FALSE(O.PreviewMute());
  EXPECT_FALSE(O.ShutDownComputerAfterConversion());
  EXPECT_EQ(O.SimultaneousConversions(), 0);
  EXPECT_EQ(O.CodecThreadsPerConversion(), 0);
  EXPECT_TRUE(O.RunInSeparateProcess());
  EXPECT_EQ(O.OutputPath(), (Temp / "home" / "Docs" / "Tessera Video Converter" / "Output" / "").string());
  EXPECT_TRUE(fs::is_directory(Temp / "home" / "Docs" / "Tessera Video Converter" / "Output"));
}

TEST_F(App, SettingsRoundTripGoesStraightToTheFile) {
  TOptions& O = TOptions::Instance();
  const fs::path Out = Temp / "out dir" / "";
  ASSERT_TRUE(O.SetCheckForUpdatesAtStartup(false));
  ASSERT_TRUE(O.SetCheckForUpdatesNextDate(46000));
  ASSERT_TRUE(O.SetDestFileExistAction(1));
  ASSERT_TRUE(O.SetLastUsedProfile("MP4 - H.264 (Ünïcode)"));
  ASSERT_TRUE(O.SetOpenOutputFolderAfterConversion(true));
  ASSERT_TRUE(O.SetOutputPath(Out.string()));
  ASSERT_TRUE(O.SetPreviewMute(true));
  ASSERT_TRUE(O.SetShutDownComputerAfterConversion(true));
  ASSERT_TRUE(O.SetSimultaneousConversions(3));
  ASSERT_TRUE(O.SetCodecThreadsPerConversion(2));
  ASSERT_TRUE(O.SetRunInSeparateProcess(false));

  EXPECT_FALSE(O.CheckForUpdatesAtStartup());
  EXPECT_EQ(O.CheckForUpdatesNextDate(), 46000);
  EXPECT_EQ(O.DestFileExistAction(), 1);
  EXPECT_EQ(O.LastUsedProfile(), "MP4 - H.264 (Ünïcode)");
  EXPECT_TRUE(O.OpenOutputFolderAfterConversion());
  EXPECT_EQ(O.OutputPath(), Out.string());
  EXPECT_TRUE(O.PreviewMute());
  EXPECT_TRUE(O.ShutDownComputerAfterConversion());
  EXPECT_EQ(O.SimultaneousConversions(), 3);
  EXPECT_EQ(O.CodecThreadsPerConversion(), 2);
  EXPECT_FALSE(O.RunInSeparateProcess());

  // Booleans as 1 and 0, integers in decimal, all in section General; an edit by hand applies at once.
  const TIniFile File(TAppInfo::GetOptionsFile());
  EXPECT_EQ(File.ReadString("General", "CheckForUpdatesAtStartup", ""), "0");
  EXPECT_EQ(File.ReadString("General", "PreviewMute", ""), "1");
  EXPECT_EQ(File.ReadString("General", "CheckForUpdatesNextDate", ""), "46000");
  WriteFile(TAppInfo::GetOptionsFile(), "[general]\npreviewmute=0\nCheckForUpdatesAtStartup=maybe\n");
  EXPECT_FALSE(O.PreviewMute());
  EXPECT_TRUE(O.CheckForUpdatesAtStartup());  // not a number: default
  WriteFile(TAppInfo::GetOptionsFile(), "[General]\nSimultaneousConversions=-4\n");
  EXPECT_EQ(O.SimultaneousConversions(), 0);  // nonsense reads as Automatic
}

TEST_F(App, DestFileExistActionStoresTheLowSevenBitsOfTheIndex) {
  struct Case {
    int ListIndex, Stored, ShownIndex;
    bool Overwrite;
  } Cases[] = {
      {0, 0, 0, false}, {1, 1, 1, true}, {-1, 127, -1, true}, {130, 2, -1, true},
  };
  for (const Case& C : Cases) {
    ASSERT_TRUE(TOptions::Instance().SetDestFileExistAction(C.ListIndex));
    const int Stored = TOptions::Instance().DestFileExistAction();
    EXPECT_EQ(Stored, C.Stored) << C.ListIndex;
    EXPECT_EQ(TOptions::DestFileExistActionIndex(Stored), C.ShownIndex) << C.ListIndex;
    EXPECT_EQ(TOptions::IsOverwrite(Stored), C.Overwrite) << C.ListIndex;
  }
}

TEST_F(App, OutputPathFallsBackToTheDefaultFolder) {
  const std::string Default = TOptions::DefaultOutputPath();
  WriteFile(Temp / "a-file", "x");
  struct Case {
    std::string Stored;
    std::string Expected;
  } Cases[] = {
      {(Temp / "new" / "nested" / "").string(), (Temp / "new" / "nested" / "").string()},
      {(Temp / "no-separator").string(), (Temp / "no-separator" / "").string()},
      {(Temp / "a-file" / "sub" / "").string(), Default},  // cannot be created: like a missing drive
      {"relative/folder/", Default},
      {"", Default},
  };
  for (const Case& C : Cases) {
    ASSERT_TRUE(TOptions::Instance().SetOutputPath(C.Stored));
    EXPECT_EQ(TOptions::Instance().OutputPath(), C.Expected) << C.Stored;
    EXPECT_TRUE(fs::is_directory(C.Expected)) << C.Stored;
  }
  EXPECT_FALSE(fs::exists("relative"));
}

TEST_F(App, OutputPathDefaultIsReturnedEvenWhenItCannotBeCreated) {
  WriteFile(Temp / "home" / "Docs", "a file where the documents folder should be");
  const std::string Default = TOptions::DefaultOutputPath();
  ASSERT_TRUE(TOptions::Instance().SetOutputPath((Temp / "home" / "Docs" / "x").string()));
  EXPECT_EQ(TOptions::Instance().OutputPath(), Default);
}

TEST_F(App, LocalTextsFollowTheLanguage) {
  TLocal& Local = TLocal::Instance();
  EXPECT_EQ(Local.GetFileName(), Language / "English" / "Local.ini");
  EXPECT_EQ(Local.GetCompanyName(), "Tessera Project");
  EXPECT_EQ(TAppInfo::GetProductName(), "Tessera Video Converter");  // empty in Local.ini: version info
  EXPECT_EQ(Local.GetProductWebsiteURL(), "https://en.example/");
  EXPECT_EQ(Local.GetSupportEmail(), TLocal::DefaultSupportEmail());
  EXPECT_EQ(Local.GetLatestVerInfoFileURL(), TLocal::DefaultLatestVerInfoFileURL());
  EXPECT_EQ(Local.GetNewsInfoURL(), "https://en.example/news.ini");
  WriteFile(Bin / "Links.ini", "[General]\nNewsInfoURL=https://links.example/news.ini\n");
  EXPECT_EQ(Local.GetNewsInfoURL(), "https://links.example/news.ini");

  TztMultiLang::Instance().SetLanguage("German.lng");
  EXPECT_EQ(Local.GetFileName(), Language / "German" / "Local.ini");
  EXPECT_EQ(TAppInfo::GetProductName(), "Tessera Videokonverter");
  EXPECT_EQ(TAppInfo::GetCompanyName(), "Tessera Project");  // from the version information
  EXPECT_EQ(Local.GetSupportEmail(), "hilfe@de.example");
  EXPECT_EQ(Local.GetProductWebsiteURL(), TLocal::DefaultProductWebsiteURL());
}

TEST_F(App, MissingLanguageFolderOrLocalIniFallsBack) {
  struct Case {
    std::string Stored;
    fs::path Folder;
  } Cases[] = {
      {"German", Language / "German" / ""},
      {"Klingon", Language / "English" / ""},
      {"../../etc", Language / "English" / ""},
      {"", Language / "English" / ""},
  };
  for (const Case& C : Cases) {
    TIniFile(TAppInfo::GetLanguageIniFile()).WriteString("General", "Language", C.Stored);
    TLocal::Instance().LanguageChanged();
    EXPECT_EQ(TLocal::Instance().GetLanguageFolder(), C.Folder) << C.Stored;
  }
  fs::remove_all(Language);
  TLocal::Instance().LanguageChanged();
  EXPECT_EQ(TLocal::Instance().GetCompanyName(), "");
  EXPECT_EQ(TLocal::Instance().GetNewsInfoURL(), "");
  EXPECT_EQ(TLocal::Instance().GetProductWebsiteURL(), TLocal::DefaultProductWebsiteURL());
}

TEST_F(App, HelpFolderRules) {
  TztMultiLang::Instance().SetLanguage("English.lng");
  EXPECT_EQ(TAppInfo::GetHelpFile(), Language / "English" / "tessera.help");

  TztMultiLang::Instance().SetLanguage("German.lng");
  EXPECT_EQ(TAppInfo::GetHelpFile(), Language / "English" / "tessera.help");  // no German help
  fs::create_directories(Language / "German" / "tessera-German.help");
  EXPECT_EQ(TAppInfo::GetHelpFile(), Language / "German" / "tessera-German.help");

  // A language without its own folder takes Local.ini and help from English.
  WriteFile(Language / "Klingon.lng", "\xEF\xBB\xBF[General]\nLangID=7F\n");
  TztMultiLang::Instance().SetLanguage("Klingon.lng");
  EXPECT_EQ(TLocal::Instance().GetFileName(), Language / "English" / "Local.ini");
  EXPECT_EQ(TAppInfo::GetHelpFile(), Language / "English" / "tessera.help");
}

TEST(Copyright, YearSpan) {
  struct Case {
    int Year;
    const char* Span;
  } Cases[] = {{2009, "2009"}, {2010, "2009 - 2010"}, {2012, "2009 - 2012"}, {2008, "2009"}};
  for (const Case& C : Cases) EXPECT_EQ(TAppInfo::CopyrightYearSpan(C.Year), C.Span) << C.Year;
}

TEST_F(App, CopyrightNamesTheCompany) {
  EXPECT_EQ(TAppInfo::GetCopyright(2012), "Copyright \u00A9 2009 - 2012 Tessera Project");
}

TEST_F(App, MessageTextsFollowTheLanguage) {
  TztMultiLang::Instance().SetLanguage("English.lng");
  EXPECT_EQ(TMOXRSStore::ConvertResult_Wait(), "Wait");
  EXPECT_EQ(TMOXRSStore::QueryDelete("avi"), "Are you sure you want to delete 'avi'?");
  TztMultiLang::Instance().SetLanguage("German.lng");
  EXPECT_EQ(TMOXRSStore::ConvertResult_Wait(), "Wartet");
  EXPECT_EQ(TMOXRSStore::ConvertResult_Finish(), "Finish");  // not translated in this file
  EXPECT_EQ(TMOXRSStore::QueryDelete("avi"), "Soll „avi“ gelöscht werden?");
}

TEST(FormatMessage, Table) {
  struct Case {
    const char* Format;
    std::vector<std::string> Args;
    const char* Expected;
  } Cases[] = {
      {"delete '%0:s'?", {"x"}, "delete 'x'?"},
      {"%1:s then %0:s", {"a", "b"}, "b then a"},
      {"%s and %s", {"a", "b"}, "a and b"},
      {"100%% of %0:s", {"it"}, "100% of it"},
      {"missing %3:s arg", {"a"}, "missing  arg"},
      {"stray % and %d and %0", {"a"}, "stray % and %d and %0"},
      {"trailing %", {}, "trailing %"},
  };
  for (const Case& C : Cases) EXPECT_EQ(FormatMessage(C.Format, C.Args), C.Expected) << C.Format;
}

// A FIFO where a settings, language choice or Local.ini file is expected reads as a missing file
// (it used to block the program on open); a write does not replace what it could not read.
TEST_F(App, FifosInPlaceOfFilesReadAsMissing) {
  const fs::path Fifos[] = {TAppInfo::GetOptionsFile(), TAppInfo::GetLanguageIniFile(),
                            Language / "English" / "Local.ini"};
  for (const fs::path& F : Fifos) {
    fs::remove(F);
    fs::create_directories(F.parent_path());
    ASSERT_EQ(mkfifo(F.c_str(), 0644), 0) << F;
  }
  TLocal::Instance().LanguageChanged();
  EXPECT_EQ(TLocal::Instance().GetCompanyName(), "");
  EXPECT_EQ(TLocal::Instance().GetProductWebsiteURL(), TLocal::DefaultProductWebsiteURL());
  EXPECT_FALSE(TOptions::Instance().PreviewMute());
  EXPECT_EQ(TIniFile(TAppInfo::GetLanguageIniFile()).ReadString("General", "Language", "none"), "none");
  EXPECT_FALSE(TOptions::Instance().SetPreviewMute(true));
  EXPECT_TRUE(fs::is_fifo(TAppInfo::GetOptionsFile()));
}
