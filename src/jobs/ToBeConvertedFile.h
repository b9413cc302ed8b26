#pragma once
// The job list: the source files to convert, in the user's order, each with a private profile copy
// and its probed duration.
//
// Ownership: the list owns its jobs and one probe (made by TFFVCLUtils::CreateProbe); a job owns its
// profile and only borrows the list's probe.
// Threading: main thread only.
// Failures: a source the probe cannot open is still added with Duration -1; a media library that is
// not loaded raises the probe's std::runtime_error while the job is created, and the job (with its
// profile) is not added.
// A job added with AddPending is not probed here: its duration comes later (a TProbePool) and is
// handed in with SetProbedDuration; until then Probed() is false.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AVProbe.h"
#include "Profile.h"

namespace tessera {

class TToBeConvertedFile {
public:
    // Probe nullptr: the file is not probed (Probed() false, Duration -1).
    TToBeConvertedFile(TCustomAVProbe* Probe, std::unique_ptr<TProfile> Profile, const std::string& FileName);

    const std::string& FileName() const { return FFileName; }
    // Stores the path and probes its container duration.
    void SetFileName(const std::string& Value);
    TProfile* Profile() const { return FProfile.get(); }
    // Takes ownership; the old profile is freed unless it is the same object.
    void SetProfile(std::unique_ptr<TProfile> Value);
    // Container duration in microseconds, -1 when unknown.
    int64_t Duration = -1;
    bool Probed() const { return FProbed; }
    void SetProbedDuration(int64_t Value) {
        Duration = Value;
        FProbed = true;
    }
    // Unique within its list for the list's lifetime: results that arrive later find their job by it.
    uint64_t Id() const { return FId; }
    // A run converted it (set by the run on the thread that applies its events); a converted job is
    // not saved with the queue.
    bool Converted() const { return FConverted; }
    void MarkConverted() const { FConverted = true; }
    // Why the job cannot be converted as it stands (its source is gone, ...); empty when it can.
    std::string Problem;

private:
    friend class TToBeConvertedFileList;
    uint64_t FId = 0;
    bool FProbed = false;
    mutable bool FConverted = false;
    TCustomAVProbe* FProbe;
    std::unique_ptr<TProfile> FProfile;
    std::string FFileName;
};

class TToBeConvertedFileList {
public:
    // LibraryFolder: see TFFVCLUtils::CreateProbe.
    explicit TToBeConvertedFileList(const std::string& LibraryFolder = "");
    ~TToBeConvertedFileList();
    TToBeConvertedFileList(const TToBeConvertedFileList&) = delete;
    TToBeConvertedFileList& operator=(const TToBeConvertedFileList&) = delete;

    // Profile must be a copy owned by nobody else. A name that cannot be a source (RefusedSourceReason:
    // a FIFO, socket or device) is not added: nullptr, with the reason in LastRefusal().
    TToBeConvertedFile* Add(const std::string& FileName, std::unique_ptr<TProfile> Profile);
    // Added without probing: the caller has the duration found elsewhere (a TProbePool).
    TToBeConvertedFile* AddPending(const std::string& FileName, std::unique_ptr<TProfile> Profile);
    const std::string& LastRefusal() const { return FLastRefusal; }
    // Off: jobs are added without probing their duration (Duration -1), for a list that goes
    // straight into a run, which probes every source itself.
    void SetProbeOnAdd(bool Value) { FProbeOnAdd = Value; }
    void Clear() { Items_.clear(); }
    // The job of that Id, nullptr when it is gone.
    TToBeConvertedFile* FindById(uint64_t Id) const;
    // Removes the job from the list without freeing it (for an undo); nullptr when not in the list.
    std::unique_ptr<TToBeConvertedFile> Take(TToBeConvertedFile* Job);
    // Puts a job taken from this list back at Index (clamped to the list).
    void Insert(int Index, std::unique_ptr<TToBeConvertedFile> Job);
    // The bulk forms, one pass over the list however many jobs (a list may hold thousands).
    // TakeRows: Rows ascending, each once; the jobs come back in that order.
    std::vector<std::unique_ptr<TToBeConvertedFile>> TakeRows(const std::vector<int>& Rows);
    using TPlacedJob = std::pair<int, std::unique_ptr<TToBeConvertedFile>>;
    // InsertRows: indices ascending, each the job's index in the resulting list (what TakeRows
    // took, put back as it was); indices past the end append.
    void InsertRows(std::vector<TPlacedJob> Jobs);
    // Reorder: Order[new index] = old index, a permutation of the list.
    void Reorder(const std::vector<int>& Order);
    int Count() const { return int(Items_.size()); }
    TToBeConvertedFile* Items(int Index) const { return Items_.at(size_t(Index)).get(); }
    int IndexOf(const TToBeConvertedFile* Job) const;
    void Remove(TToBeConvertedFile* Job);
    // The job must have a neighbour in that direction.
    void MoveUp(TToBeConvertedFile* Job);
    void MoveDown(TToBeConvertedFile* Job);
    TAVProbe& Probe() const { return *FProbe; }

private:
    std::unique_ptr<TAVProbe> FProbe;
    std::vector<std::unique_ptr<TToBeConvertedFile>> Items_;
    uint64_t FNextId = 1;
    std::string FLastRefusal;
    bool FProbeOnAdd = true;
};

}  // namespace tessera
