#pragma once
// Usage record of the program: which build was last used, since which day and how often, kept in
// section "General" of an ini file ("AppBuildVer", "FirstUsedDate" as a day number, "UsedTimes").
// Every access goes to the file. Safe on any thread (the ini writes are serialised).
#include <filesystem>

#include "ztIniFiles.h"

namespace tessera {

class TztAppUsedInfo {
 public:
  explicit TztAppUsedInfo(std::filesystem::path IniFileName);

  int AppBuildVer() const;    // -1 when unset
  int FirstUsedDate() const;  // day number; the null date when unset
  int UsedTimes() const;      // 0 when unset

  // Counts one start of build Build on day Today: a new build starts again at 1; the count never
  // passes Cap.
  void RecordUse(int Cap, int Build, int Today);
  // True when FirstUsedDate + Days is not after Today and UsedTimes is at least Times.
  bool IsUsedEnough(int Days, int Times, int Today) const;

  // The same for the running executable's build and today's date.
  static void RecordUse(const std::filesystem::path& IniFileName, int Cap);
  static bool IsUsedEnough(const std::filesystem::path& IniFileName, int Days, int Times);

 private:
  TIniFile FIni;
};

}  // namespace tessera
