#include "OutputNameClaim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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

bool SameInode(int Fd, const fs::path& Path) {
    struct stat a {}, b {};
    return ::fstat(Fd, &a) == 0 && ::lstat(Path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens an existing temporary and locks it without waiting. Returns the descriptor when the lock was
// had and the file is still the one at Path; -1 with Busy set when another process holds it.
int LockExisting(const fs::path& Path, bool& Busy, int& Error) {
    Busy = false;
    Error = 0;
    const int fd = ::open(Path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        Error = errno;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Error = EEXIST;
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        Error = errno;
        Busy = errno == EWOULDBLOCK;
        ::close(fd);
        return -1;
    }
    // The owner may have renamed or removed it between our open and our lock.
    if (!SameInode(fd, Path)) {
        ::close(fd);
        Error = ENOENT;
        return -1;
    }
    return fd;
}

bool IsAvoided(const std::string& Name, const std::vector<std::string>& Avoid) {
    return std::any_of(Avoid.begin(), Avoid.end(), [&](const std::string& a) { return SameFile(Name, a); });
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

TOutputNameClaim::~TOutputNameClaim() { Release(); }

TOutputNameClaim::TResult TOutputNameClaim::Claim(const fs::path& Final, std::string& Error) {
    Release();
    if (Final.filename().string().size() > NameMax(Final.parent_path())) {
        Error = ErrnoText(ENAMETOOLONG);
        return TResult::crFailed;
    }
    const fs::path temporary = TemporaryNameFor(Final);
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            // Someone who found it between our create and our lock took it as stale: theirs now.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                return TResult::crBusy;
            }
        } else if (errno == EEXIST) {
            bool busy = false;
            int err = 0;
            fd = LockExisting(temporary, busy, err);
            if (busy) return TResult::crBusy;
            if (fd < 0) {
                if (err == ENOENT) continue;  // gone meanwhile: try to create it again
                Error = ErrnoText(err);
                return TResult::crFailed;
            }
            if (::ftruncate(fd, 0) != 0) {  // a dead conversion's leftovers
                Error = ErrnoText(errno);
                ::close(fd);
                return TResult::crFailed;
            }
        } else {
            Error = ErrnoText(errno);
            return TResult::crFailed;
        }
        FFd = fd;
        FFinal = Final;
        FTemporary = temporary;
        return TResult::crClaimed;
    }
    return TResult::crBusy;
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
    ::close(FFd);  // the lock goes with it, after the temporary name is gone
    FFd = -1;
    return true;
}

fs::path TOutputNameClaim::IncompleteNameFor(const fs::path& Final) {
    fs::path name = Final.parent_path() / (Final.stem().string() + ".incomplete" + Final.extension().string());
    return name;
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
    if (SameInode(FFd, FTemporary)) ::unlink(FTemporary.c_str());
    ::close(FFd);
    FFd = -1;
}

long long TOutputNameClaim::TemporarySize() const {
    struct stat st {};
    if (!Held() || ::fstat(FFd, &st) != 0) return 0;
    return static_cast<long long>(st.st_size);
}

int RemoveStaleOutputTemporaries(const fs::path& Folder) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!TOutputNameClaim::IsTemporaryName(name)) continue;
        bool busy = false;
        int err = 0;
        const int fd = LockExisting(it->path(), busy, err);
        if (fd < 0) continue;  // held by a running conversion, or not ours to touch
        if (::unlink(it->path().c_str()) == 0) ++removed;
        ::close(fd);
    }
    return removed;
}

bool ClaimOutputName(const std::string& OutputPath, const std::string& Source, const std::string& FileExt,
                     bool Overwrite, const std::vector<std::string>& Avoid, TOutputNameClaim& Claim,
                     std::string& Error) {
    std::string folder = OutputPath;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string wanted = folder + fs::path(Source).stem().string() + FileExt;

    // The wanted name itself: overwritten with Overwrite, used only when free otherwise.
    if (!IsAvoided(wanted, Avoid) && !SameFile(wanted, Source)) {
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
    for (int counter = 0; counter < 100000; ++counter) {
        const std::string name = TFileUtils::UniqueFileNameCandidate(wanted, counter);
        std::error_code ec;
        if (fs::exists(fs::symlink_status(name, ec)) || IsAvoided(name, Avoid) || SameFile(name, Source)) continue;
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
