#include "ztUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <locale.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>


namespace tessera {

namespace fs = std::filesystem;

void ztAssertFailed(const char* Unit, const std::string& Message) {
  throw EztAssertionFailed(std::string("Assertion failed in ") + Unit + ": " + Message);
}

// ---- TztUtils ----

namespace {

std::mutex ExeMutex;
fs::path ExeOverride;

std::string GetEnv(const char* Name) {
  const char* V = std::getenv(Name);
  return V ? V : "";
}

std::string HomeFolder() {
  std::string Home = GetEnv("HOME");
  if (Home.empty()) {
    if (const passwd* Pw = getpwuid(getuid()); Pw && Pw->pw_dir) Home = Pw->pw_dir;
  }
  return Home;
}

std::string WithoutTrailingSeparator(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  return Path;
}

// Creates the folder when missing; the folder text when it exists afterwards, else "".
std::string EnsureFolder(const std::string& Folder) {
  if (Folder.empty() || Folder.front() != '/') return "";
  std::error_code Ec;
  fs::create_directories(Folder, Ec);
  return fs::is_directory(Folder, Ec) ? WithoutTrailingSeparator(Folder) : "";
}

}  // namespace

fs::path TztUtils::GetExeFileName() {
  {
    std::lock_guard Lock(ExeMutex);
    if (!ExeOverride.empty()) return ExeOverride;
  }
  std::error_code Ec;
  fs::path P = fs::read_symlink("/proc/self/exe", Ec);
  return Ec ? fs::path() : P;
}

fs::path TztUtils::GetExeFolder() { return GetExeFileName().parent_path(); }

void TztUtils::SetExeFileNameForTesting(const fs::path& FileName) {
  std::lock_guard Lock(ExeMutex);
  ExeOverride = FileName;
}

bool TztUtils::IsPortableEdition() { return TFileUtils::FileExists(GetExeFolder() / "PortableEdition.ini"); }

bool TztUtils::IntInArray(int Value, const std::vector<int>& Array) {
  for (int V : Array)
    if (V == Value) return true;
  return false;
}

bool TztUtils::TextInArray(const std::string& Text, const std::vector<std::string>& Array, bool IgnoreCase) {
  for (const std::string& S : Array)
    if (IgnoreCase ? TStrUtils::SameText(S, Text) : S == Text) return true;
  return false;
}

std::string TztUtils::FormatVersion(int Major, int Minor, int Release, int Build) {
  auto Part = [](int N) {
    if (N == 0) return std::string("0");
    char Buf[16];
    std::snprintf(Buf, sizeof Buf, "%.2d", N);
    return std::string(Buf);
  };
  std::string Text = std::to_string(Major) + "." + Part(Minor);
  if (Release != 0) Text += "." + Part(Release);
  return Text + " (Build " + std::to_string(Build) + ")";
}

// ---- TStrUtils ----

std::vector<std::string> TStrUtils::Split(const std::string& Text, const std::string& Separator, int Limit) {
  std::vector<std::string> Pieces;
  if (Text.empty()) return Pieces;
  if (Separator.empty()) return {Text};
  size_t Pos = 0;
  for (size_t Hit; (Limit <= 0 || static_cast<int>(Pieces.size()) < Limit - 1) &&
                   (Hit = Text.find(Separator, Pos)) != std::string::npos;
       Pos = Hit + Separator.size())
    Pieces.push_back(Text.substr(Pos, Hit - Pos));
  Pieces.push_back(Text.substr(Pos));
  return Pieces;
}

int TStrUtils::LastPos(const std::string& Sub, const std::string& Text) {
  if (Sub.empty()) return 0;
  size_t Hit = Text.rfind(Sub);
  return Hit == std::string::npos ? 0 : static_cast<int>(Hit) + 1;
}

namespace {

// Decodes one UTF-8 sequence at Text[Pos]; returns its length (0 when it is not well formed).
size_t DecodeUtf8(std::string_view Text, size_t Pos, char32_t& Code) {
  auto Byte = [&](size_t I) { return static_cast<unsigned char>(Text[I]); };
  unsigned char B = Byte(Pos);
  size_t Len;
  char32_t Min;
  if (B < 0x80) {
    Code = B;
    return 1;
  } else if ((B & 0xE0) == 0xC0) {
    Len = 2, Code = B & 0x1F, Min = 0x80;
  } else if ((B & 0xF0) == 0xE0) {
    Len = 3, Code = B & 0x0F, Min = 0x800;
  } else if ((B & 0xF8) == 0xF0) {
    Len = 4, Code = B & 0x07, Min = 0x10000;
  } else {
    return 0;
  }
  if (Pos + Len > Text.size()) return 0;
  for (size_t I = 1; I < Len; ++I) {
    if ((Byte(Pos + I) & 0xC0) != 0x80) return 0;
    Code = (Code << 6) | (Byte(Pos + I) & 0x3F);
  }
  if (Code < Min || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return 0;
  return Len;
}

// Used when the C library's Unicode character tables are missing.
char32_t FoldCaseFallback(char32_t C) {
  if (C >= 'A' && C <= 'Z') return C + 0x20;
  if (C >= 0xC0 && C <= 0xDE && C != 0xD7) return C + 0x20;                 // Latin-1
  if (C == 0x178) return 0xFF;                                                // Y with diaeresis
  if (C >= 0x100 && C <= 0x17E && C != 0x130 && C != 0x131 && C != 0x138) {  // Latin Extended-A
    bool OddUpper = (C >= 0x139 && C <= 0x148) || (C >= 0x179 && C <= 0x17E);
    if (OddUpper ? (C % 2 == 1) : (C % 2 == 0)) return C + 1;
    return C;
  }
  if (C >= 0x391 && C <= 0x3A9 && C != 0x3A2) return C + 0x20;  // Greek
  if (C >= 0x410 && C <= 0x42F) return C + 0x20;                // Cyrillic
  if (C >= 0x400 && C <= 0x40F) return C + 0x50;
  return C;
}

// Every letter that has an upper and a lower case form, from the C library's "C.UTF-8" character
// tables (independent of the user's locale). Upper then lower, so letters with two lower forms
// (final sigma, the Kelvin sign) meet as well.
char32_t FoldCase(char32_t C) {
  if (C < 0x80) return (C >= 'A' && C <= 'Z') ? C + 0x20 : C;
  static const locale_t Utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
  if (!Utf8) return FoldCaseFallback(C);
  return char32_t(towlower_l(towupper_l(wint_t(C), Utf8), Utf8));
}

}  // namespace

void TStrUtils::AppendUTF8(std::string& Out, uint32_t C) {
  if (C < 0x80) {
    Out += char(C);
  } else if (C < 0x800) {
    Out += char(0xC0 | (C >> 6));
    Out += char(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += char(0xE0 | (C >> 12));
    Out += char(0x80 | ((C >> 6) & 0x3F));
    Out += char(0x80 | (C & 0x3F));
  } else {
    Out += char(0xF0 | (C >> 18));
    Out += char(0x80 | ((C >> 12) & 0x3F));
    Out += char(0x80 | ((C >> 6) & 0x3F));
    Out += char(0x80 | (C & 0x3F));
  }
}

size_t TStrUtils::UTF8SequenceLength(std::string_view Text, size_t Pos) {
  char32_t Code;
  return DecodeUtf8(Text, Pos, Code);
}

bool TStrUtils::IsValidUTF8(std::string_view Text) {
  for (size_t Pos = 0; Pos < Text.size();) {
    const size_t Length = UTF8SequenceLength(Text, Pos);
    if (Length == 0) return false;
    Pos += Length;
  }
  return true;
}

bool TStrUtils::SameText(std::string_view A, std::string_view B) {
  size_t I = 0, J = 0;
  while (I < A.size() && J < B.size()) {
    char32_t Ca, Cb;
    size_t La = DecodeUtf8(A, I, Ca), Lb = DecodeUtf8(B, J, Cb);
    if (La == 0 || Lb == 0) {  // not UTF-8: compare the bytes
      if (A[I] != B[J]) return false;
      ++I, ++J;
      continue;
    }
    if (FoldCase(Ca) != FoldCase(Cb)) return false;
    I += La, J += Lb;
  }
  return I == A.size() && J == B.size();
}

// ---- TFileUtils ----

std::string TFileUtils::GetAppDataFolder() {
  std::string Config = GetEnv("XDG_CONFIG_HOME");
  if (Config.empty() || Config.front() != '/') {
    std::string Home = HomeFolder();
    if (Home.empty()) return "";
    Config = Home + "/.config";
  }
  return EnsureFolder(Config);
}

std::string TFileUtils::GetDocumentsFolder() {
  std::string Home = HomeFolder();
  std::string Documents;
  std::string Config = GetEnv("XDG_CONFIG_HOME");
  if (Config.empty() || Config.front() != '/') Config = Home.empty() ? "" : Home + "/.config";
  std::ifstream Dirs(Config + "/user-dirs.dirs");
  for (std::string Line; Documents.empty() && std::getline(Dirs, Line);) {
    constexpr std::string_view Key = "XDG_DOCUMENTS_DIR=";
    if (Line.compare(0, Key.size(), Key) != 0) continue;
    std::string Value = Line.substr(Key.size());
    if (Value.size() >= 2 && Value.front() == '"' && Value.back() == '"') Value = Value.substr(1, Value.size() - 2);
    if (Value.compare(0, 5, "$HOME") == 0) {
      if (Home.empty()) continue;
      Value = Home + Value.substr(5);
    }
    // A documents folder equal to home means "not set" for these files.
    if (!Value.empty() && Value.front() == '/' && WithoutTrailingSeparator(Value) != WithoutTrailingSeparator(Home))
      Documents = Value;
  }
  if (Documents.empty()) {
    if (Home.empty()) return "";
    Documents = Home + "/Documents";
  }
  return EnsureFolder(Documents);
}

std::vector<std::string> TFileUtils::FindFiles(const std::string& Folder, const std::string& Pattern, int Mask) {
  std::vector<std::string> Result;
  std::unique_ptr<DIR, int (*)(DIR*)> Dir(opendir(Folder.empty() ? "." : Folder.c_str()), closedir);
  if (!Dir) return Result;
  std::string Prefix = Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
  const int Special = faHidden | faSysFile | faVolumeID | faDirectory;
  while (dirent* E = readdir(Dir.get())) {
    std::string Name = E->d_name;
    if (Name == "." || Name == "..") continue;
    if (fnmatch(Pattern.c_str(), Name.c_str(), FNM_CASEFOLD) != 0) continue;
    std::string Full = Prefix + Name;
    struct stat St;
    if (stat(Full.c_str(), &St) != 0) continue;  // dangling link or vanished entry
    int Attr = 0;
    if (S_ISDIR(St.st_mode))
      Attr |= faDirectory;
    else if (S_ISREG(St.st_mode))
      Attr |= faArchive;
    else
      Attr |= faSysFile;  // devices, pipes, sockets
    if (Name.front() == '.') Attr |= faHidden;
    if ((St.st_mode & S_IWUSR) == 0) Attr |= faReadOnly;
    if ((Attr & ~Mask & Special) != 0) continue;
    Result.push_back(std::move(Full));
  }
  return Result;
}

std::string TFileUtils::NameWithoutExt(const std::string& Path) {
  size_t Slash = Path.rfind('/');
  std::string Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
  size_t Dot = Name.rfind('.');
  return Dot == std::string::npos ? Name : Name.substr(0, Dot);
}

int64_t TFileUtils::GetFileSize(const fs::path& Path) {
  int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return -1;
  struct stat St;
  int64_t Size = (fstat(Fd, &St) == 0 && S_ISREG(St.st_mode)) ? static_cast<int64_t>(St.st_size) : -1;
  ::close(Fd);
  return Size;
}

std::string TFileUtils::ReadUTF8File(const fs::path& Path) {
  std::string Raw;
  return ReadWholeFile(Path, Raw) ? DecodeUTF8Text(Raw) : std::string();
}

std::string TFileUtils::DecodeUTF8Text(std::string_view Raw) {
  if (Raw.substr(0, 3) != "\xEF\xBB\xBF") return "";
  std::string Text;
  Text.reserve(Raw.size() - 3);
  for (size_t I = 3; I < Raw.size();) {
    char32_t Code;
    size_t Len = DecodeUtf8(Raw, I, Code);
    if (Len == 0) {
      Text += "\xEF\xBF\xBD";
      ++I;
    } else {
      Text.append(Raw.substr(I, Len));
      I += Len;
    }
  }
  return Text;
}

TFileHandle TFileUtils::OpenFileWithRetry(const fs::path& Path, TFileOpenMode Mode, int RetryDelayMs) {
  int Flags = O_CLOEXEC;
  const char* StdioMode = "rb";
  switch (Mode) {
    case TFileOpenMode::fomRead: Flags |= O_RDONLY; break;
    case TFileOpenMode::fomReadWrite: Flags |= O_RDWR, StdioMode = "r+b"; break;
    case TFileOpenMode::fomCreate: Flags |= O_RDWR | O_CREAT | O_TRUNC, StdioMode = "w+b"; break;
  }
  constexpr int Attempts = 5;
  for (int Attempt = 1;; ++Attempt) {
    int Fd = ::open(Path.c_str(), Flags, 0644);
    if (Fd >= 0) {
      if (std::FILE* F = fdopen(Fd, StdioMode)) return TFileHandle(F);
      ::close(Fd);
    }
    int Err = errno;
    bool Transient = Err == ENOENT || Err == EBUSY || Err == ETXTBSY || Err == EAGAIN || Err == EINTR;
    if (!Transient || Attempt == Attempts)
      throw EFileOpenError("Cannot open file \"" + Path.string() + "\". " + std::strerror(Err));
    std::this_thread::sleep_for(std::chrono::milliseconds(RetryDelayMs));
  }
}

namespace {

// Decimal digits with an optional sign, within int range.
bool IsWholeNumber(std::string_view S) {
  if (!S.empty() && (S.front() == '+' || S.front() == '-')) S.remove_prefix(1);
  if (S.empty() || S.size() > 10) return false;
  for (char C : S)
    if (C < '0' || C > '9') return false;
  return std::stoll(std::string(S)) <= 2147483647LL;
}

// Extension with its dot, taken after the last folder separator; "" when none.
std::string ExtOf(const std::string& Path) {
  size_t Dot = Path.rfind('.');
  size_t Slash = Path.rfind('/');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return "";
  return Path.substr(Dot);
}

bool EntryExists(const std::string& Path) {
  std::error_code Ec;
  return fs::exists(fs::symlink_status(Path, Ec));
}

}  // namespace

std::string TFileUtils::UniqueFileNameCandidate(const std::string& Path, int Counter) {
  const std::string Ext = ExtOf(Path);
  const std::string NoExt = Path.substr(0, Path.size() - Ext.size());
  std::string BaseNoExt = NoExt;
  // Strip an earlier counter "[n]". The first '[' of the whole text counts, folders included; it
  // must not start the file name, or stripping would leave a name without a stem ("/out/.avi").
  size_t Open = NoExt.find('[');
  if (!NoExt.empty() && NoExt.back() == ']' && Open != std::string::npos && Open >= 1 && NoExt[Open - 1] != '/' &&
      IsWholeNumber(std::string_view(NoExt).substr(Open + 1, NoExt.size() - Open - 2)))
    BaseNoExt = NoExt.substr(0, Open);
  return Counter <= 0 ? BaseNoExt + Ext : BaseNoExt + "[" + std::to_string(Counter) + "]" + Ext;
}

std::string TFileUtils::UniqueFileName(const std::string& Path) {
  // Any entry blocks a name, a folder too: the new file could not be created there.
  std::string Result = UniqueFileNameCandidate(Path, 0);
  for (int Counter = 1; EntryExists(Result); ++Counter) Result = UniqueFileNameCandidate(Path, Counter);
  return Result;
}

bool TFileUtils::FileExists(const fs::path& Path) {
  std::error_code Ec;
  auto St = fs::status(Path, Ec);
  return !Ec && fs::exists(St) && !fs::is_directory(St);
}

bool TFileUtils::ReadWholeFile(const fs::path& Path, std::string& Data) {
  Data.clear();
  // Non-blocking open: a FIFO or device where a file is expected must not hang the program; only
  // regular files are read.
  int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (Fd < 0) return false;
  struct stat St;
  if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
    ::close(Fd);
    return false;
  }
  char Buf[65536];
  for (;;) {
    ssize_t N = ::read(Fd, Buf, sizeof Buf);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) {
      ::close(Fd);
      Data.clear();
      return false;
    }
    if (N == 0) break;
    Data.append(Buf, static_cast<size_t>(N));
  }
  ::close(Fd);
  return true;
}

bool TFileUtils::WriteFileAtomic(const fs::path& Path, std::string_view Data) {
  std::error_code Ec;
  fs::path Target = Path;
  // Replace the file a link points to, not the link.
  if (fs::is_symlink(fs::symlink_status(Path, Ec))) {
    fs::path Resolved = fs::weakly_canonical(Path, Ec);
    if (Ec) return false;
    Target = Resolved;
  }
  fs::path Folder = Target.parent_path();
  if (Folder.empty()) Folder = ".";
  fs::create_directories(Folder, Ec);
  if (!fs::is_directory(Folder, Ec)) return false;

  std::string Temp = (Folder / ("." + Target.filename().string() + ".XXXXXX")).string();
  int Fd = mkostemp(Temp.data(), O_CLOEXEC);
  if (Fd < 0) return false;
  bool Ok = true;
  struct stat Old;
  mode_t Mode = (::stat(Target.c_str(), &Old) == 0) ? (Old.st_mode & 07777) : 0644;
  Ok = fchmod(Fd, Mode) == 0;
  for (size_t Done = 0; Ok && Done < Data.size();) {
    ssize_t N = ::write(Fd, Data.data() + Done, Data.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) Ok = false;
    else Done += static_cast<size_t>(N);
  }
  Ok = Ok && fsync(Fd) == 0;
  Ok = (::close(Fd) == 0) && Ok;
  Ok = Ok && ::rename(Temp.c_str(), Target.c_str()) == 0;
  if (!Ok) {
    ::unlink(Temp.c_str());
    return false;
  }
  // Make the rename itself durable.
  int DirFd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (DirFd >= 0) {
    fsync(DirFd);
    ::close(DirFd);
  }
  return true;
}

// ---- dates ----

namespace {
constexpr std::chrono::sys_days DateOrigin = std::chrono::sys_days{std::chrono::year{1899} / 12 / 30};
}

int DayNumberFromDate(int Year, int Month, int Day) {
  using namespace std::chrono;
  sys_days D{year{Year} / month{static_cast<unsigned>(Month)} / day{static_cast<unsigned>(Day)}};
  return static_cast<int>((D - DateOrigin).count());
}

void DateFromDayNumber(int DayNumber, int& Year, int& Month, int& Day) {
  using namespace std::chrono;
  year_month_day Ymd{DateOrigin + days{DayNumber}};
  Year = static_cast<int>(Ymd.year());
  Month = static_cast<int>(static_cast<unsigned>(Ymd.month()));
  Day = static_cast<int>(static_cast<unsigned>(Ymd.day()));
}

int TodayDayNumber() {
  std::time_t Now = std::time(nullptr);
  std::tm Local{};
  localtime_r(&Now, &Local);
  return DayNumberFromDate(Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday);
}

// ---- TUIUtils ----

namespace {
struct TSuspended {
  const void* Event;
  std::function<void()> Restore;
};
thread_local std::vector<TSuspended> SuspendedEvents;
}  // namespace

void TUIUtils::PushSuspended(const void* Event, std::function<void()> Restore) {
  SuspendedEvents.push_back({Event, std::move(Restore)});
}

void TUIUtils::PopSuspended(const void* Event) {
  if (SuspendedEvents.empty() || SuspendedEvents.back().Event != Event)
    ztAssertFailed("ztUtils", "ResumeEvent without a matching SuspendEvent");
  std::function<void()> Restore = std::move(SuspendedEvents.back().Restore);
  SuspendedEvents.pop_back();
  Restore();
}

}  // namespace tessera
