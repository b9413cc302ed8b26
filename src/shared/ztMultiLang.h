#pragma once
// Multi-language engine.
//
// English is built in: every message has an English default compiled into the program, and windows
// are designed with English texts. Every other language is a language file "<name>.lng" (UTF-8 with
// byte-order mark, ini text) in the language folder next to the executable. The chosen language is
// kept as "General"/"Language" (the file name without extension) in the choice file "Language.ini".
//
// The engine is platform-free. The windows reach it through three seams:
//  - IztSystemInfo: the desktop's menu font and whether it runs with East Asian or Middle Eastern
//    scripts (a default derived from the locale serves the core and the tests);
//  - IztTranslatable: an adapter around a window or one of its components, for the component walk
//    (TranslateForm); the window layer implements it for its toolkit;
//  - SetOpenWindowsProvider / SetDataModulesProvider / SetToolkitTextsHandler: what SetLanguage
//    re-translates at run time and where the toolkit's own date-editor texts go.
//
// data/Language/English.lng lists every window section and component name the program's windows
// use (their object names); translations carry the same keys.
//
// Ownership: the engine owns the loaded language file. Listeners, system info and adapters are not
// owned; listeners must unregister before they are destroyed.
//
// Threading: everything belongs to the user-interface thread, except that GetString and GetLibString
// may also be called from worker threads while no SetLanguage runs (they only read the loaded file).
//
// Failures: a missing, empty or broken language file reads as an empty document, so every look-up
// returns its default; nothing here throws for bad files.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessera {

class TUTF8IniFile;
using TztLanguageIniFile = TUTF8IniFile;

// One language file found in the language folder.
struct TLanguageFileInfo {
  std::filesystem::path FileName;  // full path
  std::string LanguageName;        // "General"/"LanguageName"
  int LangID = 9;                  // "General"/"LangID", hexadecimal; 9 is English
  std::vector<int> SubLangIDs;     // "General"/"SubLangIDs", comma-separated hexadecimal
};

class IztLanguageListener {
 public:
  virtual void LanguageChanged() = 0;

 protected:
  ~IztLanguageListener() = default;
};

struct TztFont {
  std::string Name;
  int Charset = 1;  // the default character set
  int Size = 9;     // points
};

// What the desktop tells about fonts and scripts. The windows install their own implementation.
class IztSystemInfo {
 public:
  virtual ~IztSystemInfo() = default;
  virtual TztFont GetMenuFont() const = 0;
  virtual bool HasDoubleByteOrMiddleEastSupport() const = 0;
};

// Core default: a 9-point sans-serif menu font; East Asian or Middle Eastern support when the user's
// locale language is Chinese, Japanese, Korean, Arabic, Hebrew, Farsi or Urdu.
class TztDefaultSystemInfo : public IztSystemInfo {
 public:
  TztFont GetMenuFont() const override;
  bool HasDoubleByteOrMiddleEastSupport() const override;
};

// Kinds of components the walk tells apart; the window layer maps its toolkit's classes onto them.
enum class TztComponentKind {
  ckAction,          // caption (key), hint (key.Hint) when it has one
  ckGridColumn,      // caption
  ckEditorRow,       // row caption of a vertical-grid editor or category row
  ckSubmenuItem,     // caption, unless bound to an action
  ckListView,        // column captions (key) and items with sub-items (key.Items)
  ckImageComboBox,   // item descriptions, change event detached meanwhile
  ckComboBox,        // item texts, click event detached meanwhile, selection kept
  ckBandedGridView,  // band captions (key.Bands), through the column operations
  ckControl,         // any other visual control: text and hint
  ckOther            // left alone
};

// Adapter around a window or a component for the translation walk.
class IztTranslatable {
 public:
  virtual ~IztTranslatable() = default;
  virtual std::string ClassName() const = 0;
  virtual std::string Name() const = 0;
  virtual TztComponentKind Kind() const { return TztComponentKind::ckOther; }
  virtual bool IsWindow() const { return false; }
  // A panel or tab sheet: the components it owns are walked too, with its class name as section.
  virtual bool IsContainer() const { return false; }
  virtual bool IsBoundToAction() const { return false; }
  // Owned components, in ownership order.
  virtual std::vector<IztTranslatable*> Components() { return {}; }

  virtual std::string Text() const { return {}; }  // caption or text
  virtual void SetText(const std::string&) {}
  virtual std::string Hint() const { return {}; }
  virtual void SetHint(const std::string&) {}

  // Columns of a list view, bands of a banded grid view.
  virtual int ColumnCount() const { return 0; }
  virtual void SetColumnCaption(int, const std::string&) {}
  // Items of a list view or combo box (descriptions for an image combo box).
  virtual int ItemCount() const { return 0; }
  virtual int SubItemCount(int) const { return 0; }
  virtual void SetItemText(int, const std::string&) {}
  virtual void SetSubItemText(int, int, const std::string&) {}
  // Called around item changes of combo boxes: detach and re-attach their change or click event.
  virtual void SuspendItemEvents() {}
  virtual void ResumeItemEvents() {}

  virtual void SetFont(const TztFont&) {}
  virtual IztLanguageListener* AsLanguageListener() { return nullptr; }
};

// The five texts of the toolkit's date editor, handed over by SetLanguage.
struct TztToolkitTexts {
  std::string DatePopupClear, DatePopupNow, DatePopupOK, DatePopupToday, DateError;
};

