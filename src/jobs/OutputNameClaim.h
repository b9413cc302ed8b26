#pragma once
// Output names that two conversions can never share, in this process or another one (two windows,
// two command lines, two machines on a shared folder).
//
// A conversion writes its output under a hidden temporary name in the output folder and renames it
// to the final name when it ends. The temporary name is derived from the final name alone, so it is
// the claim: it is created exclusively (O_EXCL) and closed again, so a waiting claim costs no
// descriptor. Who owns a temporary is told by owner files: each process with claims in a folder
// holds one ".tessera-part.owner.<host>.<pid>.<n>" there, locked (flock) while it lives, and appends
// the temporary's name to it before creating the temporary.
//   - A temporary that exists and is listed by a locked owner file (or held by this process) belongs
//     to a living claim: its final name is taken.
//   - A temporary that no living owner lists was left by a conversion that died: it is taken over
//     (or removed by RemoveStaleOutputTemporaries when a run starts), as are dead owner files.
// Listing before creating makes two claimers of one name see each other: the later one backs off.
// A process holds one descriptor per folder it has claims in, whatever their number.
// The muxer is never chosen from the temporary name: it keeps the final name's extension.
//
// Ownership: a TOutputNameClaim owns its temporary file; destroying an uncommitted claim removes it.
// Threading: one claim on one thread at a time; claims on several threads share the owner files
// under a lock. Failures are results with a reason in the Error text (the system's text for errno:
// read-only folder, name too long, too many open files, ...).
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessera {

class TOutputNameClaim {
public:
    enum class TResult { crClaimed, crBusy, crFailed };

    TOutputNameClaim() = default;
    ~TOutputNameClaim();
    TOutputNameClaim(const TOutputNameClaim&) = delete;
    TOutputNameClaim& operator=(const TOutputNameClaim&) = delete;

    // The hidden temporary for Final: ".<stem>.tessera-part<ext>" in Final's folder (for a name too
    // long to take the additions, a hash of the name stands for the stem).
    static std::filesystem::path TemporaryNameFor(const std::filesystem::path& Final);
    static bool IsTemporaryName(const std::string& FileName);
    // An owner file (also a temporary name, so a crashed process's one is cleared with the rest).
    static bool IsOwnerFileName(const std::string& FileName);

    // Claims Final. crBusy: another running conversion holds it. crFailed: see Error.
    TResult Claim(const std::filesystem::path& Final, std::string& Error);
    // Moves the temporary file to the final name. Replace: an existing file there is replaced;
    // otherwise nothing is ever replaced, and a name taken in the meantime moves the output to the
    // next free unique name (FinalName tells which). The claim ends either way once it succeeded.
    bool Commit(bool Replace, std::string& Error);
    // A stopped conversion's output: moved to IncompleteNameFor(FinalName()) (or the next free name
    // of its unique-name sequence), never replacing anything; FinalName tells where.
    bool CommitIncomplete(std::string& Error);
    // "<folder>/<stem>.incomplete<ext>" for "<folder>/<stem><ext>".
    static std::filesystem::path IncompleteNameFor(const std::filesystem::path& Final);
    // Removes the temporary file and ends the claim; nothing when nothing is held.
    void Release();

    bool Held() const { return FHeld; }
    const std::filesystem::path& FinalName() const { return FFinal; }
    const std::filesystem::path& TemporaryName() const { return FTemporary; }
    // Bytes written to the temporary file so far (0 when nothing is held).
    long long TemporarySize() const;

private:
    void Forget();  // ends the claim's bookkeeping (the temporary is left as it is)

    bool FHeld = false;
    dev_t FDev = 0;  // the temporary made, so Release removes that file and no other
    ino_t FIno = 0;
    std::filesystem::path FFinal, FTemporary;
};

// Names an output must not take, looked up in O(log n): the same path (as given, made absolute, or
// with its links resolved) or the same existing file (device and inode: hard and symbolic links).
class TAvoidSet {
public:
    TAvoidSet() = default;
    TAvoidSet(const std::vector<std::string>& Names) {  // NOLINT: lists convert
        for (const auto& n : Names) Add(n);
    }
    void Add(const std::string& Name);
    bool Contains(const std::string& Name) const;
    // Where the unique-name sequence of Wanted goes on (the last counter tried for it).
    int NextCounter(const std::string& Wanted) const;
    void SetNextCounter(const std::string& Wanted, int Counter) const;

private:
    mutable std::map<std::string, int> FNext;
    std::set<std::string> FPaths;
    std::set<std::pair<dev_t, ino_t>> FFiles;
};

// Removes the temporaries in Folder that no running conversion holds (left by a crash). Returns how
// many were removed.
int RemoveStaleOutputTemporaries(const std::filesystem::path& Folder);

// Chooses and claims the output name OutputPath/<Source's stem><FileExt>.
// Rename (Overwrite false): that name unless it exists or is claimed, else the first free name of
// the unique-name sequence (clip.mp4 taken: clip[1].mp4, clip[2].mp4, ...).
// Overwrite: that name even if it exists; claimed by another running conversion is a clash (false,
// with the reason in Error).
// In both modes a name that is the same file as any entry of Avoid (the run's sources and the outputs
// it already named; path or device and inode) is never used: the unique-name sequence follows.
bool ClaimOutputName(const std::string& OutputPath, const std::string& Source, const std::string& FileExt,
                     bool Overwrite, const TAvoidSet& Avoid, TOutputNameClaim& Claim, std::string& Error);

// The same file: the same canonical path, or the same device and inode (hard and symbolic links).
bool SameFile(const std::string& A, const std::string& B);

}  // namespace tessera
