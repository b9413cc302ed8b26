#include "ToBeConvertedFile.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "FFmpegProfile.h"
#include "SourceFile.h"

namespace tessera {

TToBeConvertedFile::TToBeConvertedFile(TCustomAVProbe* Probe, std::unique_ptr<TProfile> Profile,
                                       const std::string& FileName)
    : FProbe(Probe), FProfile(std::move(Profile)) {
    if (FProbe)
        SetFileName(FileName);
    else
        FFileName = FileName;
}

void TToBeConvertedFile::SetFileName(const std::string& Value) {
    FFileName = Value;
    Duration = -1;
    FProbed = false;
    if (!FProbe || !RefusedSourceReason(Value).empty()) return;  // opening it would wait for ever
    // A file the probe cannot open leaves the not-loaded values: Duration -1.
    FProbe->LoadFile(Value, "");
    TFileStreamInfo info;
    FProbe->GetFileStreamInfo(info);
    Duration = info.Duration;
    FProbed = true;
    FProbe->CloseFile();
}

void TToBeConvertedFile::SetProfile(std::unique_ptr<TProfile> Value) {
    if (Value.get() == FProfile.get()) {
        (void)Value.release();  // the same object: keep owning it once
        return;
    }
    FProfile = std::move(Value);
}

TToBeConvertedFileList::TToBeConvertedFileList(const std::string& LibraryFolder)
    : FProbe(TFFVCLUtils::CreateProbe(LibraryFolder)) {}

TToBeConvertedFileList::~TToBeConvertedFileList() {
    Items_.clear();
    FProbe.reset();
}

TToBeConvertedFile* TToBeConvertedFileList::Add(const std::string& FileName, std::unique_ptr<TProfile> Profile) {
    FLastRefusal = RefusedSourceReason(FileName);
    if (!FLastRefusal.empty()) return nullptr;
    auto job = std::make_unique<TToBeConvertedFile>(FProbeOnAdd ? FProbe.get() : nullptr, std::move(Profile), FileName);
    job->FId = FNextId++;
    Items_.push_back(std::move(job));
    return Items_.back().get();
}

TToBeConvertedFile* TToBeConvertedFileList::AddPending(const std::string& FileName, std::unique_ptr<TProfile> Profile) {
    auto job = std::make_unique<TToBeConvertedFile>(nullptr, std::move(Profile), FileName);
    job->FId = FNextId++;
    Items_.push_back(std::move(job));
    return Items_.back().get();
}

TToBeConvertedFile* TToBeConvertedFileList::FindById(uint64_t Id) const {
    for (const auto& job : Items_)
        if (job->Id() == Id) return job.get();
    return nullptr;
}

std::unique_ptr<TToBeConvertedFile> TToBeConvertedFileList::Take(TToBeConvertedFile* Job) {
    const int i = IndexOf(Job);
    if (i < 0) return nullptr;
    std::unique_ptr<TToBeConvertedFile> taken = std::move(Items_[size_t(i)]);
    Items_.erase(Items_.begin() + i);
    return taken;
}

void TToBeConvertedFileList::Insert(int Index, std::unique_ptr<TToBeConvertedFile> Job) {
    if (!Job) return;
    Index = std::clamp(Index, 0, Count());
    Items_.insert(Items_.begin() + Index, std::move(Job));
}

std::vector<std::unique_ptr<TToBeConvertedFile>> TToBeConvertedFileList::TakeRows(const std::vector<int>& Rows) {
    std::vector<std::unique_ptr<TToBeConvertedFile>> taken;
    taken.reserve(Rows.size());
    size_t next = 0, kept = 0;
    for (size_t i = 0; i < Items_.size(); ++i) {
        if (next < Rows.size() && size_t(Rows[next]) == i) {
            taken.push_back(std::move(Items_[i]));
            ++next;
        } else {
            Items_[kept++] = std::move(Items_[i]);
        }
    }
    assert(next == Rows.size() && "ToBeConvertedFile: TakeRows needs ascending rows inside the list");
    Items_.resize(kept);
    return taken;
}

void TToBeConvertedFileList::InsertRows(std::vector<TPlacedJob> Jobs) {
    std::vector<std::unique_ptr<TToBeConvertedFile>> merged;
    merged.reserve(Items_.size() + Jobs.size());
    size_t from = 0;
    for (auto& [index, job] : Jobs) {
        while (from < Items_.size() && merged.size() < size_t(std::max(index, 0))) merged.push_back(std::move(Items_[from++]));
        if (job) merged.push_back(std::move(job));
    }
    while (from < Items_.size()) merged.push_back(std::move(Items_[from++]));
    Items_ = std::move(merged);
}

void TToBeConvertedFileList::Reorder(const std::vector<int>& Order) {
    assert(Order.size() == Items_.size() && "ToBeConvertedFile: Reorder needs a permutation of the list");
    std::vector<std::unique_ptr<TToBeConvertedFile>> reordered(Items_.size());
    for (size_t i = 0; i < Order.size(); ++i) reordered[i] = std::move(Items_.at(size_t(Order[i])));
    Items_ = std::move(reordered);
}

int TToBeConvertedFileList::IndexOf(const TToBeConvertedFile* Job) const {
    for (size_t i = 0; i < Items_.size(); ++i)
        if (Items_[i].get() == Job) return int(i);
    return -1;
}

void TToBeConvertedFileList::Remove(TToBeConvertedFile* Job) {
    int i = IndexOf(Job);
    if (i >= 0) Items_.erase(Items_.begin() + i);
}

void TToBeConvertedFileList::MoveUp(TToBeConvertedFile* Job) {
    int i = IndexOf(Job);
    assert(i > 0 && "ToBeConvertedFile: MoveUp needs a job above");
    if (i > 0) std::swap(Items_[size_t(i)], Items_[size_t(i - 1)]);
}

void TToBeConvertedFileList::MoveDown(TToBeConvertedFile* Job) {
    int i = IndexOf(Job);
    assert(i >= 0 && i + 1 < Count() && "ToBeConvertedFile: MoveDown needs a job below");
    if (i >= 0 && i + 1 < Count()) std::swap(Items_[size_t(i)], Items_[size_t(i + 1)]);
}

}  // namespace tessera
