#include "ztMultiLang.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>

#include "ztIniFiles.h"
#include "ztRSStore.h"
#include "ztUtils.h"
#include "ztVersionInfo.h"

namespace tessera {

namespace fs = std::filesystem;

namespace {

const char* const kGeneral = "General";
const char* const kBuiltInFile = "English.lng";
const char* const kExtension = ".lng";
constexpr int kEnglish = 0x09;

std::string Lower(std::string_view Text) {
  std::string Result(Text);
  for (char& C : Result) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return Result;
}

std::string Upper(std::string_view Text) {
  std::string Result(Text);
  for (char& C : Result) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return Result;
}

std::string WithoutExtension(const std::string& Name) { return fs::path(Name).replace_extension().string(); }

struct TSubLang {
  const char* Territory;
  int Sub;
};

struct TLanguageCode {
  const char* Code;
  int Primary;
  std::vector<TSubLang> Subs;  // territory to sub-language; an unknown territory gives 1
};

// Primary and sub-language identifiers of the language identifiers the language files name.
const std::vector<TLanguageCode>& LanguageCodes() {
  static const std::vector<TLanguageCode> Codes = {
      {"af", 0x36, {}},
      {"ar", 0x01, {{"SA", 1}, {"IQ", 2}, {"EG", 3}, {"LY", 4}, {"DZ", 5}, {"MA", 6}, {"TN", 7}, {"OM", 8},
                    {"YE", 9}, {"SY", 10}, {"JO", 11}, {"LB", 12}, {"KW", 13}, {"AE", 14}, {"BH", 15}, {"QA", 16}}},
      {"az", 0x2c, {}},
      {"be", 0x23, {}},
      {"bg", 0x02, {}},
      {"bn", 0x45, {}},
      {"bs", 0x1a, {{"BA", 5}}},
      {"ca", 0x03, {}},
      {"cs", 0x05, {}},
      {"cy", 0x52, {}},
      {"da", 0x06, {}},
      {"de", 0x07, {{"DE", 1}, {"CH", 2}, {"AT", 3}, {"LU", 4}, {"LI", 5}}},
      {"el", 0x08, {}},
      {"en", 0x09, {{"US", 1}, {"GB", 2}, {"AU", 3}, {"CA", 4}, {"NZ", 5}, {"IE", 6}, {"ZA", 7}, {"JM", 8},
                    {"BZ", 10}, {"TT", 11}, {"ZW", 12}, {"PH", 13}, {"IN", 16}, {"MY", 17}, {"SG", 18}}},
      {"es", 0x0a, {{"ES", 3}, {"MX", 2}, {"GT", 4}, {"CR", 5}, {"PA", 6}, {"DO", 7}, {"VE", 8}, {"CO", 9},
                    {"PE", 10}, {"AR", 11}, {"EC", 12}, {"CL", 13}, {"UY", 14}, {"PY", 15}, {"BO", 16},
                    {"SV", 17}, {"HN", 18}, {"NI", 19}, {"PR", 20}, {"US", 21}}},
      {"et", 0x25, {}},
      {"eu", 0x2d, {}},
      {"fa", 0x29, {}},
      {"fi", 0x0b, {}},
      {"fo", 0x38, {}},
      {"fr", 0x0c, {{"FR", 1}, {"BE", 2}, {"CA", 3}, {"CH", 4}, {"LU", 5}, {"MC", 6}}},
      {"ga", 0x3c, {{"IE", 2}}},
      {"gl", 0x56, {}},
      {"gu", 0x47, {}},
      {"he", 0x0d, {}},
      {"hi", 0x39, {}},
      {"hr", 0x1a, {{"HR", 1}, {"BA", 4}}},
      {"hu", 0x0e, {}},
      {"hy", 0x2b, {}},
      {"id", 0x21, {}},
      {"is", 0x0f, {}},
      {"it", 0x10, {{"IT", 1}, {"CH", 2}}},
      {"ja", 0x11, {}},
      {"ka", 0x37, {}},
      {"kk", 0x3f, {}},
      {"kn", 0x4b, {}},
      {"ko", 0x12, {}},
      {"lt", 0x27, {}},
      {"lv", 0x26, {}},
      {"mk", 0x2f, {}},
      {"ml", 0x4c, {}},
      {"mn", 0x50, {}},
      {"mr", 0x4e, {}},
      {"ms", 0x3e, {{"MY", 1}, {"BN", 2}}},
      {"mt", 0x3a, {}},
      {"nb", 0x14, {}},
      {"nl", 0x13, {{"NL", 1}, {"BE", 2}}},
      {"nn", 0x14, {{"NO", 2}}},
      {"no", 0x14, {}},
      {"pa", 0x46, {}},
      {"pl", 0x15, {}},
      {"pt", 0x16, {{"BR", 1}, {"PT", 2}}},
      {"ro", 0x18, {}},
      {"ru", 0x19, {}},
      {"sk", 0x1b, {}},
      {"sl", 0x24, {}},
      {"sq", 0x1c, {}},
      {"sr", 0x1a, {{"RS", 3}, {"ME", 3}, {"BA", 7}}},
      {"sv", 0x1d, {{"SE", 1}, {"FI", 2}}},
      {"sw", 0x41, {}},
      {"ta", 0x49, {}},
      {"te", 0x4a, {}},
      {"th", 0x1e, {}},
      {"tr", 0x1f, {}},
      {"uk", 0x22, {}},
      {"ur", 0x20, {{"PK", 1}, {"IN", 2}}},
      {"uz", 0x43, {}},
      {"vi", 0x2a, {}},
      {"zh", 0x04, {{"TW", 1}, {"CN", 2}, {"HK", 3}, {"SG", 4}, {"MO", 5}}},
  };
  return Codes;
}

// Default folders, following the executable.
fs::path DefaultLanguageFolder() { return TztUtils::GetExeFolder() / "Language" / ""; }

fs::path DefaultChoiceFile() {
  fs::path Folder;
  if (TztUtils::IsPortableEdition()) {
    Folder = TztUtils::GetExeFolder() / "Language";
  } else {
    const std::string AppData = TFileUtils::GetAppDataFolder();
    if (AppData.empty())
      Folder = TztUtils::GetExeFolder() / "Language";
    else
      Folder = fs::path(AppData) / TztVersionInfo::GetProductName("") / "Language";
  }
  std::error_code Ec;
  fs::create_directories(Folder, Ec);
  return Folder / "Language.ini";
}

void Notify(const std::vector<IztLanguageListener*>& Listeners) {
  // A copy: a listener may unregister itself while it is called.
  const std::vector<IztLanguageListener*> Copy = Listeners;
  for (IztLanguageListener* Listener : Copy) Listener->LanguageChanged();
}

void AddUnique(std::vector<IztLanguageListener*>& List, IztLanguageListener* Listener) {
  if (Listener && std::find(List.begin(), List.end(), Listener) == List.end()) List.push_back(Listener);
}

void RemoveFrom(std::vector<IztLanguageListener*>& List, IztLanguageListener* Listener) {
  List.erase(std::remove(List.begin(), List.end(), Listener), List.end());
}

bool ContainsNoCase(const std::string& Text, const char* Part) {
  return Lower(Text).find(Part) != std::string::npos;
}

// Detaches a combo box's events for the time its items change, and re-attaches them on every path.
class TItemEventsSuspension {
 public:
  explicit TItemEventsSuspension(IztTranslatable& Component) : FComponent(Component) { FComponent.SuspendItemEvents(); }
  ~TItemEventsSuspension() { FComponent.ResumeItemEvents(); }
  TItemEventsSuspension(const TItemEventsSuspension&) = delete;
  TItemEventsSuspension& operator=(const TItemEventsSuspension&) = delete;

