#include "ztCheckForSoftUpdates.h"

#include "ztInternet.h"
#include "ztRSStore.h"
#include "ztUtils.h"

namespace tessera {

namespace {

// Lines as a text list holds them: a final line end does not start another line.
std::vector<std::string> SplitLines(std::string_view Text) {
  std::vector<std::string> Lines;
  size_t Pos = 0;
  while (Pos < Text.size()) {
    size_t End = Text.find_first_of("\r\n", Pos);
    if (End == std::string_view::npos) {
      Lines.emplace_back(Text.substr(Pos));
      break;
    }
    Lines.emplace_back(Text.substr(Pos, End - Pos));
    Pos = End + (Text[End] == '\r' && End + 1 < Text.size() && Text[End + 1] == '\n' ? 2 : 1);
  }
  return Lines;
}

bool IsBlank(std::string_view Line) { return Line.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

ECannotGetLatestSoftVerInfoException::ECannotGetLatestSoftVerInfoException()
    : std::runtime_error(TztRSStore::GetSoftUpdatesInfoFailure()) {}

bool TryParseVersionInteger(std::string_view Text, int& Value) {
  size_t Pos = Text.find_first_not_of(" \t");
  if (Pos == std::string_view::npos) return false;
  bool Negative = false;
  if (Text[Pos] == '+' || Text[Pos] == '-') Negative = Text[Pos++] == '-';
  if (Pos == Text.size()) return false;
  long long Magnitude = 0;
  for (; Pos < Text.size(); ++Pos) {
    if (Text[Pos] < '0' || Text[Pos] > '9') return false;
    Magnitude = Magnitude * 10 + (Text[Pos] - '0');
    if (Magnitude > 2147483648LL) return false;
  }
  long long Signed = Negative ? -Magnitude : Magnitude;
  if (Signed > 2147483647LL) return false;
  Value = static_cast<int>(Signed);
  return true;
}

bool TryParseVersionDate(std::string_view Text, double& DayNumber) {
  if (Text.size() < 8) return false;
  int Year = 0, Month = 0, Day = 0;
  if (!TryParseVersionInteger(Text.substr(0, 4), Year) || !TryParseVersionInteger(Text.substr(4, 2), Month) ||
      !TryParseVersionInteger(Text.substr(6, 2), Day))
    return false;
  if (Year < 1 || Month < 1 || Month > 12 || Day < 1) return false;
  static constexpr int DaysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  if (Day > DaysIn[Month - 1] || (Month == 2 && Day == 29 && !Leap)) return false;
  DayNumber = DayNumberFromDate(Year, Month, Day);
  return true;
}

bool IsWebAddress(std::string_view URL) {
  auto StartsWith = [&](std::string_view Prefix) {
    return URL.size() > Prefix.size() && TStrUtils::SameText(URL.substr(0, Prefix.size()), Prefix);
  };
  return StartsWith("http://") || StartsWith("https://");
}

TLatestSoftVerInfo::TLatestSoftVerInfo(std::string_view Text) {
  std::vector<std::string> Lines = SplitLines(Text);
  size_t I = 0;
  for (; I < Lines.size() && !IsBlank(Lines[I]); ++I) FHeader.push_back(std::move(Lines[I]));
  for (++I; I < Lines.size(); ++I) FNotes.push_back(std::move(Lines[I]));
}

std::string TLatestSoftVerInfo::GetValue(const std::string& Name) const {
  for (const std::string& Line : FHeader) {
    size_t Eq = Line.find('=');
    if (Eq != std::string::npos && TStrUtils::SameText(std::string_view(Line).substr(0, Eq), Name))
      return Line.substr(Eq + 1);
  }
  return {};
}

int TLatestSoftVerInfo::GetIntValue(const std::string& Name, int Default) const {
  int Value = 0;
  return TryParseVersionInteger(GetValue(Name), Value) ? Value : Default;
}

double TLatestSoftVerInfo::GetDateValue(const std::string& Name, double Default) const {
  double Value = 0;
  return TryParseVersionDate(GetValue(Name), Value) ? Value : Default;
}

double TLatestSoftVerInfo::GetReleaseDate() const { return GetDateValue("ReleaseDate", NullDate); }

std::string TLatestSoftVerInfo::GetReleaseNotes() const {
  std::string Notes;
  for (const std::string& Line : FNotes) Notes += Line + "\r\n";
  return Notes;
}

std::string TLatestSoftVerInfo::FormatVersion() const {
  return TztUtils::FormatVersion(GetMajorVer(), GetMinorVer(), GetReleaseVer(), GetBuildVer());
}

bool TLatestSoftVerInfo::IsValid() const { return GetMajorVer() > 0 && !TDBUtils::IsNullDate(GetReleaseDate()); }

bool TLatestSoftVerInfo::HasNewVersion() const { return IsNewerThan(TztVersionInfo().FileVersion()); }

bool TLatestSoftVerInfo::IsNewerThan(const TztVersionNumbers& Local) const {
  if (Local.Major != GetMajorVer()) return Local.Major < GetMajorVer();
  return GetBuildVer() > Local.Build;
}

ILatestSoftVerInfo TCheckForSoftUpdates::Parse(const std::string& Text) {
  if (!TStrUtils::IsValidUTF8(Text)) return nullptr;
  auto Info = std::make_shared<const TLatestSoftVerInfo>(Text);
  return Info->IsValid() ? Info : nullptr;
}

ILatestSoftVerInfo TCheckForSoftUpdates::GetLatestSoftVerInfo(const std::string& Address) {
  std::string Text;
  try {
    Text = TInternetUtils::GetURLText(Address);
  } catch (const EGetURLException&) {
    throw ECannotGetLatestSoftVerInfoException();
  }
  ILatestSoftVerInfo Info = Parse(Text);
  if (!Info) throw ECannotGetLatestSoftVerInfoException();
  return Info;
}

ILatestSoftVerInfo TCheckForSoftUpdates::GetLatestSoftVerInfo(const std::string& Address,
                                                              const std::atomic<bool>& Cancelled) {
  ILatestSoftVerInfo Info = TryGetLatestSoftVerInfo(Address, Cancelled);
  if (!Info) throw ECannotGetLatestSoftVerInfoException();
  return Info;
}

ILatestSoftVerInfo TCheckForSoftUpdates::TryGetLatestSoftVerInfo(const std::string& Address,
                                                                 const std::atomic<bool>& Cancelled) {
  try {
    return Parse(TInternetUtils::GetURLText(Address, Cancelled));
  } catch (const EGetURLException&) {
    return nullptr;
  }
}

TManualCheckOutcome TCheckForSoftUpdates::RunManualCheck(const std::string& Address) {
  TManualCheckOutcome Outcome;
  try {
    Outcome.Info = GetLatestSoftVerInfo(Address);
  } catch (const std::exception& E) {
    Outcome.Message = E.what();
    return Outcome;
  }
  return ManualOutcome(Outcome.Info);
}

TManualCheckOutcome TCheckForSoftUpdates::ManualOutcome(const ILatestSoftVerInfo& Info) {
  TManualCheckOutcome Outcome;
  Outcome.Info = Info;
  if (!Info) {
    Outcome.Message = ECannotGetLatestSoftVerInfoException().what();
  } else if (Outcome.Info->HasNewVersion()) {
    Outcome.Kind = TManualCheckOutcome::mcNewVersion;
  } else {
    Outcome.Kind = TManualCheckOutcome::mcNoNewVersion;
    Outcome.Message = TztRSStore::NoNewSoftVersion();
    Outcome.Info.reset();
  }
  return Outcome;
}

TManualUpdateCheck::TManualUpdateCheck(std::string Address, std::function<void()> OnDone) {
  FThread = std::thread([this, Address = std::move(Address), OnDone = std::move(OnDone)] {
    ILatestSoftVerInfo Info = TCheckForSoftUpdates::TryGetLatestSoftVerInfo(Address, FCancelled);
    {
      std::lock_guard Lock(FLock);
      FInfo = std::move(Info);
    }
    FDone = true;
    if (!FCancelled && OnDone) OnDone();
  });
}

TManualUpdateCheck::~TManualUpdateCheck() {
  FCancelled = true;
  FThread.join();
}

ILatestSoftVerInfo TManualUpdateCheck::Info() const {
  std::lock_guard Lock(FLock);
  return FInfo;
}

bool TCheckForSoftUpdates::IsAutomaticCheckDue(bool CheckAtStartup, double NextCheckDate, int Today) {
  if (!CheckAtStartup) return false;
  if (TDBUtils::IsNullDate(NextCheckDate)) return true;
  return Today >= NextCheckDate;
}

}  // namespace tessera
