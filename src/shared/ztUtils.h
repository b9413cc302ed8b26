#pragma once
// Small shared helpers, grouped as class-level functions of holder classes without state:
// TztUtils (product facts), TStrUtils (texts), TFileUtils (files and folders), TDBUtils (dates),
// TUIUtils (event suspension). Shell, shutdown and help calls are in ztShellUtils.h, downloads in
// ztInternet.h.
//
// Failure: look-ups that fail give empty texts, empty arrays or -1 and raise nothing;
// OpenFileWithRetry raises EFileOpenError; programming errors raise EztAssertionFailed.
// Threading: everything here may run on any thread, except the event-suspension stack, which is
// per thread.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessera {

// A programming error (wrong argument that no input can cause); the message names the unit.
class EztAssertionFailed : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};
[[noreturn]] void ztAssertFailed(const char* Unit, const std::string& Message);

class TztUtils {
 public:
  // The running executable and its folder (no trailing separator). Tests may point them at another
  // file; an empty path restores the real one.
  static std::filesystem::path GetExeFileName();
  static std::filesystem::path GetExeFolder();
  static void SetExeFileNameForTesting(const std::filesystem::path& FileName);

  // "PortableEdition.ini" exists in the executable's folder.
  static bool IsPortableEdition();

  static bool IntInArray(int Value, const std::vector<int>& Array);
  static bool TextInArray(const std::string& Text, const std::vector<std::string>& Array, bool IgnoreCase);

  // "%d.%s (Build %d)" or, when Release is not 0, "%d.%s.%s (Build %d)"; minor and release are "0"
  // when 0 and at least two digits otherwise: 2.5.0 build 120 -> "2.05 (Build 120)".
  static std::string FormatVersion(int Major, int Minor, int Release, int Build);
};

class TStrUtils {
 public:
  // Cuts Text at every Separator from the left, keeping empty pieces; "" gives no piece. A Limit
  // above 0 stops once Limit - 1 pieces exist, the rest becoming the last piece.
  static std::vector<std::string> Split(const std::string& Text, const std::string& Separator, int Limit = 0);
  // 1-based position of the last occurrence of Sub in Text, 0 if none.
  static int LastPos(const std::string& Sub, const std::string& Text);
  // Equality without regard to case, for every letter of UTF-8 text that has two cases ("Été" and
  // "éTÉ" are equal); bytes that are not UTF-8 compare as they are.
  static bool SameText(std::string_view A, std::string_view B);
  // Length of the well-formed UTF-8 sequence at Text[Pos] (overlong forms, surrogates and values past
  // U+10FFFF are not), 0 when the bytes there are not one.
  static size_t UTF8SequenceLength(std::string_view Text, size_t Pos);
  // True when the whole text is well-formed UTF-8 (as UTF8SequenceLength reads it).
  static bool IsValidUTF8(std::string_view Text);
  // Appends the code point (at most U+10FFFF) as UTF-8.
  static void AppendUTF8(std::string& Out, uint32_t CodePoint);
};

// Attributes of directory entries as FindFiles sees them. A regular file carries faArchive; a name
// starting with '.' is faHidden; a file without write permission is faReadOnly.
enum : int {
  faReadOnly = 0x01,
  faHidden = 0x02,
  faSysFile = 0x04,
  faVolumeID = 0x08,
  faDirectory = 0x10,
  faArchive = 0x20,
  faAnyFile = 0x3F,
};

enum class TFileOpenMode { fomRead, fomReadWrite, fomCreate };

// Raised by OpenFileWithRetry; the message is "Cannot open file \"<path>\". <reason>".
class EFileOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TFileCloser {
  void operator()(std::FILE* F) const { if (F) std::fclose(F); }
};
using TFileHandle = std::unique_ptr<std::FILE, TFileCloser>;

class TFileUtils {
 public:
  // $XDG_CONFIG_HOME, else ~/.config; created when missing. Empty if neither can be told.
  static std::string GetAppDataFolder();
  // XDG_DOCUMENTS_DIR of user-dirs.dirs, else ~/Documents; created when missing. Empty if unknown.
  static std::string GetDocumentsFolder();

