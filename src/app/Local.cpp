#include "Local.h"

#include <system_error>

#include "AppInfo.h"
#include "ztIniFiles.h"
#include "ztUtils.h"

#ifndef TESSERA_LATEST_VER_INFO_URL
#define TESSERA_LATEST_VER_INFO_URL "https://tessera-converter.example/update/lvi.txt"
#endif
#ifndef TESSERA_PRODUCT_WEBSITE_URL
#define TESSERA_PRODUCT_WEBSITE_URL "https://tessera-converter.example/"
#endif
#ifndef TESSERA_SUPPORT_EMAIL
#define TESSERA_SUPPORT_EMAIL "support@tessera-converter.example"
#endif

namespace tessera {

namespace fs = std::filesystem;

namespace {

const char* const kEnglishFolder = "English";

bool IsFolder(const fs::path& Path) {
  std::error_code Ec;
  return fs::is_directory(Path, Ec);
}

}  // namespace

TLocal& TLocal::Instance() {
  static TLocal Local;
  return Local;
}

TLocal::TLocal() : FLanguageFolder(ComputeLanguageFolder()) { TztMultiLang::Instance().AddSettingsListener(this); }

TLocal::~TLocal() { TztMultiLang::Instance().RemoveSettingsListener(this); }

fs::path TLocal::ComputeLanguageFolder() {
  const std::string Language =
      TIniFile(TAppInfo::GetLanguageIniFile()).ReadString("General", "Language", kEnglishFolder);
  // A name with separators or dots-only would leave the language folder.
  const fs::path Name(Language);
  if (!Language.empty() && Name.filename() == Name && Language != "." && Language != "..") {
    const fs::path Folder = TAppInfo::GetLanguageFolder() / Language / "";
    if (IsFolder(Folder)) return Folder;
  }
  return TAppInfo::GetLanguageFolder() / kEnglishFolder / "";
}

void TLocal::LanguageChanged() {
  fs::path Folder = ComputeLanguageFolder();
  std::lock_guard<std::mutex> Guard(FLock);
  if (Folder != FLanguageFolder) FLanguageFolder = std::move(Folder);
}

fs::path TLocal::GetLanguageFolder() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FLanguageFolder;
}

fs::path TLocal::GetFileName() const { return GetLanguageFolder() / "Local.ini"; }

std::string TLocal::Read(const char* Section, const char* Key, const std::string& Default) const {
  return TIniFile(GetFileName()).ReadString(Section, Key, Default);
}

std::string TLocal::DefaultLatestVerInfoFileURL() { return TESSERA_LATEST_VER_INFO_URL; }
std::string TLocal::DefaultProductWebsiteURL() { return TESSERA_PRODUCT_WEBSITE_URL; }
std::string TLocal::DefaultSupportEmail() { return TESSERA_SUPPORT_EMAIL; }

std::string TLocal::GetCompanyName() const { return Read("General", "CompanyName", ""); }
std::string TLocal::GetProductName() const { return Read("General", "ProductName", ""); }
std::string TLocal::GetLatestVerInfoFileURL() const {
  return Read("URL", "LatestVerInfoFileURL", DefaultLatestVerInfoFileURL());
}

std::string TLocal::GetNewsInfoURL() const {
  const std::string Override = TIniFile(TAppInfo::GetLinksFile()).ReadString("General", "NewsInfoURL", "");
  return Override.empty() ? Read("URL", "NewsInfoURL", "") : Override;
}

std::string TLocal::GetProductWebsiteURL() const {
  return Read("URL", "ProductWebsiteURL", DefaultProductWebsiteURL());
}
std::string TLocal::GetSupportEmail() const { return Read("URL", "SupportEmail", DefaultSupportEmail()); }

fs::path TLocal::GetHelpFile() const {
  const fs::path Exe = TztUtils::GetExeFileName().filename();
  const fs::path Folder = GetLanguageFolder();
  fs::path Help = Exe;
  Help.replace_extension(".help");
  if (TztMultiLang::Instance().IsBuiltInLanguage()) return Folder / Help;
  // The folder's own name: the last non-empty element of a path ending in a separator.
  const std::string FolderName = Folder.parent_path().filename().string();
  const fs::path Localised = Folder / (Exe.stem().string() + "-" + FolderName + ".help");
  if (IsFolder(Localised)) return Localised;
  return TAppInfo::GetLanguageFolder() / kEnglishFolder / Help;
}

}  // namespace tessera
