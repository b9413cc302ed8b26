#include "OutputNameClaim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "ztUtils.h"

namespace fs = std::filesystem;

namespace tessera {

namespace {

constexpr const char* kPartMark = ".tessera-part";

std::string ErrnoText(int Error) { return std::strerror(Error); }

// The longest file name the folder takes (255 on the usual file systems).
size_t NameMax(const fs::path& Folder) {
    const long n = ::pathconf(Folder.empty() ? "." : Folder.c_str(), _PC_NAME_MAX);
    return n > 0 ? size_t(n) : 255;
}

constexpr const char* kOwnerMark = ".tessera-part.owner.";

// This process's stake in one output folder: its owner file, locked while any claim lives there.
struct TFolderStake {
    int Fd = -1;
    std::string OwnerName;  // file name in the folder
    int Claims = 0;
};

std::mutex StakeLock;                     // guards the two below
std::map<std::string, TFolderStake> Stakes;  // by folder (plain text keys: path comparison is slow)
std::set<std::string> HeldTemporaries;    // this process's living claims

fs::path FolderOf(const fs::path& File) {
    const fs::path folder = File.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// Takes a claim's share of the folder's owner file, making it for the first claim.
// With StakeLock held.
TFolderStake* Stake(const fs::path& Folder, int& Error) {
    TFolderStake& stake = Stakes[Folder.string()];
    if (stake.Fd >= 0) {
        ++stake.Claims;
        return &stake;
    }
    static std::atomic<unsigned> serial{0};
    char host[64] = "host";
    ::gethostname(host, sizeof host - 1);
    host[sizeof host - 1] = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = std::string(kOwnerMark) + host + "." + std::to_string(::getpid()) + "." +
                                 std::to_string(serial++);
        const int fd =
            ::open((Folder / name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno == EEXIST) continue;  // a namesake from before a restart
        if (fd < 0) {
            Error = errno;
            Stakes.erase(Folder.string());
            return nullptr;
        }
        ::flock(fd, LOCK_EX);  // fresh and ours alone: cannot block
        stake.Fd = fd;
        stake.OwnerName = name;
        stake.Claims = 1;
        return &stake;
    }
    Error = EEXIST;
    Stakes.erase(Folder.string());
    return nullptr;
}

// With StakeLock held.
void Unstake(const fs::path& Folder) {
    auto it = Stakes.find(Folder.string());
    if (it == Stakes.end() || --it->second.Claims > 0) return;
    ::unlink((Folder / it->second.OwnerName).c_str());  // while still locked: nobody takes it as dead
    ::close(it->second.Fd);
    Stakes.erase(it);
}

// Appends the temporary's name to the owner file: one write of one line (O_APPEND).
bool List(const TFolderStake& Stake, const fs::path& Temporary, int& Error) {
    const std::string line = Temporary.filename().string() + "\n";
    const ssize_t n = ::write(Stake.Fd, line.data(), line.size());
    if (n == ssize_t(line.size())) return true;
    Error = n < 0 ? errno : ENOSPC;
    return false;
}

std::string ReadAll(int Fd) {
    std::string text;
    char chunk[65536];
    for (ssize_t n; (n = ::pread(Fd, chunk, sizeof chunk, off_t(text.size()))) > 0;) text.append(chunk, size_t(n));
    return text;
}

// The owner files of Folder other than Self: the temporaries that living ones list, and the dead ones.
void ReadOwners(const fs::path& Folder, const std::string& Self, std::set<std::string>& Listed,
                std::vector<fs::path>* Dead) {
    std::error_code ec;
    for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == Self || !TOutputNameClaim::IsOwnerFileName(name)) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
                const std::string text = ReadAll(fd);  // a living owner's
                for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
                    Listed.insert(text.substr(at, nl - at));
            } else if (Dead) {
                Dead->push_back(it->path());
            }
        }
        ::close(fd);
    }
}

// A regular file at Path, emptied; false (with Error) for anything else.
bool EmptyRegularFile(const fs::path& Path, int& Error) {
    const int fd = ::open(Path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        Error = errno;
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) Error = EEXIST;
    if (ok && ::ftruncate(fd, 0) != 0) {
        Error = errno;
        ok = false;
    }
    ::close(fd);
    return ok;
}

// Moves From to To without replacing an existing To. Falls back to link + unlink where the file
// system has no no-replace rename, and to a checked rename where it has no hard links either.
int RenameNoReplace(const fs::path& From, const fs::path& To) {
    if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    if (::link(From.c_str(), To.c_str()) == 0) {
        ::unlink(From.c_str());
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    struct stat st {};
    if (::lstat(To.c_str(), &st) == 0) return EEXIST;
    return ::rename(From.c_str(), To.c_str()) == 0 ? 0 : errno;
}

}  // namespace

bool SameFile(const std::string& A, const std::string& B) {
    std::error_code ec;
    if (fs::equivalent(A, B, ec) && !ec) return true;
    std::error_code ea, eb;
    fs::path ca = fs::weakly_canonical(A, ea), cb = fs::weakly_canonical(B, eb);
    return !ea && !eb && ca == cb;
}

