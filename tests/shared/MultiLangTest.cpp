// Language choice, text look-up, broken language files, listeners, font sizes and the component walk.
// Every test points the engine at its own temporary language folder and choice file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "TempFolder.h"
#include "ztIniFiles.h"
#include "ztMultiLang.h"
#include "ztRSStore.h"

using namespace tessera;
using tessera::fixtures::TTempFolder;
namespace fs = std::filesystem;

namespace {

const std::string kBom = "\xEF\xBB\xBF";

void WriteFile(const fs::path& Path, const std::string& Bytes) {
  fs::create_directories(Path.parent_path());
  std::ofstream(Path, std::ios::binary) << Bytes;
}

class TFixedSystemInfo : public IztSystemInfo {
 public:
  TFixedSystemInfo(int Size, bool Dbcs) : FSize(Size), FDbcs(Dbcs) {}
  TztFont GetMenuFont() const override { return TztFont{"Menu Sans", 1, FSize}; }
  bool HasDoubleByteOrMiddleEastSupport() const override { return FDbcs; }

 private:
  int FSize;
  bool FDbcs;
};

class MultiLang : public ::testing::Test {
 protected:
  void SetUp() override {
    Lang = Temp / "Language";
    fs::create_directories(Lang);
    Choice = Temp / "data" / "Language" / "Language.ini";
    Engine().SetLanguageFolder(Lang);
    Engine().SetChoiceFile(Choice);
    Engine().SetUserLangIDProvider([this] { return UserLangID; });
    Engine().SetSystemInfo(std::make_shared<TFixedSystemInfo>(9, false));
  }
  static TztMultiLang& Engine() { return TztMultiLang::Instance(); }
  void WriteLanguage(const std::string& Name, const std::string& Body) { WriteFile(Lang / Name, kBom + Body); }
  std::string StoredChoice() const { return TIniFile(Choice).ReadString("General", "Language", "<none>"); }

  TTempFolder Temp;
  fs::path Lang, Choice;
  int UserLangID = MakeLangID(0x09, 1);
};

const char* kGerman =
    "[General]\nLanguageName=Deutsch\nLangID=07\nSubLangIDs=01,03\nTranslatorName=Jana\n"
    "[Strings]\nConvertResult_Wait=Wartet\nTwoLines=Erste{CrLf}Zweite\n"
    "[ztStrings]\nDatePopupNow=Jetzt\n"
    "[TMainForm]\nMainForm=Hauptfenster\n";

}  // namespace

TEST(LanguageId, LocaleNamesMapToPrimaryAndSubLanguage) {
  struct Case {
    const char* Locale;
    int Primary, Sub;
  } Cases[] = {
      {"de_DE.UTF-8", 0x07, 1}, {"de_AT.UTF-8@euro", 0x07, 3}, {"de_CH", 0x07, 2}, {"de", 0x07, 1},
      {"en_US.UTF-8", 0x09, 1}, {"en_GB.UTF-8", 0x09, 2},      {"fr_FR.UTF-8", 0x0c, 1}, {"fr_CA", 0x0c, 3},
      {"zh_CN.UTF-8", 0x04, 2}, {"zh_TW.Big5", 0x04, 1},       {"zh", 0x04, 2},          {"pt_BR.UTF-8", 0x16, 1},
      {"pt_PT", 0x16, 2},       {"es_ES.UTF-8", 0x0a, 3},      {"es_MX", 0x0a, 2},       {"sr_RS@latin", 0x1a, 2},
      {"ja_JP.eucJP", 0x11, 1}, {"it-CH", 0x10, 2},            {"nl_XX", 0x13, 1},       {"C", 0x09, 1},
      {"C.UTF-8", 0x09, 1},     {"POSIX", 0x09, 1},            {"", 0x09, 1},
  };
  for (const Case& C : Cases) EXPECT_EQ(LangIDFromLocaleName(C.Locale), MakeLangID(C.Primary, C.Sub)) << C.Locale;
  EXPECT_EQ(LangIDFromLocaleName("xx_YY.UTF-8"), 0);  // unknown language: neutral
}