// The user's default language identifier from the locale environment: LC_ALL, then LC_MESSAGES,
// then LANG (the first that is set and not empty). Low 10 bits: primary language; above: sub-language.
// "C", "POSIX" and an unset locale give English (United States).
using TGetEnv = std::function<const char*(const char*)>;
int UserDefaultLangID(const TGetEnv& GetEnv = nullptr);
// A locale name such as "de_AT.UTF-8@euro" as a language identifier; 0 when the language is unknown.
int LangIDFromLocaleName(std::string_view Locale);
constexpr int MakeLangID(int Primary, int Sub) { return (Sub << 10) | Primary; }
constexpr int PrimaryLangID(int LangID) { return LangID & 0x3FF; }
constexpr int SubLangID(int LangID) { return LangID >> 10; }

// Hexadecimal number without prefix, as in "LangID" and "SubLangIDs"; false when it does not parse.
bool TryParseHex(std::string_view Text, int& Value);

class TztMultiLang {
 public:
  static TztMultiLang& Instance();
  ~TztMultiLang();
  TztMultiLang(const TztMultiLang&) = delete;
  TztMultiLang& operator=(const TztMultiLang&) = delete;

  // Folders. The defaults follow the executable (see the .cpp); tests and front ends may set them.
  std::filesystem::path GetLanguageFolder() const;  // with a trailing separator
  void SetLanguageFolder(const std::filesystem::path& Folder);
  // The choice file; its folder is created whenever the default path is computed.
  std::filesystem::path GetChoiceFile() const;
  void SetChoiceFile(const std::filesystem::path& FileName);

  void SetSystemInfo(std::shared_ptr<IztSystemInfo> Info);  // null restores the default
  void SetUserLangIDProvider(std::function<int()> Provider);  // null restores the environment's
  void SetOpenWindowsProvider(std::function<std::vector<IztTranslatable*>()> Provider);
  void SetDataModulesProvider(std::function<std::vector<IztTranslatable*>()> Provider);
  void SetToolkitTextsHandler(std::function<void(const TztToolkitTexts&)> Handler);

  void LoadLanguage();  // SetLanguage(GetLanguageFileName())
  std::string GetLanguageFileName();
  void SetLanguage(const std::string& Name);
  // The current language file name, without folder, with extension ("English.lng").
  const std::string& GetCurrentLanguageFileName() const { return FCurrentFileName; }
  bool IsLanguageFileLoaded() const { return FLoaded != nullptr; }
  bool IsBuiltInLanguage() const;

  std::string GetString(const std::string& Key, const std::string& Default) const;
  std::string GetLibString(const std::string& Key, const std::string& Default) const;

  std::string GetLanguageName() const;
  std::string GetTranslatorName() const;
  int GetLangID() const;
  std::vector<int> GetSubLangIDs() const;
  int GetLargerFontSize() const;
  int GetLargestFontSize() const;
  // The window font: a copy of the system menu font, or the language file's font when
  // "UseSystemFont" is false.
  TztFont GetFormFont() const;

  // Value for a window component, "{CrLf}" expanded; empty when no file is loaded or the key is
  // missing.
  std::string ReadComponentText(const std::string& Section, const std::string& Key) const;
  void TranslateForm(IztTranslatable& Form, bool Notify);
  void TranslateDataModule(IztTranslatable& Module, bool Notify);

  void AddSettingsListener(IztLanguageListener* Listener);
  void RemoveSettingsListener(IztLanguageListener* Listener);
  void AddListener(IztLanguageListener* Listener);
  void RemoveListener(IztLanguageListener* Listener);

  std::vector<TLanguageFileInfo> GetLanguageFiles() const;
  // Index of the record that suits the user's language best, or -1.
  int ChooseUserLanguage(const std::vector<TLanguageFileInfo>& Files) const;
  static int ChooseUserLanguage(const std::vector<TLanguageFileInfo>& Files, int UserLangID);
  static TLanguageFileInfo ReadLanguageFileInfo(const std::filesystem::path& FileName);

 private:
  TztMultiLang();
  std::string ReadLoaded(const std::string& Section, const std::string& Key, const std::string& Default) const;
  void WriteChoice(const std::string& Value);
  void WalkComponents(IztTranslatable& Object, std::string Section);
  void TranslateComponent(IztTranslatable& Component, const std::string& Section);
  const IztSystemInfo& SystemInfo() const;

  std::filesystem::path FLanguageFolder;  // empty: the default
  std::filesystem::path FChoiceFile;      // empty: the default
  std::string FCurrentFileName;
  std::unique_ptr<TztLanguageIniFile> FLoaded;
  std::vector<IztLanguageListener*> FSettingsListeners;
  std::vector<IztLanguageListener*> FListeners;
  std::shared_ptr<IztSystemInfo> FSystemInfo;
  std::function<int()> FUserLangID;
  std::function<std::vector<IztTranslatable*>()> FOpenWindows;
  std::function<std::vector<IztTranslatable*>()> FDataModules;
  std::function<void(const TztToolkitTexts&)> FToolkitTexts;
};

// Splits a multi-line value at CR LF (and lone LF or CR) into its lines.
std::vector<std::string> SplitValueLines(const std::string& Value);

}  // namespace tessera
