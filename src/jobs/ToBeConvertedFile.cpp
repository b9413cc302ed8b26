#include "ToBeConvertedFile.h"

#include <cassert>
#include <utility>

#include "FFmpegProfile.h"
#include "SourceFile.h"

namespace tessera {

TToBeConvertedFile::TToBeConvertedFile(TCustomAVProbe* Probe, std::unique_ptr<TProfile> Profile,
                                       const std::string& FileName)
    : FProbe(Probe), FProfile(std::move(Profile)) {
    SetFileName(FileName);
}

void TToBeConvertedFile::SetFileName(const std::string& Value) {
    FFileName = Value;
    Duration = -1;
    if (!FProbe || !RefusedSourceReason(Value).empty()) return;  // opening it would wait for ever
    // A file the probe cannot open leaves the not-loaded values: Duration -1.
    FProbe->LoadFile(Value, "");
    TFileStreamInfo info;
    FProbe->GetFileStreamInfo(info);
    Duration = info.Duration;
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
    Items_.push_back(std::move(job));
    return Items_.back().get();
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
