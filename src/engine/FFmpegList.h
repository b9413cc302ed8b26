#pragma once
// The converter component's task list: every access under the list's lock, the count cached so it
// can be read without the lock. Tasks are shared so that a thread that is starting a task keeps it
// alive while another thread removes it from the list (the remover stops it first).
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "FFmpegThreads.h"

namespace tessera {

class TFFmpegList {
public:
    using TTaskPtr = std::shared_ptr<TConvertTask>;

    // Appends the task and sets its Index to its position; returns the position.
    int Add(TTaskPtr Task);
    // nullptr when Index is out of range.
    TTaskPtr Get(int Index) const;
    // Takes the task out of the list and renumbers the following ones; nullptr when out of range.
    TTaskPtr Extract(int Index);
    std::vector<TTaskPtr> ExtractAll();
    std::vector<TTaskPtr> Snapshot() const;
    int Count() const { return CachedCount.load(); }

private:
    mutable std::mutex Mutex;
    std::vector<TTaskPtr> Items;
    std::atomic<int> CachedCount{0};
};

}  // namespace tessera
