#include "QtMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace tessera {

TQtMainThreadDispatcher::TQtMainThreadDispatcher() = default;

TQtMainThreadDispatcher::~TQtMainThreadDispatcher() {
  SetMainThreadDispatcher(nullptr);
  ProcessPending();  // no worker stays blocked on a call that would never run
}

std::unique_ptr<TQtMainThreadDispatcher> TQtMainThreadDispatcher::Install() {
  auto Dispatcher = std::make_unique<TQtMainThreadDispatcher>();
  MarkCurrentThreadAsMain();
  SetMainThreadDispatcher(Dispatcher.get());
  return Dispatcher;
}

bool TQtMainThreadDispatcher::IsMainThread() const { return QThread::currentThread() == thread(); }

void TQtMainThreadDispatcher::RunAndWait(const std::function<void()>& Call) {
  if (IsMainThread()) {
    Call();
    return;
  }
  auto Item = std::make_shared<TItem>();
  Item->Call = Call;
  {
    std::lock_guard Lock(FMutex);
    FQueue.push_back(Item);
    ++FWakes;
  }
  FChanged.notify_all();
  // The event loop picks it up when the main thread is not waiting in WaitServing.
  QMetaObject::invokeMethod(this, [this] { ProcessPending(); }, Qt::QueuedConnection);
  std::unique_lock Lock(FMutex);
  FFinished.wait(Lock, [&] { return Item->Done; });
  if (Item->Error) std::rethrow_exception(Item->Error);
}

bool TQtMainThreadDispatcher::WaitServing(const std::function<bool()>& Done, std::chrono::milliseconds Timeout) {
  const auto Start = std::chrono::steady_clock::now();
  const bool Forever = Timeout == std::chrono::milliseconds::max();
  for (;;) {
    uint64_t Seen;
    {
      std::lock_guard Lock(FMutex);
      Seen = FWakes;
    }
    ProcessPending();
    if (Done()) return true;
    std::unique_lock Lock(FMutex);
    // A hand-over or a wake since the look above: look again before sleeping.
    if (!FQueue.empty() || FWakes != Seen) continue;
    if (!Forever && std::chrono::steady_clock::now() - Start >= Timeout) return Done();
    if (Forever)
      FChanged.wait(Lock);
    else
      FChanged.wait_until(Lock, Start + Timeout);
    CountMainThreadWakeUp();
  }
}

void TQtMainThreadDispatcher::ProcessPending() {
  for (;;) {
    std::shared_ptr<TItem> Item;
    {
      std::lock_guard Lock(FMutex);
      if (FQueue.empty()) return;
      Item = FQueue.front();
      FQueue.pop_front();
    }
    try {
      Item->Call();
    } catch (...) {
      Item->Error = std::current_exception();
    }
    {
      std::lock_guard Lock(FMutex);
      Item->Done = true;
    }
    FFinished.notify_all();
  }
}

void TQtMainThreadDispatcher::Wake() {
  {
    std::lock_guard Lock(FMutex);
    ++FWakes;
  }
  FChanged.notify_all();
}

}  // namespace tessera
