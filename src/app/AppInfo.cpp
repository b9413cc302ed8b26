#include "AppInfo.h"

#include <cstdlib>
#include <ctime>
#include <string_view>
#include <system_error>

#include "Local.h"
#include "ztUtils.h"
#include "ztVersionInfo.h"

namespace tessera {

namespace fs = std::filesystem;

namespace {

constexpr int kFirstCopyrightYear = 2009;

fs::path WithSeparator(const fs::path& Folder) { return Folder / ""; }

fs::path CreatedFolder(const fs::path& Folder) {
  std::error_code Ec;
  fs::create_directories(Folder, Ec);
  return WithSeparator(Folder);
}

}  // namespace

fs::path TAppInfo::GetAppFolder() { return WithSeparator(TztUtils::GetExeFolder()); }

fs::path TAppInfo::GetUserDataFolder() {
  if (TztUtils::IsPortableEdition()) return GetAppFolder();
  const std::string AppData = TFileUtils::GetAppDataFolder();
  if (AppData.empty()) return GetAppFolder();
  return CreatedFolder(fs::path(AppData) / TztVersionInfo::GetProductName(""));
}

fs::path TAppInfo::GetLanguageFolder() { return GetAppFolder() / "Language" / ""; }

fs::path TAppInfo::GetLanguageIniFile() { return GetUserDataFolder() / "Language" / "Language.ini"; }

fs::path TAppInfo::GetLibAVFolder() { return GetAppFolder() / "LibAV"; }

fs::path TAppInfo::GetOptionsFile() {
  // The command-line front end ("<name>-cli") shares the desktop program's settings file.
  std::string Name = TztUtils::GetExeFileName().stem().string();
  constexpr std::string_view CliSuffix = "-cli";
  if (Name.size() > CliSuffix.size() && Name.compare(Name.size() - CliSuffix.size(), CliSuffix.size(), CliSuffix) == 0)
    Name.resize(Name.size() - CliSuffix.size());
  return GetUserDataFolder() / (Name + ".ini");
}

fs::path TAppInfo::GetProfilesFolder() { return GetAppFolder() / "Profiles" / ""; }

fs::path TAppInfo::GetUserProfilesFolder() { return CreatedFolder(GetUserDataFolder() / "UserProfiles"); }

fs::path TAppInfo::GetLinksFile() { return GetAppFolder() / "Links.ini"; }

namespace {
// $XDG_STATE_HOME, else ~/.local/state, with the product's folder; "" when neither is usable (an
// XDG base folder must be absolute; a relative one is ignored).
fs::path StateFolder() {
  fs::path Base;
  if (const char* State = std::getenv("XDG_STATE_HOME"); State && *State == '/')
    Base = State;
  else if (const char* Home = std::getenv("HOME"); Home && *Home == '/')
    Base = fs::path(Home) / ".local" / "state";
  else
    return {};
  return Base / TztVersionInfo::GetProductName("");
}
}  // namespace

fs::path TAppInfo::GetQueueFile() {
  if (TztUtils::IsPortableEdition()) return GetAppFolder() / "queue.xml";
  const fs::path State = StateFolder();
  return State.empty() ? GetUserDataFolder() / "queue.xml" : State / "queue.xml";
}

fs::path TAppInfo::GetJobLogFolder() {
  if (TztUtils::IsPortableEdition()) return GetUserDataFolder() / "logs" / "";
  const fs::path State = StateFolder();
  return (State.empty() ? GetUserDataFolder() : State) / "logs" / "";
}

fs::path TAppInfo::GetHelpFile() { return TLocal::Instance().GetHelpFile(); }

std::string TAppInfo::GetProductName() {
  std::string Name = TLocal::Instance().GetProductName();
  return Name.empty() ? TztVersionInfo::GetProductName("") : Name;
}

std::string TAppInfo::GetCompanyName() {
  std::string Name = TLocal::Instance().GetCompanyName();
  if (!Name.empty()) return Name;
  return TztVersionInfo().CompanyName();
}

std::string TAppInfo::CopyrightYearSpan(int Year) {
  if (Year <= kFirstCopyrightYear) return std::to_string(kFirstCopyrightYear);
  return std::to_string(kFirstCopyrightYear) + " - " + std::to_string(Year);
}

std::string TAppInfo::GetCopyright(int Year) {
  std::string Text = "Copyright \u00A9 " + CopyrightYearSpan(Year);
  const std::string Company = GetCompanyName();
  if (!Company.empty()) Text += " " + Company;
  return Text;
}

std::string TAppInfo::GetCopyright() {
  const std::time_t Now = std::time(nullptr);
  std::tm Local{};
  localtime_r(&Now, &Local);
  return GetCopyright(Local.tm_year + 1900);
}

}  // namespace tessera
