#pragma once
// The Qt application's hand-over to the main thread (CallInMainThread of MainThread.h).
//
// A worker's call is queued and the main thread runs it from its event loop, or at once while it
// waits for a worker in WaitServingMainThread / ProcessMainThreadCalls. The program installs it at
// start (TQtMainThreadDispatcher::Install) after creating the QApplication; it stays until exit.
#include <QObject>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

#include "MainThread.h"

namespace tessera {

class TQtMainThreadDispatcher final : public QObject, public IMainThreadDispatcher {
  Q_OBJECT

 public:
  TQtMainThreadDispatcher();
  ~TQtMainThreadDispatcher() override;

  bool IsMainThread() const override;
  void RunAndWait(const std::function<void()>& Call) override;
  bool WaitServing(const std::function<bool()>& Done, std::chrono::milliseconds Timeout) override;
  void ProcessPending() override;
  void Wake() override;

  // Creates the dispatcher on the current (main) thread, installs it and returns it.
  static std::unique_ptr<TQtMainThreadDispatcher> Install();

 private:
  struct TItem {
    std::function<void()> Call;
    bool Done = false;
    std::exception_ptr Error;
  };
  std::mutex FMutex;
  std::condition_variable FChanged, FFinished;
  std::deque<std::shared_ptr<TItem>> FQueue;
  uint64_t FWakes = 0;  // hand-overs and wakes so far
};

}  // namespace tessera
