#pragma once
// News centre: once per program start a background worker fetches the newest news item published
// on the product's web site, picks one stored item that suits this program and this day, runs the
// automatic update check when it is due, and hands the new-version prompt and the news item to the
// windows as soon as no modal window is open.
//
// The program adapts the centre through a listener (TztNewsListener: settings, addresses, whether
// windows may pop up now) and the window layer through IztNewsWindows (the prompt and the news
// window). Nothing here knows a window toolkit.
//
// Ownership: the centre owns its worker and shares the listener and the windows with it.
// Threading: the centre's operations belong to the user-interface thread. The worker calls the
// listener's questions on its own thread; SetNextUpdateCheckDate, ShowPrompt and ShowNews run on
// the user-interface thread through CallInMainThread (the worker waits meanwhile). Stop cancels the
// worker's transfer and sleep and waits for it while serving hand-overs, so it ends promptly.
// Failures: every failure of the worker is silent; programming errors (a second listener, questions
// without a listener) raise EztAssertionFailed naming "ztNewsManager".
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "ztCheckForSoftUpdates.h"
#include "ztNewsEntry.h"

namespace tessera {

class TztNewsListener {
 public:
  virtual ~TztNewsListener() = default;
  virtual bool IsFreeProduct() = 0;
  // Whether windows may pop up now (no modal window, common dialog or message box).
  virtual bool CanShowNews() = 0;
  // Whether a sales promotion about this program stays stored after it was shown.
  virtual bool KeepsRelatedPromotions() = 0;
  virtual std::string GetNewsIndexURL() = 0;
  virtual std::string GetLatestVersionInfoURL() = 0;
  // An address inside the product's folder on the web site; only its folder part is compared.
  virtual std::string GetSiteURL() = 0;
  virtual bool ShouldCheckForUpdates() = 0;
  virtual void SetNextUpdateCheckDate(int DayNumber) = 0;
};

// The windows the worker shows; called on the user-interface thread only.
class IztNewsWindows {
 public:
  virtual ~IztNewsWindows() = default;
  virtual void ShowPrompt(const ILatestSoftVerInfo& Info) = 0;
  virtual void ShowNews(const IztNewsEntry& Entry) = 0;
};

class TztInlineNewsManager {
 public:
  // The first section of "News.ini" (in file order) whose item may be shown today. On the way,
  // items that expired or do not apply are removed; items whose dates are unset, or that start
  // later, stay. None when there is no such item or an error occurs.
  static IztNewsEntry GetNewsToShow(const TztNewsProduct& Product, int Today);
};

class TztCheckNewsThread;

class TztNewsCenter {
 public:
  static TztNewsCenter& Instance();
  TztNewsCenter();
  ~TztNewsCenter();  // stops the worker
  TztNewsCenter(const TztNewsCenter&) = delete;
  TztNewsCenter& operator=(const TztNewsCenter&) = delete;

  // A second listener is a programming error.
  void RegisterListener(std::shared_ptr<TztNewsListener> Listener);
  bool HasListener() const { return FListener != nullptr; }
  void SetWindows(std::shared_ptr<IztNewsWindows> Windows);

  // Counts this start of the program in the usage record of "News.ini" (cap 3); runs once at
  // start-up, before the worker.
  static void RecordUse();

  bool IsStarted() const { return FStarted; }
  // Starts the worker once; later calls do nothing.
  void StartCheck();
  // Asks the worker to stop, cancels its download and sleep, and waits for it (serving hand-overs to
  // the user-interface thread meanwhile). True when it has ended.
  bool Stop(std::chrono::milliseconds Timeout = std::chrono::milliseconds(5000));
  // Main thread: serves hand-overs until the worker has ended or Timeout passed (for tests and for
  // front ends without an event loop).
  bool WaitForWorker(std::chrono::milliseconds Timeout);

  bool IsFreeProduct() const;
  bool KeepsRelatedPromotions() const;
  std::string GetSiteURL() const;
  // Called by the news window when it gets an item: the item leaves local storage unless the
  // listener keeps sales promotions about this program.
  void EntryShown(const TztNewsEntry& Entry) const;

  // Seams for tests: the day the worker takes as today (default the local calendar date) and the
  // wait between two attempts to show windows (default 10 seconds).
  void SetTodayProvider(std::function<int()> Today);
  void SetShowRetryInterval(std::chrono::milliseconds Interval);

 private:
  std::shared_ptr<TztNewsListener> FListener;
  std::shared_ptr<IztNewsWindows> FWindows;
  bool FStarted = false;
  std::unique_ptr<TztCheckNewsThread> FThread;
  std::function<int()> FToday;
  std::chrono::milliseconds FRetryInterval{10000};
};

// The worker: created by StartCheck, runs once at a low priority (nice 10).
class TztCheckNewsThread {
 public:
  struct TSettings {
    std::shared_ptr<TztNewsListener> Listener;
    std::shared_ptr<IztNewsWindows> Windows;
    TztNewsProduct Product;  // without the listener's answers, which the worker asks itself
    int Today = 0;
    std::chrono::milliseconds RetryInterval{10000};
  };
  explicit TztCheckNewsThread(TSettings Settings);
  ~TztCheckNewsThread();  // requests stop and joins

  void RequestStop();
  bool Finished() const { return FFinished; }
  void Join();

  // Steps, public for tests. FetchNewestItem downloads the index and, when it names an item not yet
  // fetched, the item's entry file, and stores the item's dates.
  static void FetchNewestItem(const std::string& IndexURL, int Today, const std::atomic<bool>& Cancelled);

 private:
  void Execute();
  bool Stopping() const { return FStopping; }
  // Sleeps for the interval; false when asked to stop meanwhile.
  bool Sleep(std::chrono::milliseconds Interval);

  TSettings FSettings;
  std::atomic<bool> FStopping{false};
  std::atomic<bool> FFinished{false};
  std::mutex FSleepLock;
  std::condition_variable FSleepWake;
  std::thread FThread;
};

}  // namespace tessera