TEST(LanguageId, EnvironmentPrecedence) {
  struct Case {
    const char *LcAll, *LcMessages, *Lang;
    int Expected;
  } Cases[] = {
      {"fr_FR.UTF-8", "de_DE.UTF-8", "en_GB.UTF-8", MakeLangID(0x0c, 1)},
      {"", "de_AT.UTF-8", "fr_FR.UTF-8", MakeLangID(0x07, 3)},
      {nullptr, nullptr, "zh_CN.UTF-8", MakeLangID(0x04, 2)},
      {nullptr, "", "", MakeLangID(0x09, 1)},
      {nullptr, nullptr, nullptr, MakeLangID(0x09, 1)},
  };
  for (const Case& C : Cases) {
    std::map<std::string, const char*> Env{{"LC_ALL", C.LcAll}, {"LC_MESSAGES", C.LcMessages}, {"LANG", C.Lang}};
    EXPECT_EQ(UserDefaultLangID([&](const char* Name) { return Env[Name]; }), C.Expected)
        << (C.LcAll ? C.LcAll : "-") << " " << (C.LcMessages ? C.LcMessages : "-") << " " << (C.Lang ? C.Lang : "-");
  }
}

TEST(LanguageId, HexadecimalItems) {
  int V = -1;
  EXPECT_TRUE(TryParseHex("07", V));
  EXPECT_EQ(V, 7);
  EXPECT_TRUE(TryParseHex(" 0C ", V));
  EXPECT_EQ(V, 12);
  for (const char* Bad : {"", "0x07", "g1", "-1", "123456789"}) EXPECT_FALSE(TryParseHex(Bad, V)) << Bad;
}

TEST(ChooseLanguage, Table) {
  auto File = [](const char* Name, int LangID, std::vector<int> Subs) {
    return TLanguageFileInfo{Name, Name, LangID, std::move(Subs)};
  };
  const int GermanAustria = MakeLangID(0x07, 3);
  struct Case {
    const char* What;
    std::vector<TLanguageFileInfo> Files;
    int User;
    int Expected;
  } Cases[] = {
      {"sub-language match first", {File("de-at", 7, {1, 3}), File("de", 7, {})}, GermanAustria, 0},
      {"sub-language match last", {File("de", 7, {}), File("de-at", 7, {1, 3})}, GermanAustria, 1},
      {"last primary match wins", {File("de1", 7, {1}), File("en", 9, {}), File("de2", 7, {2})}, GermanAustria, 2},
      {"English when nothing else fits", {File("fr", 0x0c, {1}), File("en", 9, {1})}, GermanAustria, 1},
      {"first English only", {File("en1", 9, {}), File("en2", 9, {})}, MakeLangID(0x0c, 1), 0},
      {"primary beats earlier English", {File("en", 9, {}), File("fr", 0x0c, {})}, MakeLangID(0x0c, 2), 1},
      {"nothing fits", {File("fr", 0x0c, {1}), File("de", 7, {1})}, MakeLangID(0x0a, 3), -1},
      {"no files", {}, GermanAustria, -1},
  };
  for (const Case& C : Cases) EXPECT_EQ(TztMultiLang::ChooseUserLanguage(C.Files, C.User), C.Expected) << C.What;
}

TEST_F(MultiLang, LanguageFileInfoDefaultsAndBadItems) {
  WriteLanguage("a.lng", "[General]\nLanguageName=A\nLangID=zz\nSubLangIDs=01,xx,,0A\n");
  WriteLanguage("b.lng", "[General]\nLangID=0c\n");
  WriteFile(Lang / "not-a-language.txt", kBom + "[General]\nLangID=07\n");
  fs::create_directories(Lang / "folder.lng");
  std::map<std::string, TLanguageFileInfo> ByName;
  for (const TLanguageFileInfo& Info : Engine().GetLanguageFiles()) ByName[Info.FileName.filename().string()] = Info;
  ASSERT_EQ(ByName.size(), 2u);
  EXPECT_EQ(ByName["a.lng"].LanguageName, "A");
  EXPECT_EQ(ByName["a.lng"].LangID, 9);
  EXPECT_EQ(ByName["a.lng"].SubLangIDs, (std::vector<int>{1, 0, 0, 10}));
  EXPECT_EQ(ByName["b.lng"].LangID, 12);
  EXPECT_TRUE(ByName["b.lng"].SubLangIDs.empty());
  EXPECT_EQ(ByName["b.lng"].FileName, Lang / "b.lng");
}

