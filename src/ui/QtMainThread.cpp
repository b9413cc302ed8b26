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
  for (;;) {
    ProcessPending();
    if (Done()) return true;
    std::unique_lock Lock(FMutex);
    if (!FQueue.empty()) continue;
    if (Timeout != std::chrono::milliseconds::max() && std::chrono::steady_clock::now() - Start >= Timeout)
      return Done();
    // Done() may turn true without a signal of ours: look again after a short while.
    FChanged.wait_for(Lock, std::chrono::milliseconds(5));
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

void TQtMainThreadDispatcher::Wake() { FChanged.notify_all(); }

}  // namespace tessera
