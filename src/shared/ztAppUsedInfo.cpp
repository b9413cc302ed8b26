#include "ztAppUsedInfo.h"

#include "ztUtils.h"
#include "ztVersionInfo.h"

namespace tessera {

namespace {
constexpr const char* Section = "General";
constexpr int NullDay = static_cast<int>(NullDate);
}  // namespace

TztAppUsedInfo::TztAppUsedInfo(std::filesystem::path IniFileName) : FIni(std::move(IniFileName)) {}

int TztAppUsedInfo::AppBuildVer() const { return FIni.ReadInteger(Section, "AppBuildVer", -1); }
int TztAppUsedInfo::FirstUsedDate() const { return FIni.ReadInteger(Section, "FirstUsedDate", NullDay); }
int TztAppUsedInfo::UsedTimes() const { return FIni.ReadInteger(Section, "UsedTimes", 0); }

void TztAppUsedInfo::RecordUse(int Cap, int Build, int Today) {
  if (AppBuildVer() != Build) {
    FIni.WriteInteger(Section, "AppBuildVer", Build);
    FIni.WriteInteger(Section, "FirstUsedDate", Today);
    FIni.WriteInteger(Section, "UsedTimes", 1);
    return;
  }
  if (TDBUtils::IsNullDate(FirstUsedDate())) FIni.WriteInteger(Section, "FirstUsedDate", Today);
  if (UsedTimes() < 1) FIni.WriteInteger(Section, "UsedTimes", 1);
  if (int Times = UsedTimes(); Times < Cap) FIni.WriteInteger(Section, "UsedTimes", Times + 1);
}

bool TztAppUsedInfo::IsUsedEnough(int Days, int Times, int Today) const {
  return static_cast<long long>(FirstUsedDate()) + Days <= Today && UsedTimes() >= Times;
}

void TztAppUsedInfo::RecordUse(const std::filesystem::path& IniFileName, int Cap) {
  TztAppUsedInfo(IniFileName).RecordUse(Cap, TztVersionInfo::GetBuildNumber(), TodayDayNumber());
}

bool TztAppUsedInfo::IsUsedEnough(const std::filesystem::path& IniFileName, int Days, int Times) {
  return TztAppUsedInfo(IniFileName).IsUsedEnough(Days, Times, TodayDayNumber());
}

}  // namespace tessera