  // Full paths of the entries of Folder whose name matches Pattern ('*' and '?', without regard to
  // case), in listing order. An entry is left out when it is hidden, a directory or special and the
  // Mask does not ask for that; with faReadOnly|faHidden|faSysFile|faArchive that is every file and
  // no directory. A folder that cannot be listed gives no entries.
  static std::vector<std::string> FindFiles(const std::string& Folder, const std::string& Pattern, int Mask);

  // File name without folder and without its last extension.
  static std::string NameWithoutExt(const std::string& Path);
  // Size in bytes of a regular file that can be opened for reading, else -1.
  static int64_t GetFileSize(const std::filesystem::path& Path);
  // Empty for a missing file or one not starting with EF BB BF; otherwise the text after the mark,
  // with byte sequences that are not UTF-8 replaced by U+FFFD.
  static std::string ReadUTF8File(const std::filesystem::path& Path);
  // The same rule applied to bytes already read.
  static std::string DecodeUTF8Text(std::string_view Bytes);

  // Opens the file; when it is missing or busy, waits RetryDelayMs and tries again, 5 attempts in
  // all. The fifth failure, or any other error, raises EFileOpenError.
  static TFileHandle OpenFileWithRetry(const std::filesystem::path& Path, TFileOpenMode Mode, int RetryDelayMs = 500);

  // Path itself when no file of that name exists; otherwise name[1].ext, name[2].ext, ... after
  // stripping an earlier "[n]" counter (see the .cpp for the exact rule).
  static std::string UniqueFileName(const std::string& Path);
  // The unique-name sequence itself, without looking at the disk: Counter 0 is the name with an
  // earlier "[n]" stripped, Counter n > 0 that name with "[n]" before the extension.
  static std::string UniqueFileNameCandidate(const std::string& Path, int Counter);

  // Exists and is not a directory.
  static bool FileExists(const std::filesystem::path& Path);
  // Whole file into Data; false when it cannot be read or is no regular file (a FIFO, a device or a
  // folder is never opened for reading, so it cannot block).
  static bool ReadWholeFile(const std::filesystem::path& Path, std::string& Data);
  // Writes Data to a temporary file in the same folder, flushes it to disk and renames it over Path
  // (through a symbolic link to its target). The folder is created when missing. On failure the old
  // file is untouched, no temporary file is left and the result is false.
  static bool WriteFileAtomic(const std::filesystem::path& Path, std::string_view Data);
};

// Day numbers count days since 30 December 1899; unset dates hold the null date.
constexpr double NullDate = 3000000.0;

class TDBUtils {
 public:
  static bool IsNullDate(double Date) { return Date == NullDate; }
};

int DayNumberFromDate(int Year, int Month, int Day);
void DateFromDayNumber(int DayNumber, int& Year, int& Month, int& Day);
int TodayDayNumber();  // the local calendar date

class TUIUtils {
 public:
  // SuspendEvent saves the handler on this thread's stack and clears it; ResumeEvent puts the last
  // saved handler back. Resuming another event than the last suspended one is a programming error.
  template <class Sig>
  static void SuspendEvent(std::function<Sig>& Event) {
    std::function<Sig> Saved = std::move(Event);
    Event = nullptr;
    PushSuspended(&Event, [&Event, Saved = std::move(Saved)]() mutable { Event = std::move(Saved); });
  }
  template <class Sig>
  static void ResumeEvent(std::function<Sig>& Event) {
    PopSuspended(&Event);
  }

 private:
  static void PushSuspended(const void* Event, std::function<void()> Restore);
  static void PopSuspended(const void* Event);
};

// Suspends an event for the lifetime of the guard, so the handler comes back even when the code in
// between throws.
template <class Sig>
class TEventSuspension {
 public:
  explicit TEventSuspension(std::function<Sig>& Event) : FEvent(Event) { TUIUtils::SuspendEvent(FEvent); }
  ~TEventSuspension() { TUIUtils::ResumeEvent(FEvent); }
  TEventSuspension(const TEventSuspension&) = delete;
  TEventSuspension& operator=(const TEventSuspension&) = delete;

 private:
  std::function<Sig>& FEvent;
};

}  // namespace tessera
