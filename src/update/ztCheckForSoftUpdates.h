#pragma once
// Latest-version check: the latest-version file, its comparison with the running program, and the
// rules of the manual and the automatic check. No windows: the prompt window, the wait window and
// the messages of the manual check live in the window layer, which runs TManualUpdateCheck and
// turns its result into words with ManualOutcome.
//
// Latest-version file (plain text, lines end in CR LF, LF or CR): header lines "Name=Value" up to
// the first empty or blank line (names without regard to case, values exactly as written, the first
// line of a name wins, lines without '=' ignored), then the release notes, every following line
// unchanged. A file is valid when "MajorVer" is above 0 and "ReleaseDate" (eight digits yyyymmdd,
// characters after them ignored) is a calendar date. Text that is not UTF-8 is not a valid file.
//
// Ownership: parsed files are immutable and shared (ILatestSoftVerInfo), so they pass between the
// news worker and the window thread without a lock.
// Threading: everything here may run on any thread.
// Failures: GetLatestSoftVerInfo raises ECannotGetLatestSoftVerInfoException for a failed download
// or an invalid file; RunManualCheck never raises, it reports the outcome.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ztVersionInfo.h"

namespace tessera {

class ECannotGetLatestSoftVerInfoException : public std::runtime_error {
 public:
  // The message is the library text "GetSoftUpdatesInfoFailure" in the current language.
  ECannotGetLatestSoftVerInfoException();
};

class TLatestSoftVerInfo {
 public:
  explicit TLatestSoftVerInfo(std::string_view Text);

  std::string GetValue(const std::string& Name) const;  // empty when absent
  int GetIntValue(const std::string& Name, int Default) const;
  double GetDateValue(const std::string& Name, double Default) const;  // day number

  int GetMajorVer() const { return GetIntValue("MajorVer", 0); }
  int GetMinorVer() const { return GetIntValue("MinorVer", 0); }
  int GetReleaseVer() const { return GetIntValue("ReleaseVer", 0); }
  int GetBuildVer() const { return GetIntValue("BuildVer", 0); }
  double GetReleaseDate() const;  // the null date when absent or not a date
  std::string GetFileURL() const { return GetValue("FileURL"); }
  std::string GetNewsURL() const { return GetValue("NewsURL"); }
  // The note lines, each followed by CR LF.
  std::string GetReleaseNotes() const;
  // "2.05 (Build 120)" of the four header numbers.
  std::string FormatVersion() const;

  bool IsValid() const;
  // Newer than the running executable's file version.
  bool HasNewVersion() const;
  // A higher major version is newer; within the same major version only a higher build is (minor
  // and release numbers are shown, never compared).
  bool IsNewerThan(const TztVersionNumbers& Local) const;

  const std::vector<std::string>& HeaderLines() const { return FHeader; }
  const std::vector<std::string>& NoteLines() const { return FNotes; }

 private:
  std::vector<std::string> FHeader, FNotes;
};

using ILatestSoftVerInfo = std::shared_ptr<const TLatestSoftVerInfo>;

// Decimal integer as the version file writes it: leading blanks and a sign are accepted, anything
// after the digits (a trailing blank too) is not.
bool TryParseVersionInteger(std::string_view Text, int& Value);
// The first eight characters as year, month and day; false when they are not a calendar date.
bool TryParseVersionDate(std::string_view Text, double& DayNumber);

// Only these addresses (http and https) are offered as links or downloaded.
bool IsWebAddress(std::string_view URL);

struct TManualCheckOutcome {
  enum TKind { mcFailed, mcNoNewVersion, mcNewVersion };
  TKind Kind = mcFailed;
  std::string Message;       // what to tell the user (mcFailed, mcNoNewVersion)
  ILatestSoftVerInfo Info;   // mcNewVersion
};

class TCheckForSoftUpdates {
 public:
  static constexpr int AutomaticCheckIntervalDays = 7;

  // Downloads and parses the file; raises ECannotGetLatestSoftVerInfoException when the download
  // fails (also when cancelled) or the file is not valid.
  static ILatestSoftVerInfo GetLatestSoftVerInfo(const std::string& Address);
  static ILatestSoftVerInfo GetLatestSoftVerInfo(const std::string& Address, const std::atomic<bool>& Cancelled);
  // The same without raising: none on any failure. The news worker uses it, so it never reads a
  // message text while the window thread may be switching the language.
  static ILatestSoftVerInfo TryGetLatestSoftVerInfo(const std::string& Address, const std::atomic<bool>& Cancelled);

  // The manual check without its windows: failure (the error's message), no newer version
  // ("NoNewSoftVersion") or the newer version's file.
  static TManualCheckOutcome RunManualCheck(const std::string& Address);
  // The outcome of a download's result (none: it failed). Reads the message texts: window thread.
  static TManualCheckOutcome ManualOutcome(const ILatestSoftVerInfo& Info);

  // The automatic check is due when it is switched on and the next check date is unset or not after
  // Today (day numbers).
  static bool IsAutomaticCheckDue(bool CheckAtStartup, double NextCheckDate, int Today);
  static int NextAutomaticCheckDate(int Today) { return Today + AutomaticCheckIntervalDays; }

 private:
  static ILatestSoftVerInfo Parse(const std::string& Text);  // none when not valid
};

// The manual check's download on a thread of its own, so the window's thread keeps serving while a
// server takes its time. OnDone runs once on that thread when the download has ended (not after a
// Cancel); the window hands it over to its own thread. Cancel and the destructor end the transfer
// within about 50 ms (the destructor waits for the thread).
class TManualUpdateCheck {
 public:
  TManualUpdateCheck(std::string Address, std::function<void()> OnDone);
  ~TManualUpdateCheck();
  TManualUpdateCheck(const TManualUpdateCheck&) = delete;
  TManualUpdateCheck& operator=(const TManualUpdateCheck&) = delete;

  void Cancel() { FCancelled = true; }
  bool Cancelled() const { return FCancelled; }
  bool Done() const { return FDone; }
  // The downloaded file, none when it failed; read once Done.
  ILatestSoftVerInfo Info() const;

 private:
  std::atomic<bool> FCancelled{false}, FDone{false};
  mutable std::mutex FLock;
  ILatestSoftVerInfo FInfo;
  std::thread FThread;
};

}  // namespace tessera
