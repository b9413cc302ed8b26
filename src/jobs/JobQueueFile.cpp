#include "JobQueueFile.h"

#include <system_error>

#include "MOXRSStore.h"
#include "XmlSerializer.h"

namespace tessera {
namespace {

// One job as the file holds it: its source and its profile copy (borrowed while saving, owned after
// loading).
class TQueuedJob : public TSerializable {
public:
    std::string FileName;
    TProfile* Profile = nullptr;
    std::unique_ptr<TProfile> Owned;

    std::string ClassName() const override { return "TQueuedJob"; }
    const TPropTable& PublishedProps() const override {
        static const TPropTable table = [] {
            TPropTable t(2);
            t[0].Name = "FileName";
            t[0].Kind = TPropKind::pkString;
            t[0].GetString = [](const TSerializable& o) { return static_cast<const TQueuedJob&>(o).FileName; };
            t[0].SetString = [](TSerializable& o, const std::string& v) { static_cast<TQueuedJob&>(o).FileName = v; };
            t[1].Name = "Profile";
            t[1].Kind = TPropKind::pkClass;
            t[1].GetObject = [](TSerializable& o) -> TSerializable* { return static_cast<TQueuedJob&>(o).Profile; };
            return t;
        }();
        return table;
    }
};

class TJobQueue : public TSerializable, public ISerializableList {
public:
    std::vector<std::unique_ptr<TQueuedJob>> Items;

    std::string ClassName() const override { return "TJobQueue"; }
    ISerializableList* AsSerializableList() override { return this; }
    TSerializable* AddSerializableItem() override {
        auto item = std::make_unique<TQueuedJob>();
        item->Owned = std::make_unique<TProfile>();
        item->Profile = item->Owned.get();
        Items.push_back(std::move(item));
        return Items.back().get();
    }
    void ClearSerializableItems() override { Items.clear(); }
    int SerializableItemCount() const override { return int(Items.size()); }
    TSerializable* SerializableItem(int Index) const override { return Items.at(size_t(Index)).get(); }
};

}  // namespace

void TJobQueueFile::Save(const std::filesystem::path& Path, const TToBeConvertedFileList& Jobs) {
    TJobQueue queue;
    for (int i = 0; i < Jobs.Count(); ++i) {
        const TToBeConvertedFile* job = Jobs.Items(i);
        if (job->Converted() || !job->Profile()) continue;
        auto item = std::make_unique<TQueuedJob>();
        item->FileName = job->FileName();
        item->Profile = job->Profile();
        queue.Items.push_back(std::move(item));
    }
    TXmlSerializer::SaveToFile(queue, Path);
}

std::vector<TQueuedJobEntry> TJobQueueFile::Load(const std::filesystem::path& Path) {
    std::vector<TQueuedJobEntry> result;
    std::error_code ec;
    if (!std::filesystem::exists(Path, ec)) return result;
    TJobQueue queue;
    TXmlSerializer::LoadFromFile(queue, Path);
    for (auto& item : queue.Items) {
        // A job without a source or a profile name is nothing to restore.
        if (item->FileName.empty() || !item->Owned || item->Owned->Name().empty()) continue;
        result.push_back({item->FileName, std::move(item->Owned)});
    }
    return result;
}

std::string TJobQueueFile::SourceProblem(const std::string& FileName) {
    std::error_code ec;
    const auto status = std::filesystem::status(FileName, ec);
    if (!std::filesystem::exists(status)) return TMOXRSStore::SourceIsGone();
    if (!std::filesystem::is_regular_file(status)) return TMOXRSStore::SourceIsNoFile();
    return {};
}

}  // namespace tessera
