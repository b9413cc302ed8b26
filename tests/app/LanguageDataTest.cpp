// The shipped language data: every language file carries every key of English.lng, English.lng
// matches the compiled defaults, and every language has its product texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "MOXRSStore.h"
#include "ztIniFiles.h"
#include "ztMultiLang.h"
#include "ztRSStore.h"
#include "ztUtils.h"

using namespace tessera;
namespace fs = std::filesystem;

namespace {

const fs::path kLanguageFolder = fs::path(TESSERA_DATA_DIR) / "Language";

std::vector<fs::path> ShippedLanguageFiles() {
  std::vector<fs::path> Files;
  for (const std::string& F : TFileUtils::FindFiles(kLanguageFolder.string(), "*.lng", faAnyFile & ~faDirectory))
    Files.emplace_back(F);
  std::sort(Files.begin(), Files.end());
  return Files;
}

size_t Count(const std::string& Text, const std::string& Part) {
  size_t N = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + Part.size())) ++N;
  return N;
}

}  // namespace

TEST(LanguageData, EnglishAndAtLeastTwoTranslationsAreShipped) {
  std::set<std::string> Names;
  for (const fs::path& F : ShippedLanguageFiles()) Names.insert(F.filename().string());
  EXPECT_TRUE(Names.count("English.lng"));
  EXPECT_TRUE(Names.count("German.lng"));
  EXPECT_TRUE(Names.count("French.lng"));
}

TEST(LanguageData, EnglishFileMatchesTheCompiledDefaults) {
  const TUTF8IniFile English(kLanguageFolder / "English.lng");
  auto Check = [&](const char* Section, const std::vector<TRSEntry>& Entries) {
    std::set<std::string> Keys;
    for (const TRSEntry& E : Entries) {
      EXPECT_EQ(English.ReadString(Section, E.Key, "<missing>"), E.Default) << Section << "/" << E.Key;
      Keys.insert(E.Key);
    }
    for (const std::string& Key : English.ReadSection(Section))
      EXPECT_TRUE(Keys.count(Key)) << Section << "/" << Key << " is no message of the program";
  };
  Check("Strings", TMOXRSStore::Entries());
  Check("ztStrings", TztRSStore::Entries());
}

TEST(LanguageData, EveryLanguageFileHasEveryKeyOfEnglish) {
  const TUTF8IniFile English(kLanguageFolder / "English.lng");
  const std::vector<std::string> Sections = English.ReadSections();
  ASSERT_GE(Sections.size(), 12u);  // General, Strings, ztStrings and the nine windows
  for (const fs::path& File : ShippedLanguageFiles()) {
    SCOPED_TRACE(File.filename().string());
    std::string Raw;
    ASSERT_TRUE(TFileUtils::ReadWholeFile(File, Raw));
    ASSERT_EQ(Raw.compare(0, 3, "\xEF\xBB\xBF"), 0) << "no byte-order mark";
    EXPECT_EQ(TFileUtils::ReadUTF8File(File).find("\xEF\xBF\xBD"), std::string::npos) << "not UTF-8";
    const TUTF8IniFile Lang(File);
    EXPECT_EQ(Lang.ReadSections(), Sections);
    for (const std::string& Section : Sections) {
      for (const auto& [Key, Value] : English.ReadSectionValues(Section)) {
        if (Section == "General" && Key != "LanguageName" && Key != "LangID") continue;
        const std::string Translated = Lang.ReadString(Section, Key, "<missing>");
        EXPECT_NE(Translated, "<missing>") << Section << "/" << Key;
        if (Value.empty()) continue;
        EXPECT_FALSE(Translated.empty()) << Section << "/" << Key;
        // Lists keep their number of lines, messages their placeholders.
        EXPECT_EQ(Count(Translated, "{CrLf}"), Count(Value, "{CrLf}")) << Section << "/" << Key;
        EXPECT_EQ(Count(Translated, "%0:s"), Count(Value, "%0:s")) << Section << "/" << Key;
      }
      for (const std::string& Key : Lang.ReadSection(Section))
        EXPECT_TRUE(English.ValueExists(Section, Key)) << Section << "/" << Key << " is unknown to English.lng";
    }
    const TLanguageFileInfo Info = TztMultiLang::ReadLanguageFileInfo(File);
    EXPECT_FALSE(Info.LanguageName.empty());
    EXPECT_FALSE(Info.SubLangIDs.empty());
    int Parsed = 0;
    EXPECT_TRUE(TryParseHex(Lang.ReadString("General", "LangID", ""), Parsed));
  }
}

TEST(LanguageData, EveryLanguageHasItsProductTexts) {
  for (const fs::path& File : ShippedLanguageFiles()) {
    const fs::path Local = kLanguageFolder / File.stem() / "Local.ini";
    SCOPED_TRACE(Local.string());
    ASSERT_TRUE(fs::is_regular_file(Local));
    const TIniFile Ini(Local);
    EXPECT_FALSE(Ini.ReadString("General", "ProductName", "").empty());
    EXPECT_FALSE(Ini.ReadString("General", "CompanyName", "").empty());
    for (const char* Key : {"LatestVerInfoFileURL", "ProductWebsiteURL"})
      EXPECT_EQ(Ini.ReadString("URL", Key, "").rfind("https://", 0), 0u) << Key;
    EXPECT_NE(Ini.ReadString("URL", "SupportEmail", "").find('@'), std::string::npos);
  }
  // Help of the main window's topics: English always, a translation where its folder is shipped.
  std::vector<fs::path> HelpFolders = {kLanguageFolder / "English" / "tessera.help"};
  for (const fs::path& File : ShippedLanguageFiles()) {
    const fs::path Localised = kLanguageFolder / File.stem() / ("tessera-" + File.stem().string() + ".help");
    if (fs::exists(Localised)) HelpFolders.push_back(Localised);
  }
  for (const fs::path& Folder : HelpFolders)
    for (const char* Topic : {"about.htm", "GettingStarted.htm"})
      EXPECT_TRUE(fs::is_regular_file(Folder / Topic)) << Folder << " " << Topic;
}

TEST(LanguageData, ShippedFilesAreChosenForTheirLocales) {
  struct Case {
    const char* Locale;
    const char* Expected;
  } Cases[] = {
      {"de_DE.UTF-8", "German.lng"}, {"de_AT.UTF-8", "German.lng"}, {"de_CH.UTF-8", "German.lng"},
      {"fr_FR.UTF-8", "French.lng"}, {"fr_CA.UTF-8", "French.lng"}, {"en_US.UTF-8", "English.lng"},
      {"es_ES.UTF-8", "English.lng"}, {"ja_JP.UTF-8", "English.lng"}, {"C", "English.lng"},
  };
  const std::vector<fs::path> Paths = ShippedLanguageFiles();
  std::vector<TLanguageFileInfo> Files;
  for (const fs::path& P : Paths) Files.push_back(TztMultiLang::ReadLanguageFileInfo(P));
  for (const Case& C : Cases) {
    const int Index = TztMultiLang::ChooseUserLanguage(Files, LangIDFromLocaleName(C.Locale));
    ASSERT_GE(Index, 0) << C.Locale;
    EXPECT_EQ(Files[Index].FileName.filename().string(), C.Expected) << C.Locale;
  }
}