fs::path TOutputNameClaim::TemporaryNameFor(const fs::path& Final) {
    const fs::path folder = Final.parent_path();
    const std::string ext = Final.extension().string();
    std::string name = "." + Final.stem().string() + kPartMark + ext;
    if (name.size() > NameMax(folder)) {
        // FNV-1a of the final file name: still derived from the final name alone.
        uint64_t h = 1469598103934665603ULL;
        for (unsigned char c : Final.filename().string()) h = (h ^ c) * 1099511628211ULL;
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
        name = std::string(".") + hex + kPartMark + (ext.size() < 64 ? ext : "");
    }
    return folder / name;
}

bool TOutputNameClaim::IsTemporaryName(const std::string& FileName) {
    return FileName.size() > 1 && FileName[0] == '.' && FileName.find(kPartMark) != std::string::npos;
}

bool TOutputNameClaim::IsOwnerFileName(const std::string& FileName) { return FileName.rfind(kOwnerMark, 0) == 0; }

TOutputNameClaim::~TOutputNameClaim() { Release(); }

TOutputNameClaim::TResult TOutputNameClaim::Claim(const fs::path& Final, std::string& Error) {
    Release();
    if (Final.filename().string().size() > NameMax(Final.parent_path())) {
        Error = ErrnoText(ENAMETOOLONG);
        return TResult::crFailed;
    }
    const fs::path temporary = TemporaryNameFor(Final);
    const fs::path folder = FolderOf(temporary);
    std::lock_guard<std::mutex> lock(StakeLock);
    if (HeldTemporaries.count(temporary.string())) return TResult::crBusy;
    int err = 0;
    TFolderStake* stake = Stake(folder, err);
    if (!stake) {
        Error = ErrnoText(err);
        return TResult::crFailed;
    }
    auto fail = [&](int Errno, TResult Result) {
        if (Errno) Error = ErrnoText(Errno);
        Unstake(folder);
        return Result;
    };
    if (!List(*stake, temporary, err)) return fail(err, TResult::crFailed);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno != EEXIST) return fail(errno, TResult::crFailed);
    if (fd < 0) {
        // There already: a living owner's, or a dead conversion's leftovers to take over.
        std::set<std::string> listed;
        ReadOwners(folder, stake->OwnerName, listed, nullptr);
        if (listed.count(temporary.filename().string())) return fail(0, TResult::crBusy);
        if (!EmptyRegularFile(temporary, err)) return fail(err, TResult::crFailed);
    } else {
        ::close(fd);
    }
    struct stat st {};
    if (::lstat(temporary.c_str(), &st) != 0) return fail(errno, TResult::crFailed);
    FDev = st.st_dev;
    FIno = st.st_ino;
    HeldTemporaries.insert(temporary.string());
    FHeld = true;
    FFinal = Final;
    FTemporary = temporary;
    return TResult::crClaimed;
}

bool TOutputNameClaim::Commit(bool Replace, std::string& Error) {
    if (!Held()) {
        Error = "The output is no longer held";
        return false;
    }
    if (Replace) {
        if (::rename(FTemporary.c_str(), FFinal.c_str()) != 0) {
            Error = ErrnoText(errno);
            return false;
        }
    } else {
        const std::string wanted = FFinal.string();
        int err = RenameNoReplace(FTemporary, FFinal);
        // Someone else created the final name while we wrote: the next free unique name.
        for (int counter = 1; err == EEXIST && counter < 100000; ++counter) {
            FFinal = TFileUtils::UniqueFileNameCandidate(wanted, counter);
            err = RenameNoReplace(FTemporary, FFinal);
        }
        if (err != 0) {
            FFinal = wanted;
            Error = ErrnoText(err);
            return false;
        }
    }
    Forget();
    return true;
}

fs::path TOutputNameClaim::IncompleteNameFor(const fs::path& Final) {
    return Final.parent_path() / (Final.stem().string() + ".incomplete" + Final.extension().string());
}

bool TOutputNameClaim::CommitIncomplete(std::string& Error) {
    if (!Held()) {
        Error = "The output is no longer held";
        return false;
    }
    const fs::path final = FFinal;
    FFinal = IncompleteNameFor(final);
    if (Commit(false, Error)) return true;
    FFinal = final;
    return false;
}

void TOutputNameClaim::Release() {
    if (!Held()) return;
    struct stat st {};
    if (::lstat(FTemporary.c_str(), &st) == 0 && st.st_dev == FDev && st.st_ino == FIno) ::unlink(FTemporary.c_str());
    Forget();
}

void TOutputNameClaim::Forget() {
    std::lock_guard<std::mutex> lock(StakeLock);
    HeldTemporaries.erase(FTemporary.string());
    Unstake(FolderOf(FTemporary));
    FHeld = false;
}

long long TOutputNameClaim::TemporarySize() const {
    struct stat st {};
    if (!Held() || ::lstat(FTemporary.c_str(), &st) != 0) return 0;
    return static_cast<long long>(st.st_size);
}