TEST_F(MultiLang, NoChoiceFileAndNoLanguageFilesRunsBuiltInEnglish) {
  EXPECT_EQ(Engine().GetLanguageFileName(), "English.lng");
  EXPECT_FALSE(fs::exists(Choice));  // nothing chosen, nothing stored
  Engine().LoadLanguage();
  EXPECT_TRUE(Engine().IsBuiltInLanguage());
  EXPECT_FALSE(Engine().IsLanguageFileLoaded());
  EXPECT_EQ(StoredChoice(), "English");
  EXPECT_EQ(Engine().GetString("ConvertResult_Wait", "Wait"), "Wait");
  EXPECT_EQ(Engine().GetLangID(), 9);
  EXPECT_EQ(Engine().GetLargerFontSize(), 10);
  EXPECT_EQ(Engine().GetLargestFontSize(), 12);
}

TEST_F(MultiLang, ChoiceFromEnvironmentIsStoredAndLoaded) {
  WriteLanguage("German.lng", kGerman);
  WriteLanguage("French.lng", "[General]\nLangID=0C\n");
  UserLangID = MakeLangID(0x07, 3);
  EXPECT_EQ(Engine().GetLanguageFileName(), "German.lng");
  EXPECT_EQ(StoredChoice(), "German");
  Engine().LoadLanguage();
  EXPECT_FALSE(Engine().IsBuiltInLanguage());
  EXPECT_EQ(Engine().GetString("ConvertResult_Wait", "Wait"), "Wartet");
  EXPECT_EQ(Engine().GetString("Missing", "English default"), "English default");
  EXPECT_EQ(Engine().GetString("TwoLines", ""), "Erste\r\nZweite");
  EXPECT_EQ(Engine().GetLibString("DatePopupNow", "Now"), "Jetzt");
  EXPECT_EQ(Engine().GetLibString("ConvertResult_Wait", "Wait"), "Wait");  // other section
  EXPECT_EQ(TztRSStore::DatePopupNow(), "Jetzt");
  EXPECT_EQ(TztRSStore::DateError(), "Invalid date");
  EXPECT_EQ(Engine().GetLanguageName(), "Deutsch");
  EXPECT_EQ(Engine().GetTranslatorName(), "Jana");
  EXPECT_EQ(Engine().GetLangID(), 7);
  EXPECT_EQ(Engine().GetSubLangIDs(), (std::vector<int>{1, 3}));
}

TEST_F(MultiLang, StoredLanguageIsKeptWhileItsFileExists) {
  WriteLanguage("German.lng", kGerman);
  WriteLanguage("French.lng", "[General]\nLangID=0C\n");
  TIniFile(Choice).WriteString("General", "Language", "French");
  UserLangID = MakeLangID(0x07, 1);
  EXPECT_EQ(Engine().GetLanguageFileName(), "French.lng");
}

TEST_F(MultiLang, StoredLanguageWhoseFileWasDeletedIsChosenAgain) {
  WriteLanguage("German.lng", kGerman);
  TIniFile(Choice).WriteString("General", "Language", "Spanish");
  UserLangID = MakeLangID(0x07, 1);
  EXPECT_EQ(Engine().GetLanguageFileName(), "German.lng");
  EXPECT_EQ(StoredChoice(), "German");
}

TEST_F(MultiLang, StoredLanguageWithoutFileAndNoFittingFileStaysAndShowsEnglish) {
  WriteLanguage("French.lng", "[General]\nLangID=0C\n[Strings]\nConvertResult_Wait=En attente\n");
  TIniFile(Choice).WriteString("General", "Language", "Spanish");
  UserLangID = MakeLangID(0x07, 1);
  EXPECT_EQ(Engine().GetLanguageFileName(), "Spanish.lng");
  Engine().LoadLanguage();
  EXPECT_EQ(Engine().GetString("ConvertResult_Wait", "Wait"), "Wait");
}