 private:
  IztTranslatable& FComponent;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Language identifiers

bool TryParseHex(std::string_view Text, int& Value) {
  while (!Text.empty() && std::isspace(static_cast<unsigned char>(Text.front()))) Text.remove_prefix(1);
  while (!Text.empty() && std::isspace(static_cast<unsigned char>(Text.back()))) Text.remove_suffix(1);
  if (Text.empty() || Text.size() > 7) return false;
  int Result = 0;
  for (char C : Text) {
    int Digit;
    if (C >= '0' && C <= '9')
      Digit = C - '0';
    else if (C >= 'a' && C <= 'f')
      Digit = C - 'a' + 10;
    else if (C >= 'A' && C <= 'F')
      Digit = C - 'A' + 10;
    else
      return false;
    Result = Result * 16 + Digit;
  }
  Value = Result;
  return true;
}

int LangIDFromLocaleName(std::string_view Locale) {
  // language[_territory][.codeset][@modifier]
  const std::string_view Base = Locale.substr(0, Locale.find_first_of(".@"));
  if (Base.empty() || Base == "C" || Base == "POSIX") return MakeLangID(kEnglish, 1);
  const size_t Sep = Base.find_first_of("_-");
  const std::string Language = Lower(Base.substr(0, Sep));
  const std::string Territory = Sep == std::string_view::npos ? std::string() : Upper(Base.substr(Sep + 1));
  const bool Latin = Locale.find("@latin") != std::string_view::npos;
  for (const TLanguageCode& Code : LanguageCodes()) {
    if (Language != Code.Code) continue;
    int Sub = 1;
    for (const TSubLang& S : Code.Subs)
      if (Territory == S.Territory) Sub = S.Sub;
    if (Language == "sr") Sub = Latin ? (Territory == "BA" ? 6 : 2) : (Sub == 1 ? 3 : Sub);
    if (Language == "zh" && Territory.empty()) Sub = 2;  // plain "zh" means simplified Chinese
    if (Language == "es" && Territory.empty()) Sub = 3;
    return MakeLangID(Code.Primary, Sub);
  }
  return 0;
}

int UserDefaultLangID(const TGetEnv& GetEnv) {
  for (const char* Name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* Value = GetEnv ? GetEnv(Name) : std::getenv(Name);
    if (Value && *Value) return LangIDFromLocaleName(Value);
  }
  return MakeLangID(kEnglish, 1);
}

std::vector<std::string> SplitValueLines(const std::string& Value) {
  std::vector<std::string> Lines;
  if (Value.empty()) return Lines;
  std::string Line;
  for (size_t I = 0; I < Value.size(); ++I) {
    const char C = Value[I];
    if (C == '\r' || C == '\n') {
      Lines.push_back(Line);
      Line.clear();
      if (C == '\r' && I + 1 < Value.size() && Value[I + 1] == '\n') ++I;
    } else {
      Line += C;
    }
  }
  Lines.push_back(Line);
  return Lines;
}

TztFont TztDefaultSystemInfo::GetMenuFont() const { return TztFont{"Sans Serif", 1, 9}; }

bool TztDefaultSystemInfo::HasDoubleByteOrMiddleEastSupport() const {
  switch (PrimaryLangID(UserDefaultLangID())) {
    case 0x04:  // Chinese
    case 0x11:  // Japanese
    case 0x12:  // Korean
    case 0x01:  // Arabic
    case 0x0d:  // Hebrew
    case 0x29:  // Farsi
    case 0x20:  // Urdu
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Engine

TztMultiLang& TztMultiLang::Instance() {
  static TztMultiLang Engine;
  return Engine;
}

TztMultiLang::TztMultiLang() = default;
TztMultiLang::~TztMultiLang() = default;

fs::path TztMultiLang::GetLanguageFolder() const {
  if (FLanguageFolder.empty()) return DefaultLanguageFolder();
  return FLanguageFolder / "";
}

void TztMultiLang::SetLanguageFolder(const fs::path& Folder) { FLanguageFolder = Folder; }

fs::path TztMultiLang::GetChoiceFile() const { return FChoiceFile.empty() ? DefaultChoiceFile() : FChoiceFile; }

void TztMultiLang::SetChoiceFile(const fs::path& FileName) { FChoiceFile = FileName; }

void TztMultiLang::SetSystemInfo(std::shared_ptr<IztSystemInfo> Info) { FSystemInfo = std::move(Info); }

void TztMultiLang::SetUserLangIDProvider(std::function<int()> Provider) { FUserLangID = std::move(Provider); }

void TztMultiLang::SetOpenWindowsProvider(std::function<std::vector<IztTranslatable*>()> Provider) {
  FOpenWindows = std::move(Provider);
}

void TztMultiLang::SetDataModulesProvider(std::function<std::vector<IztTranslatable*>()> Provider) {
  FDataModules = std::move(Provider);
}

void TztMultiLang::SetToolkitTextsHandler(std::function<void(const TztToolkitTexts&)> Handler) {
  FToolkitTexts = std::move(Handler);
}

const IztSystemInfo& TztMultiLang::SystemInfo() const {
  static const TztDefaultSystemInfo Default;
  if (FSystemInfo) return *FSystemInfo;
  return Default;
}

namespace {

TLanguageFileInfo InfoOf(const TztLanguageIniFile& File) {
  TLanguageFileInfo Info;
  Info.FileName = File.FileName();
  Info.LanguageName = File.ReadString(kGeneral, "LanguageName", "");
  int Value = 0;
  Info.LangID = TryParseHex(File.ReadString(kGeneral, "LangID", ""), Value) ? Value : kEnglish;
  const std::string Subs = File.ReadString(kGeneral, "SubLangIDs", "");
  for (const std::string& Item : TStrUtils::Split(Subs, ",", 0))
    Info.SubLangIDs.push_back(TryParseHex(Item, Value) ? Value : 0);
  return Info;
}

}  // namespace

TLanguageFileInfo TztMultiLang::ReadLanguageFileInfo(const fs::path& FileName) {
  return InfoOf(TztLanguageIniFile(FileName));
}

std::vector<TLanguageFileInfo> TztMultiLang::GetLanguageFiles() const {
  std::vector<TLanguageFileInfo> Result;
  const std::vector<std::string> Files =
      TFileUtils::FindFiles(GetLanguageFolder().string(), "*.lng", faReadOnly | faHidden | faSysFile | faArchive);
  for (const std::string& File : Files) Result.push_back(ReadLanguageFileInfo(File));
  return Result;
}

int TztMultiLang::ChooseUserLanguage(const std::vector<TLanguageFileInfo>& Files, int UserLangID) {
  const int Primary = PrimaryLangID(UserLangID);
  const int Sub = SubLangID(UserLangID);
  int Candidate = -1;
  for (size_t I = 0; I < Files.size(); ++I) {
    const TLanguageFileInfo& Info = Files[I];
    if (Info.LangID == Primary) {
      if (std::find(Info.SubLangIDs.begin(), Info.SubLangIDs.end(), Sub) != Info.SubLangIDs.end())
        return static_cast<int>(I);
      Candidate = static_cast<int>(I);
    } else if (Info.LangID == kEnglish && Candidate < 0) {
      Candidate = static_cast<int>(I);
    }
  }
  return Candidate;
}

int TztMultiLang::ChooseUserLanguage(const std::vector<TLanguageFileInfo>& Files) const {
  return ChooseUserLanguage(Files, FUserLangID ? FUserLangID() : UserDefaultLangID());
}

void TztMultiLang::WriteChoice(const std::string& Value) {
  TIniFile Choice(GetChoiceFile());
  if (!IniNamesEqual(Choice.ReadString(kGeneral, "Language", ""), Value))
    Choice.WriteString(kGeneral, "Language", Value);
}

std::string TztMultiLang::GetLanguageFileName() {
  const TIniFile Choice(GetChoiceFile());
  std::string Value = Choice.ReadString(kGeneral, "Language", "");
  if (!Value.empty()) {
    std::error_code Ec;
    if (!fs::is_regular_file(GetLanguageFolder() / (Value + kExtension), Ec)) Value.clear();
  }
  if (Value.empty()) {
    const std::vector<TLanguageFileInfo> Files = GetLanguageFiles();
    const int Index = Files.empty() ? -1 : ChooseUserLanguage(Files);
    if (Index >= 0) {
      // Used even when the choice cannot be stored (a read-only settings folder).
      Value = Files[Index].FileName.stem().string();
      WriteChoice(Value);
    } else {
      Value = Choice.ReadString(kGeneral, "Language", kBuiltInFile);
    }
  }
  if (!fs::path(Value).has_extension()) Value += kExtension;
  return Value;
}

void TztMultiLang::LoadLanguage() { SetLanguage(GetLanguageFileName()); }

void TztMultiLang::SetLanguage(const std::string& Name) {
  FCurrentFileName = Name;
  WriteChoice(WithoutExtension(Name));
  Notify(FSettingsListeners);
  if (!FLoaded && IniNamesEqual(Name, kBuiltInFile)) return;
  if (!FLoaded || !IniNamesEqual(FLoaded->FileName().filename().string(), Name))
    FLoaded = std::make_unique<TztLanguageIniFile>(GetLanguageFolder() / Name);
  if (FToolkitTexts)
    FToolkitTexts(TztToolkitTexts{TztRSStore::DatePopupClear(), TztRSStore::DatePopupNow(), TztRSStore::DatePopupOK(),
                                  TztRSStore::DatePopupToday(), TztRSStore::DateError()});
  if (FOpenWindows)
    for (IztTranslatable* Window : FOpenWindows()) TranslateForm(*Window, true);
  if (FDataModules)
    for (IztTranslatable* Module : FDataModules()) TranslateDataModule(*Module, true);
  Notify(FListeners);
}

bool TztMultiLang::IsBuiltInLanguage() const {
  return !FLoaded || IniNamesEqual(FCurrentFileName, kBuiltInFile);
}

std::string TztMultiLang::ReadLoaded(const std::string& Section, const std::string& Key,
                                     const std::string& Default) const {
  return FLoaded ? FLoaded->ReadString(Section, Key, Default) : Default;
}

std::string TztMultiLang::GetString(const std::string& Key, const std::string& Default) const {
  if (IsBuiltInLanguage()) return Default;
  return ExpandCrLfMarkers(FLoaded->ReadString("Strings", Key, Default));
}

std::string TztMultiLang::GetLibString(const std::string& Key, const std::string& Default) const {
  if (IsBuiltInLanguage()) return Default;
  return ExpandCrLfMarkers(FLoaded->ReadString("ztStrings", Key, Default));
}

std::string TztMultiLang::GetLanguageName() const { return ReadLoaded(kGeneral, "LanguageName", ""); }

std::string TztMultiLang::GetTranslatorName() const { return ReadLoaded(kGeneral, "TranslatorName", ""); }

int TztMultiLang::GetLangID() const { return FLoaded ? InfoOf(*FLoaded).LangID : kEnglish; }

std::vector<int> TztMultiLang::GetSubLangIDs() const { return FLoaded ? InfoOf(*FLoaded).SubLangIDs : std::vector<int>{}; }

int TztMultiLang::GetLargerFontSize() const {
  if (!FLoaded) return 10;
  if (FLoaded->ReadBool(kGeneral, "UseSystemFont", true))
    return SystemInfo().GetMenuFont().Size + FLoaded->ReadInteger(kGeneral, "LargerFontSizeInc", 2);
  return FLoaded->ReadInteger(kGeneral, "LargerFontSize", 10);
}

int TztMultiLang::GetLargestFontSize() const {
  if (!FLoaded) return 12;
  if (FLoaded->ReadBool(kGeneral, "UseSystemFont", true)) {
    const int Default = SystemInfo().HasDoubleByteOrMiddleEastSupport() ? 2 : 4;
    int Inc = FLoaded->ReadInteger(kGeneral, "LargestFontSizeInc", Default);
    if (Inc < 0) Inc = Default;
    return SystemInfo().GetMenuFont().Size + Inc;
  }
  return FLoaded->ReadInteger(kGeneral, "LargestFontSize", 12);
}

TztFont TztMultiLang::GetFormFont() const {
  TztFont Font = SystemInfo().GetMenuFont();
  if (FLoaded && !FLoaded->ReadBool(kGeneral, "UseSystemFont", true)) {
    Font.Name = FLoaded->ReadString(kGeneral, "FontName", Font.Name);
    Font.Charset = FLoaded->ReadInteger(kGeneral, "FontCharset", 1);
    Font.Size = FLoaded->ReadInteger(kGeneral, "FontSize", Font.Size);
  }
  return Font;
}

std::string TztMultiLang::ReadComponentText(const std::string& Section, const std::string& Key) const {
  return FLoaded ? ExpandCrLfMarkers(FLoaded->ReadString(Section, Key, "")) : std::string();
}

void TztMultiLang::TranslateForm(IztTranslatable& Form, bool NotifyForm) {
  WalkComponents(Form, "");
  if (NotifyForm)
    if (IztLanguageListener* Listener = Form.AsLanguageListener()) Listener->LanguageChanged();
}

void TztMultiLang::TranslateDataModule(IztTranslatable& Module, bool NotifyModule) {
  TranslateForm(Module, NotifyModule);
}

void TztMultiLang::WalkComponents(IztTranslatable& Object, std::string Section) {
  if (!FLoaded) return;
  if (Section.empty()) Section = Object.ClassName();
  if (Object.IsWindow()) {
    const std::string Caption = ReadComponentText(Section, Section.empty() ? Section : Section.substr(1));
    if (!Caption.empty()) Object.SetText(Caption);
    Object.SetFont(GetFormFont());
  }
  for (IztTranslatable* Component : Object.Components()) {
    if (!Component) continue;
    TranslateComponent(*Component, Section);
    if (Component->IsContainer()) WalkComponents(*Component, Component->ClassName());
  }
}

void TztMultiLang::TranslateComponent(IztTranslatable& Component, const std::string& Section) {
  const std::string Key = Component.Name();
  if (Key.empty()) return;
  auto Read = [&](const std::string& K) { return ReadComponentText(Section, K); };
  auto SetTextFrom = [&](const std::string& K) {
    const std::string Value = Read(K);
    if (!Value.empty()) Component.SetText(Value);
  };
  auto SetHintFrom = [&] {
    if (Component.Hint().empty()) return;
    const std::string Value = Read(Key + ".Hint");
    if (!Value.empty()) Component.SetHint(Value);
  };

  switch (Component.Kind()) {
    case TztComponentKind::ckAction:
      SetTextFrom(Key);
      SetHintFrom();
      break;
    case TztComponentKind::ckGridColumn:
    case TztComponentKind::ckEditorRow:
      SetTextFrom(Key);
      break;
    case TztComponentKind::ckSubmenuItem:
      if (!Component.IsBoundToAction()) SetTextFrom(Key);
      break;
    case TztComponentKind::ckListView: {
      const std::vector<std::string> Columns = SplitValueLines(Read(Key));
      const int ColumnCount = std::min<int>(static_cast<int>(Columns.size()), Component.ColumnCount());
      for (int I = 0; I < ColumnCount; ++I) Component.SetColumnCaption(I, Columns[I]);
      const std::vector<std::string> Lines = SplitValueLines(Read(Key + ".Items"));
      size_t Next = 0;
      for (int Item = 0; Item < Component.ItemCount() && Next < Lines.size(); ++Item) {
        Component.SetItemText(Item, Lines[Next++]);
        for (int Sub = 0; Sub < Component.SubItemCount(Item) && Next < Lines.size(); ++Sub)
          Component.SetSubItemText(Item, Sub, Lines[Next++]);
      }
      break;
    }
    case TztComponentKind::ckImageComboBox:
    case TztComponentKind::ckComboBox: {
      const std::vector<std::string> Lines = SplitValueLines(Read(Key));
      const int Count = std::min<int>(static_cast<int>(Lines.size()), Component.ItemCount());
      if (Count == 0) break;
      TItemEventsSuspension Suspended(Component);
      for (int I = 0; I < Count; ++I) Component.SetItemText(I, Lines[I]);
      break;
    }
    case TztComponentKind::ckBandedGridView: {
      const std::vector<std::string> Bands = SplitValueLines(Read(Key + ".Bands"));
      const int Count = std::min<int>(static_cast<int>(Bands.size()), Component.ColumnCount());
      for (int I = 0; I < Count; ++I) Component.SetColumnCaption(I, Bands[I]);
      break;
    }
    case TztComponentKind::ckControl: {
      if (Component.IsBoundToAction()) break;
      const std::string ClassName = Component.ClassName();
      if (!ContainsNoCase(ClassName, "edit") && !ContainsNoCase(ClassName, "memo") &&
          !ContainsNoCase(ClassName, "combo") && !Component.Text().empty())
        SetTextFrom(Key);
      SetHintFrom();
      break;
    }
    case TztComponentKind::ckOther:
      break;
  }
}

void TztMultiLang::AddSettingsListener(IztLanguageListener* Listener) { AddUnique(FSettingsListeners, Listener); }
void TztMultiLang::RemoveSettingsListener(IztLanguageListener* Listener) { RemoveFrom(FSettingsListeners, Listener); }
void TztMultiLang::AddListener(IztLanguageListener* Listener) { AddUnique(FListeners, Listener); }
void TztMultiLang::RemoveListener(IztLanguageListener* Listener) { RemoveFrom(FListeners, Listener); }

}  // namespace tessera
