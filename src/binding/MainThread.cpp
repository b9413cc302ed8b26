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
        }
        Changed.notify_all();
        std::unique_lock lock(Mutex);
        Finished.wait(lock, [&] { return item->Done; });
        if (item->Error) std::rethrow_exception(item->Error);
    }

    bool WaitServing(const std::function<bool()>& Done, std::chrono::milliseconds Timeout) override {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            ProcessPending();
            if (Done()) return true;
            std::unique_lock lock(Mutex);
            if (!Queue.empty()) continue;
            const auto elapsed = std::chrono::steady_clock::now() - start;
            if (Timeout != std::chrono::milliseconds::max() && elapsed >= Timeout) return Done();
            // Done() may change without a signal of ours: look again after a short while.
            Changed.wait_for(lock, std::chrono::milliseconds(5));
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

    void Wake() override { Changed.notify_all(); }

private:
    struct TItem {
        std::function<void()> Call;
        bool Done = false;
        std::exception_ptr Error;
    };
    std::mutex Mutex;
    std::condition_variable Changed, Finished;
    std::deque<std::shared_ptr<TItem>> Queue;
};

TDefaultDispatcher& DefaultDispatcher() {
    static TDefaultDispatcher dispatcher;
    return dispatcher;
}
// Created while static initialisers run, that is on the thread that started the process.
[[maybe_unused]] TDefaultDispatcher& EarlyDispatcher = DefaultDispatcher();

std::atomic<IMainThreadDispatcher*> Installed{nullptr};

}  // namespace

void SetMainThreadDispatcher(IMainThreadDispatcher* Dispatcher) { Installed = Dispatcher; }

IMainThreadDispatcher& MainThreadDispatcher() {
    IMainThreadDispatcher* installed = Installed.load();
    return installed ? *installed : DefaultDispatcher();
}

void MarkCurrentThreadAsMain() { DefaultDispatcher().MainId = std::this_thread::get_id(); }

bool IsMainThread() { return MainThreadDispatcher().IsMainThread(); }
void CallInMainThread(const std::function<void()>& Call) { MainThreadDispatcher().RunAndWait(Call); }
bool WaitServingMainThread(const std::function<bool()>& Done, std::chrono::milliseconds Timeout) {
    return MainThreadDispatcher().WaitServing(Done, Timeout);
}
void ProcessMainThreadCalls() { MainThreadDispatcher().ProcessPending(); }
void WakeMainThread() { MainThreadDispatcher().Wake(); }

}  // namespace tessera