TEST_F(MultiLang, ChoiceIsUsedEvenWhenItCannotBeStored) {
  WriteLanguage("German.lng", kGerman);
  fs::create_directories(Choice);  // a folder where the choice file should be: writes fail
  UserLangID = MakeLangID(0x07, 1);
  EXPECT_EQ(Engine().GetLanguageFileName(), "German.lng");
  Engine().LoadLanguage();
  EXPECT_EQ(Engine().GetString("ConvertResult_Wait", "Wait"), "Wartet");
}

TEST_F(MultiLang, NameWithAFurtherDotIsNeverLoaded) {
  WriteLanguage("Chinese.Simplified.lng", "[General]\nLangID=04\n[Strings]\nConvertResult_Wait=Deng\n");
  TIniFile(Choice).WriteString("General", "Language", "Chinese.Simplified");
  EXPECT_EQ(Engine().GetLanguageFileName(), "Chinese.Simplified");
  Engine().LoadLanguage();
  EXPECT_EQ(Engine().GetString("ConvertResult_Wait", "Wait"), "Wait");
}

TEST_F(MultiLang, SwitchingBackToEnglishKeepsBuiltInMessagesButFormsUseEnglishLng) {
  WriteLanguage("German.lng", kGerman);
  WriteLanguage("English.lng", "[Strings]\nConvertResult_Wait=Waiting (file)\n[TMainForm]\nMainForm=Main (file)\n");
  Engine().SetLanguage("German.lng");
  EXPECT_EQ(Engine().ReadComponentText("TMainForm", "MainForm"), "Hauptfenster");
  Engine().SetLanguage("English.lng");
  EXPECT_TRUE(Engine().IsBuiltInLanguage());
  EXPECT_TRUE(Engine().IsLanguageFileLoaded());
  EXPECT_EQ(Engine().GetString("ConvertResult_Wait", "Wait"), "Wait");
  EXPECT_EQ(Engine().ReadComponentText("TMainForm", "MainForm"), "Main (file)");
  EXPECT_EQ(StoredChoice(), "English");
}

TEST_F(MultiLang, ChoiceIsWrittenOnlyWhenItChanges) {
  WriteLanguage("German.lng", kGerman);
  TIniFile(Choice).WriteString("General", "Language", "GERMAN");
  const auto Before = fs::last_write_time(Choice);
  Engine().SetLanguage("German.lng");
  EXPECT_EQ(StoredChoice(), "GERMAN");
  EXPECT_EQ(fs::last_write_time(Choice), Before);
}

// Broken language files never crash and read as empty documents: every look-up takes its default.
TEST_F(MultiLang, BrokenLanguageFilesGiveDefaults) {
  std::string Junk(4096, '\0');
  for (size_t I = 0; I < Junk.size(); ++I) Junk[I] = static_cast<char>((I * 7919 + 13) & 0xFF);
  struct Case {
    const char* What;
    std::string Bytes;
  } Cases[] = {
      {"no byte-order mark", "[Strings]\nKey=Translated\n[General]\nUseSystemFont=0\nLargerFontSize=30\n"},
      {"truncated mark", "\xEF\xBB"},
      {"empty", ""},
      {"mark only", kBom},
      {"binary junk after the mark", kBom + Junk},
      {"binary junk", Junk},
      {"no sections", kBom + "Key=Translated\nLangID=07\n"},
      {"missing '='", kBom + "[Strings]\nKey Translated\n"},
      {"huge line", kBom + "[Strings]\nOther=" + std::string(1 << 20, 'x') + "\n"},
      {"truncated section header", kBom + "[Stri"},
  };
  for (const Case& C : Cases) {
    WriteFile(Lang / "Broken.lng", C.Bytes);
    Engine().SetLanguage("Broken.lng");
    EXPECT_EQ(Engine().GetString("Key", "Default"), "Default") << C.What;
    EXPECT_EQ(Engine().GetLibString("DateError", "Invalid date"), "Invalid date") << C.What;
    EXPECT_EQ(Engine().GetLangID(), 9) << C.What;
    EXPECT_EQ(Engine().GetLargerFontSize(), 11) << C.What;  // system font 9 + 2
    EXPECT_EQ(Engine().ReadComponentText("TMainForm", "MainForm"), "") << C.What;
    Engine().SetLanguage("Other.lng");  // force a reload of the next case
  }
  WriteLanguage("Missing.lng", "");
  fs::remove(Lang / "Missing.lng");
  Engine().SetLanguage("Missing.lng");
  EXPECT_EQ(Engine().GetString("Key", "Default"), "Default");
}

