#pragma once
// Where the program finds and keeps things, and the product facts shown to the user.
//
// Folders end with a separator unless said otherwise. The executable's location comes from
// TztUtils::GetExeFileName (tests point it at a temporary folder); the per-user folders follow
// $XDG_CONFIG_HOME (else ~/.config) and the XDG documents folder. A file "PortableEdition.ini" next
// to the executable keeps all user data in the executable's folder instead.
//
// Class-level operations only; safe on any thread (they read files and the environment only).
// Failures give the documented fallbacks; nothing throws.
#include <filesystem>
#include <string>

namespace tessera {

class TAppInfo {
 public:
  static std::filesystem::path GetAppFolder();
  // Portable edition: the executable's folder. Otherwise the application-data folder plus the
  // product name of the version information (created); the executable's folder when there is none.
  static std::filesystem::path GetUserDataFolder();
  static std::filesystem::path GetLanguageFolder();    // executable's folder + "Language/"
  static std::filesystem::path GetLanguageIniFile();   // user data folder + "Language/Language.ini"
  static std::filesystem::path GetLibAVFolder();       // executable's folder + "LibAV", no separator
  static std::filesystem::path GetOptionsFile();       // user data folder + executable name + ".ini"
  static std::filesystem::path GetProfilesFolder();    // executable's folder + "Profiles/"
  static std::filesystem::path GetUserProfilesFolder();  // user data folder + "UserProfiles/", created
  static std::filesystem::path GetLinksFile();         // executable's folder + "Links.ini"
  // The saved job list: $XDG_STATE_HOME (else ~/.local/state) + product name + "/queue.xml"; in the
  // portable edition the executable's folder + "queue.xml". The folder is not created here.
  static std::filesystem::path GetQueueFile();
  // The per-job conversion logs: $XDG_STATE_HOME (else ~/.local/state) + product name + "logs/";
  // the user data folder + "logs/" in the portable edition. Not created here.
  static std::filesystem::path GetJobLogFolder();
  // The help folder of the current language (see TLocal::GetHelpFile).
  static std::filesystem::path GetHelpFile();
  static std::string GetProductName();
  static std::string GetCompanyName();
  // "Copyright © 2009 <company>" in the first year, "Copyright © 2009 - <Year> <company>" later.
  static std::string GetCopyright(int Year);
  static std::string GetCopyright();  // this year
  static std::string CopyrightYearSpan(int Year);
};

}  // namespace tessera
