#include "MainThread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace tessera {
namespace {

class TDefaultDispatcher final : public IMainThreadDispatcher {
public:
    std::atomic<std::thread::id> MainId{std::this_thread::get_id()};

    bool IsMainThread() const override { return std::this_thread::get_id() == MainId.load(); }

    void RunAndWait(const std::function<void()>& Call) override {
        if (IsMainThread()) {
            Call();
            return;
        }
        auto item = std::make_shared<TItem>();
        item->Call = Call;
        {
            std::lock_guard lock(Mutex);
            Queue.push_back(item);
            ++Wakes;
        }
        Changed.notify_all();
        std::unique_lock lock(Mutex);
        Finished.wait(lock, [&] { return item->Done; });
        if (item->Error) std::rethrow_exception(item->Error);
    }

    bool WaitServing(const std::function<bool()>& Done, std::chrono::milliseconds Timeout) override {
        const auto start = std::chrono::steady_clock::now();
        const bool forever = Timeout == std::chrono::milliseconds::max();
        for (;;) {
            uint64_t seen;
            {
                std::lock_guard lock(Mutex);
                seen = Wakes;
            }
            ProcessPending();
            if (Done()) return true;
            std::unique_lock lock(Mutex);
            // A hand-over or a wake since the look above: look again before sleeping.
            if (!Queue.empty() || Wakes != seen) continue;
            if (!forever && std::chrono::steady_clock::now() - start >= Timeout) return Done();
            if (forever)
                Changed.wait(lock);
            else
                Changed.wait_until(lock, start + Timeout);
            CountMainThreadWakeUp();
        }
    }

    void ProcessPending() override {
        for (;;) {
            std::shared_ptr<TItem> item;
            {
                std::lock_guard lock(Mutex);
                if (Queue.empty()) return;
                item = Queue.front();
                Queue.pop_front();
            }
            try {
                item->Call();
            } catch (...) {
                item->Error = std::current_exception();
            }
            {
                std::lock_guard lock(Mutex);
                item->Done = true;
            }
            Finished.notify_all();
        }
    }

    void Wake() override {
        {
            std::lock_guard lock(Mutex);
            ++Wakes;
        }
        Changed.notify_all();
    }

private:
    struct TItem {
        std::function<void()> Call;
        bool Done = false;
        std::exception_ptr Error;
    };
    std::mutex Mutex;
    std::condition_variable Changed, Finished;
    std::deque<std::shared_ptr<TItem>> Queue;
    uint64_t Wakes = 0;  // hand-overs and wakes so far
};

TDefaultDispatcher& DefaultDispatcher() {
    static TDefaultDispatcher dispatcher;
    return dispatcher;
}
// Created while static initialisers run, that is on the thread that started the process.
[[maybe_unused]] TDefaultDispatcher& EarlyDispatcher = DefaultDispatcher();

std::atomic<IMainThreadDispatcher*> Installed{nullptr};
std::atomic<uint64_t> WakeUps{0};

}  // namespace

void SetMainThreadDispatcher(IMainThreadDispatcher* Dispatcher) { Installed = Dispatcher; }

IMainThreadDispatcher& MainThreadDispatcher() {
    IMainThreadDispatcher* installed = Installed.load();
    return installed ? *installed : DefaultDispatcher();
}

uint64_t MainThreadWakeUps() { return WakeUps.load(std::memory_order_relaxed); }
void CountMainThreadWakeUp() { WakeUps.fetch_add(1, std::memory_order_relaxed); }

void MarkCurrentThreadAsMain() { DefaultDispatcher().MainId = std::this_thread::get_id(); }

bool IsMainThread() { return MainThreadDispatcher().IsMainThread(); }
void CallInMainThread(const std::function<void()>& Call) { MainThreadDispatcher().RunAndWait(Call); }
bool WaitServingMainThread(const std::function<bool()>& Done, std::chrono::milliseconds Timeout) {
    return MainThreadDispatcher().WaitServing(Done, Timeout);
}
void ProcessMainThreadCalls() { MainThreadDispatcher().ProcessPending(); }
void WakeMainThread() { MainThreadDispatcher().Wake(); }

}  // namespace tessera