TEST_F(MultiLang, InvalidUtf8IsReplacedNotPassedOn) {
  WriteLanguage("Latin1.lng", "[Strings]\nKey=Gr\xFC\xDF" "e\n");
  Engine().SetLanguage("Latin1.lng");
  EXPECT_EQ(Engine().GetString("Key", ""), "Gr\xEF\xBF\xBD\xEF\xBF\xBD" "e");
}

TEST_F(MultiLang, ListenersAreCalledInOrderAndOnlyOnce) {
  struct Recorder : IztLanguageListener {
    Recorder(std::vector<std::string>& Log, std::string Name) : FLog(Log), FName(std::move(Name)) {}
    void LanguageChanged() override { FLog.push_back(FName); }
    std::vector<std::string>& FLog;
    std::string FName;
  };
  std::vector<std::string> Log;
  Recorder S1(Log, "s1"), S2(Log, "s2"), L1(Log, "l1"), L2(Log, "l2"), Gone(Log, "gone");
  Engine().AddListener(&L1);
  Engine().AddSettingsListener(&S1);
  Engine().AddListener(&L2);
  Engine().AddSettingsListener(&S2);
  Engine().AddSettingsListener(&S1);  // already present
  Engine().AddListener(&Gone);
  Engine().RemoveListener(&Gone);
  Engine().RemoveListener(&Gone);  // not present: nothing happens

  Engine().SetLanguage("English.lng");  // built-in stays: the second list is not called
  EXPECT_EQ(Log, (std::vector<std::string>{"s1", "s2"}));
  Log.clear();
  WriteLanguage("German.lng", kGerman);
  Engine().SetLanguage("German.lng");
  EXPECT_EQ(Log, (std::vector<std::string>{"s1", "s2", "l1", "l2"}));
  Engine().RemoveSettingsListener(&S1);
  Engine().RemoveSettingsListener(&S2);
  Engine().RemoveListener(&L1);
  Engine().RemoveListener(&L2);
}

TEST_F(MultiLang, EmphasisFontSizesAndFormFont) {
  struct Case {
    const char* General;
    int SystemSize;
    bool Dbcs;
    int Larger, Largest;
  } Cases[] = {
      {"", 9, false, 11, 13},
      {"", 9, true, 11, 11},
      {"UseSystemFont=1\nLargerFontSizeInc=3\nLargestFontSizeInc=5\n", 10, false, 13, 15},
      {"LargestFontSizeInc=-1\n", 9, false, 11, 13},
      {"LargestFontSizeInc=-1\n", 9, true, 11, 11},
      {"UseSystemFont=yes\n", 9, false, 11, 13},  // not a number: true
      {"UseSystemFont=0\n", 9, false, 10, 12},
      {"UseSystemFont=0\nLargerFontSize=14\nLargestFontSize=18\n", 9, false, 14, 18},
      {"UseSystemFont=0\nLargerFontSize=big\n", 9, false, 10, 12},
  };
  int N = 0;
  for (const Case& C : Cases) {
    Engine().SetSystemInfo(std::make_shared<TFixedSystemInfo>(C.SystemSize, C.Dbcs));
    const std::string Name = "F" + std::to_string(N++) + ".lng";
    WriteLanguage(Name, std::string("[General]\n") + C.General);
    Engine().SetLanguage(Name);
    EXPECT_EQ(Engine().GetLargerFontSize(), C.Larger) << C.General << " dbcs " << C.Dbcs;
    EXPECT_EQ(Engine().GetLargestFontSize(), C.Largest) << C.General << " dbcs " << C.Dbcs;
  }

  Engine().SetSystemInfo(std::make_shared<TFixedSystemInfo>(9, false));
  WriteLanguage("Sys.lng", "[General]\nFontName=Ignored\n");
  Engine().SetLanguage("Sys.lng");
  EXPECT_EQ(Engine().GetFormFont().Name, "Menu Sans");
  WriteLanguage("Own.lng", "[General]\nUseSystemFont=0\nFontName=Noto Sans CJK SC\nFontCharset=134\nFontSize=11\n");
  Engine().SetLanguage("Own.lng");
  const TztFont Own = Engine().GetFormFont();
  EXPECT_EQ(Own.Name, "Noto Sans CJK SC");
  EXPECT_EQ(Own.Charset, 134);
  EXPECT_EQ(Own.Size, 11);
  WriteLanguage("Defaults.lng", "[General]\nUseSystemFont=0\n");
  Engine().SetLanguage("Defaults.lng");
  const TztFont Defaults = Engine().GetFormFont();
  EXPECT_EQ(Defaults.Name, "Menu Sans");
  EXPECT_EQ(Defaults.Charset, 1);
  EXPECT_EQ(Defaults.Size, 9);
}

