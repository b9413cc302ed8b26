#include "FFmpegList.h"

namespace tessera {

int TFFmpegList::Add(TTaskPtr Task) {
    std::lock_guard lock(Mutex);
    const int index = static_cast<int>(Items.size());
    Task->Index = index;
    Items.push_back(std::move(Task));
    CachedCount = static_cast<int>(Items.size());
    return index;
}

TFFmpegList::TTaskPtr TFFmpegList::Get(int Index) const {
    std::lock_guard lock(Mutex);
    if (Index < 0 || Index >= static_cast<int>(Items.size())) return nullptr;
    return Items[Index];
}

TFFmpegList::TTaskPtr TFFmpegList::Extract(int Index) {
    std::lock_guard lock(Mutex);
    if (Index < 0 || Index >= static_cast<int>(Items.size())) return nullptr;
    TTaskPtr task = std::move(Items[Index]);
    Items.erase(Items.begin() + Index);
    for (int i = Index; i < static_cast<int>(Items.size()); ++i) Items[i]->Index = i;
    CachedCount = static_cast<int>(Items.size());
    return task;
}

std::vector<TFFmpegList::TTaskPtr> TFFmpegList::ExtractAll() {
    std::lock_guard lock(Mutex);
    std::vector<TTaskPtr> all;
    all.swap(Items);
    CachedCount = 0;
    return all;
}

std::vector<TFFmpegList::TTaskPtr> TFFmpegList::Snapshot() const {
    std::lock_guard lock(Mutex);
    return Items;
}

}  // namespace tessera