int RemoveStaleOutputTemporaries(const fs::path& Folder) {
    const fs::path folder = Folder.empty() ? fs::path(".") : Folder;
    std::vector<fs::path> candidates;
    bool owners = false;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (TOutputNameClaim::IsOwnerFileName(name))
            owners = true;
        else if (TOutputNameClaim::IsTemporaryName(name))
            candidates.push_back(folder / name);
    }
    if (candidates.empty() && !owners) return 0;
    // Listed in our own owner file first: a claimer that lists one of them after we read the owners
    // finds it listed by us and backs off, so nothing we remove is anyone's.
    std::lock_guard<std::mutex> lock(StakeLock);
    int err = 0;
    TFolderStake* stake = Stake(folder, err);
    if (!stake) return 0;
    std::vector<fs::path> mine;
    for (const auto& c : candidates) {
        if (HeldTemporaries.count(c.string())) continue;
        if (!List(*stake, c, err)) break;
        mine.push_back(c);
    }
    std::set<std::string> listed;
    std::vector<fs::path> deadOwners;
    ReadOwners(folder, stake->OwnerName, listed, &deadOwners);
    int removed = 0;
    for (const auto& c : mine) {
        if (listed.count(c.filename().string())) continue;  // a living conversion's
        struct stat st {};
        if (::lstat(c.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(c.c_str()) == 0) ++removed;
    }
    for (const auto& d : deadOwners) ::unlink(d.c_str());
    Unstake(folder);
    return removed;
}

namespace {
std::string AbsoluteText(const std::string& Name) {
    std::error_code ec;
    const fs::path a = fs::absolute(Name, ec);
    return (ec ? fs::path(Name) : a).lexically_normal().string();
}
}  // namespace

void TAvoidSet::Add(const std::string& Name) {
    FPaths.insert(AbsoluteText(Name));
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(Name, ec);
    if (!ec) FPaths.insert(canonical.string());
    struct stat st {};
    if (::stat(Name.c_str(), &st) == 0) FFiles.insert({st.st_dev, st.st_ino});
}

bool TAvoidSet::Contains(const std::string& Name) const {
    if (FPaths.empty() && FFiles.empty()) return false;
    if (FPaths.count(AbsoluteText(Name))) return true;
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(Name, ec);
    if (!ec && FPaths.count(canonical.string())) return true;
    struct stat st {};
    return ::stat(Name.c_str(), &st) == 0 && FFiles.count({st.st_dev, st.st_ino});
}

int TAvoidSet::NextCounter(const std::string& Wanted) const {
    auto it = FNext.find(Wanted);
    return it == FNext.end() ? 0 : it->second;
}

void TAvoidSet::SetNextCounter(const std::string& Wanted, int Counter) const { FNext[Wanted] = Counter; }

bool ClaimOutputName(const std::string& OutputPath, const std::string& Source, const std::string& FileExt,
                     bool Overwrite, const TAvoidSet& Avoid, TOutputNameClaim& Claim, std::string& Error) {
    std::string folder = OutputPath;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string wanted = folder + fs::path(Source).stem().string() + FileExt;
    // Whatever the extension holds, the output stays a file of the chosen folder.
    if (FileExt.find('/') != std::string::npos || fs::path(wanted).parent_path() != fs::path(folder).parent_path()) {
        Error = "The output " + wanted + " would not be in the output folder";
        return false;
    }

    // The wanted name itself: overwritten with Overwrite, used only when free otherwise.
    if (!Avoid.Contains(wanted) && !SameFile(wanted, Source)) {
        std::error_code ec;
        const bool exists = fs::exists(fs::symlink_status(wanted, ec));
        if (Overwrite || !exists) {
            switch (Claim.Claim(wanted, Error)) {
                case TOutputNameClaim::TResult::crClaimed:
                    // Rename: a conversion may have finished under this name since we looked.
                    if (Overwrite || !fs::exists(fs::symlink_status(wanted, ec))) return true;
                    Claim.Release();
                    break;
                case TOutputNameClaim::TResult::crBusy:
                    if (Overwrite) {
                        Error = "Another conversion is writing " + wanted;
                        return false;
                    }
                    break;
                case TOutputNameClaim::TResult::crFailed:
                    return false;
            }
        }
    }
    // The unique-name sequence: never an existing entry, never a claimed name.
    // It goes on where this run's last walk of the same name stopped: many sources of one name
    // cost one step each, not a walk from the start each.
    for (int counter = Avoid.NextCounter(wanted); counter < 100000; ++counter) {
        const std::string name = TFileUtils::UniqueFileNameCandidate(wanted, counter);
        Avoid.SetNextCounter(wanted, counter);
        std::error_code ec;
        if (fs::exists(fs::symlink_status(name, ec)) || Avoid.Contains(name) || SameFile(name, Source)) continue;
        switch (Claim.Claim(name, Error)) {
            case TOutputNameClaim::TResult::crClaimed:
                if (!fs::exists(fs::symlink_status(name, ec))) return true;
                Claim.Release();
                break;
            case TOutputNameClaim::TResult::crBusy:
                break;
            case TOutputNameClaim::TResult::crFailed:
                return false;
        }
    }
    Error = "No free output file name";
    return false;
}

}  // namespace tessera