// ---------------------------------------------------------------------------------------------
// Component walk on fake components

namespace {

struct FakeComponent : IztTranslatable {
  FakeComponent(std::string Class, std::string Name, TztComponentKind Kind) : FClass(std::move(Class)), FName(std::move(Name)), FKind(Kind) {}
  std::string ClassName() const override { return FClass; }
  std::string Name() const override { return FName; }
  TztComponentKind Kind() const override { return FKind; }
  bool IsWindow() const override { return Window; }
  bool IsContainer() const override { return Container; }
  bool IsBoundToAction() const override { return BoundToAction; }
  std::vector<IztTranslatable*> Components() override {
    std::vector<IztTranslatable*> R;
    for (auto& C : Children) R.push_back(C.get());
    return R;
  }
  std::string Text() const override { return FText; }
  void SetText(const std::string& T) override { FText = T; }
  std::string Hint() const override { return FHint; }
  void SetHint(const std::string& H) override { FHint = H; }
  int ColumnCount() const override { return static_cast<int>(Columns.size()); }
  void SetColumnCaption(int I, const std::string& T) override { Columns.at(I) = T; }
  int ItemCount() const override { return static_cast<int>(Items.size()); }
  int SubItemCount(int I) const override { return static_cast<int>(SubItems.at(I).size()); }
  void SetItemText(int I, const std::string& T) override {
    EXPECT_TRUE(FKind != TztComponentKind::ckComboBox || Suspended) << "combo box items change with events attached";
    Items.at(I) = T;
  }
  void SetSubItemText(int I, int S, const std::string& T) override { SubItems.at(I).at(S) = T; }
  void SuspendItemEvents() override { ++Suspended; }
  void ResumeItemEvents() override { --Suspended, ++Resumed; }
  void SetFont(const TztFont& F) override { Font = F; }
  IztLanguageListener* AsLanguageListener() override { return Listener; }

  FakeComponent& Add(std::unique_ptr<FakeComponent> C) {
    Children.push_back(std::move(C));
    return *Children.back();
  }

  std::string FClass, FName;
  TztComponentKind FKind;
  bool Window = false, Container = false, BoundToAction = false;
  std::string FText, FHint;
  std::vector<std::string> Columns, Items;
  std::vector<std::vector<std::string>> SubItems;
  int Suspended = 0, Resumed = 0;
  TztFont Font;
  IztLanguageListener* Listener = nullptr;
  std::vector<std::unique_ptr<FakeComponent>> Children;
};

std::unique_ptr<FakeComponent> Make(const char* Class, const char* Name, TztComponentKind Kind, const char* Text = "",
                                    const char* Hint = "") {
  auto C = std::make_unique<FakeComponent>(Class, Name, Kind);
  C->FText = Text;
  C->FHint = Hint;
  return C;
}

const char* kFormFile =
    "[General]\nUseSystemFont=0\nFontName=Form Face\nFontSize=12\n"
    "[TTestForm]\n"
    "TestForm=Translated window\n"
    "actGo=&Los\nactGo.Hint=Startet\nactQuiet=Leise\nactQuiet.Hint=Nie gesetzt\n"
    "cbKind=Eins{CrLf}Zwei\n"
    "icbImages=Bild A{CrLf}Bild B{CrLf}Bild C\n"
    "lvList=Name{CrLf}Dauer{CrLf}Extra\nlvList.Items=Erster{CrLf}Unter{CrLf}Zweiter\n"
    "edtName=Never\nedtName.Hint=Name eingeben\n"
    "lblEmpty=\n"
    "lblTitle=Titel\nlblNoText=Hidden\n"
    "btnBound=Bound\nitmMenu=&Datei\nitmBound=Bound\n"
    "colSize=Größe\nrowCodec=Codec\ngvBands.Bands=Video{CrLf}Audio\n"
    "pnlInner=Panel text\n"
    "[TInnerPanel]\nlblInside=Innen\n";

}  // namespace

TEST_F(MultiLang, ComponentWalkAppliesEachKindRule) {
  WriteLanguage("Walk.lng", kFormFile);
  Engine().SetLanguage("Walk.lng");

  FakeComponent Form("TTestForm", "TestForm", TztComponentKind::ckOther);
  Form.Window = true;
  Form.FText = "Designed window";
  using K = TztComponentKind;
  auto& Go = Form.Add(Make("TAction", "actGo", K::ckAction, "&Go", "Starts"));
  auto& Quiet = Form.Add(Make("TAction", "actQuiet", K::ckAction, "Quiet"));
  auto& Combo = Form.Add(Make("TComboBox", "cbKind", K::ckComboBox));
  Combo.Items = {"One", "Two", "Three"};
  auto& Images = Form.Add(Make("TImageComboBox", "icbImages", K::ckImageComboBox));
  Images.Items = {"Image A"};
  auto& List = Form.Add(Make("TListView", "lvList", K::ckListView));
  List.Columns = {"Name", "Duration"};
  List.Items = {"first", "second"};
  List.SubItems = {{"sub1"}, {"sub2"}};
  auto& Edit = Form.Add(Make("TcxTextEdit", "edtName", K::ckControl, "typed", "Enter a name"));
  auto& Empty = Form.Add(Make("TLabel", "lblEmpty", K::ckControl, "Designed"));
  auto& Title = Form.Add(Make("TLabel", "lblTitle", K::ckControl, "Title"));
  auto& NoText = Form.Add(Make("TLabel", "lblNoText", K::ckControl, ""));
  auto& Bound = Form.Add(Make("TButton", "btnBound", K::ckControl, "Action text"));
  Bound.BoundToAction = true;
  auto& Menu = Form.Add(Make("TSubmenuItem", "itmMenu", K::ckSubmenuItem, "&File"));
  auto& BoundMenu = Form.Add(Make("TSubmenuItem", "itmBound", K::ckSubmenuItem, "From action"));
  BoundMenu.BoundToAction = true;
  auto& Column = Form.Add(Make("TGridColumn", "colSize", K::ckGridColumn, "Size"));
  auto& Row = Form.Add(Make("TEditorRow", "rowCodec", K::ckEditorRow, "Codec row"));
  auto& Bands = Form.Add(Make("TBandedView", "gvBands", K::ckBandedGridView));
  Bands.Columns = {"V", "A", "Other"};
  auto& Unknown = Form.Add(Make("TTimer", "tmrTick", K::ckOther, "tick"));
  auto& Panel = Form.Add(Make("TInnerPanel", "pnlInner", K::ckControl, "Panel"));
  Panel.Container = true;
  auto& Inside = Panel.Add(Make("TLabel", "lblInside", K::ckControl, "Inside"));

  Engine().TranslateForm(Form, false);

  EXPECT_EQ(Form.FText, "Translated window");
  EXPECT_EQ(Form.Font.Name, "Form Face");
  EXPECT_EQ(Form.Font.Size, 12);
  EXPECT_EQ(Go.FText, "&Los");
  EXPECT_EQ(Go.FHint, "Startet");
  EXPECT_EQ(Quiet.FText, "Leise");
  EXPECT_EQ(Quiet.FHint, "");  // no designed hint: stays without one
  EXPECT_EQ(Combo.Items, (std::vector<std::string>{"Eins", "Zwei", "Three"}));
  EXPECT_EQ(Combo.Suspended, 0);
  EXPECT_EQ(Combo.Resumed, 1);
  EXPECT_EQ(Images.Items, (std::vector<std::string>{"Bild A"}));
  EXPECT_EQ(List.Columns, (std::vector<std::string>{"Name", "Dauer"}));
  EXPECT_EQ(List.Items, (std::vector<std::string>{"Erster", "Zweiter"}));
  EXPECT_EQ(List.SubItems, (std::vector<std::vector<std::string>>{{"Unter"}, {"sub2"}}));
  EXPECT_EQ(Edit.FText, "typed");
  EXPECT_EQ(Edit.FHint, "Name eingeben");
  EXPECT_EQ(Empty.FText, "Designed");
  EXPECT_EQ(Title.FText, "Titel");
  EXPECT_EQ(NoText.FText, "");
  EXPECT_EQ(Bound.FText, "Action text");
  EXPECT_EQ(Menu.FText, "&Datei");
  EXPECT_EQ(BoundMenu.FText, "From action");
  EXPECT_EQ(Column.FText, "Größe");
  EXPECT_EQ(Row.FText, "Codec");
  EXPECT_EQ(Bands.Columns, (std::vector<std::string>{"Video", "Audio", "Other"}));
  EXPECT_EQ(Unknown.FText, "tick");
  EXPECT_EQ(Panel.FText, "Panel text");
  EXPECT_EQ(Inside.FText, "Innen");  // read from the panel's own section
}

TEST_F(MultiLang, WalkDoesNothingWithoutALanguageFile) {
  FakeComponent Form("TTestForm", "TestForm", TztComponentKind::ckOther);
  Form.Window = true;
  Form.FText = "Designed";
  auto& Title = Form.Add(Make("TLabel", "lblTitle", TztComponentKind::ckControl, "Title"));
  Engine().SetLanguage("English.lng");
  Engine().TranslateForm(Form, false);
  EXPECT_EQ(Form.FText, "Designed");
  EXPECT_EQ(Title.FText, "Title");
  EXPECT_EQ(Form.Font.Name, "");
}

TEST_F(MultiLang, SetLanguageTranslatesOpenWindowsAndToolkitTexts) {
  struct Counter : IztLanguageListener {
    void LanguageChanged() override { ++Calls; }
    int Calls = 0;
  } Notified;
  FakeComponent Form("TTestForm", "TestForm", TztComponentKind::ckOther);
  Form.Window = true;
  Form.Listener = &Notified;
  TztToolkitTexts Texts;
  Engine().SetOpenWindowsProvider([&] { return std::vector<IztTranslatable*>{&Form}; });
  Engine().SetToolkitTextsHandler([&](const TztToolkitTexts& T) { Texts = T; });
  WriteLanguage("Walk.lng", std::string(kFormFile) + "[ztStrings]\nDatePopupToday=Heute\n");
  Engine().SetLanguage("Walk.lng");
  EXPECT_EQ(Form.FText, "Translated window");
  EXPECT_EQ(Notified.Calls, 1);
  EXPECT_EQ(Texts.DatePopupToday, "Heute");
  EXPECT_EQ(Texts.DatePopupClear, "Clear");
  EXPECT_EQ(Texts.DateError, "Invalid date");

  Engine().TranslateForm(Form, false);  // the base window's own call: no notification
  EXPECT_EQ(Notified.Calls, 1);
  Engine().SetOpenWindowsProvider(nullptr);
  Engine().SetToolkitTextsHandler(nullptr);
}

TEST(SplitValueLines, Table) {
  struct Case {
    std::string Value;
    std::vector<std::string> Lines;
  } Cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b", ""}},
      {"a\nb\rc", {"a", "b", "c"}},
  };
  for (const Case& C : Cases) EXPECT_EQ(SplitValueLines(C.Value), C.Lines) << C.Value;
}
