#include "ztNewsManager.h"

#include <sys/resource.h>
#include <unistd.h>

#include "MainThread.h"
#include "ztAppUsedInfo.h"
#include "ztInternet.h"
#include "ztNewsFiles.h"
#include "ztUtils.h"
#include "ztVersionInfo.h"

namespace tessera {

namespace {

constexpr const char* Unit = "ztNewsManager";

// News is shown once the build has been in use since before today and started three times.
constexpr int UsedEnoughDays = 1;
constexpr int UsedEnoughTimes = 3;
constexpr int UsedTimesCap = 3;

}  // namespace

// ---- TztInlineNewsManager ----

IztNewsEntry TztInlineNewsManager::GetNewsToShow(const TztNewsProduct& Product, int Today) {
  try {
    TztLocalNewsIniFile Local;
    const std::filesystem::path Folder = TztNewsUtils::GetNewsFolder();
    for (const std::string& Section : Local.ReadSections()) {
      const int Start = Local.StartDate(Section), End = Local.EndDate(Section);
      if (Start == int(NullDate) || End == int(NullDate)) continue;  // never shown, kept
      if (Today < Start) continue;                                    // kept for a later day
      int Number = 0;
      if (!TryParseIniInteger(Section, Number) || std::to_string(Number) != Section) continue;
      if (!TFileUtils::FileExists(Folder / (Section + ".xml"))) {
        // Without its file the item can never be shown; it would only block the items after it.
        Local.RemoveItem(Number, Folder);
        continue;
      }
      auto Entry = std::make_shared<TztNewsEntry>(Today);
      TztNewsEntryMapper::LoadEntry(*Entry, Folder / (Section + ".xml"));
      Entry->StoredAs = Number;
      if (Today > End || !Entry->IsApplicable(Product, Today)) {
        Entry->Remove();
        continue;
      }
      return Entry;
    }
  } catch (const std::exception&) {
  }
  return nullptr;
}

// ---- TztCheckNewsThread ----

TztCheckNewsThread::TztCheckNewsThread(TSettings Settings) : FSettings(std::move(Settings)) {
  FThread = std::thread([this] {
    try {
      Execute();
    } catch (...) {
      // Every failure of the worker is silent.
    }
    FFinished = true;
    WakeMainThread();
  });
}

TztCheckNewsThread::~TztCheckNewsThread() {
  RequestStop();
  Join();
}

void TztCheckNewsThread::RequestStop() {
  {
    std::lock_guard Lock(FSleepLock);
    FStopping = true;
  }
  FSleepWake.notify_all();
}

void TztCheckNewsThread::Join() {
  if (FThread.joinable()) FThread.join();
}

bool TztCheckNewsThread::Sleep(std::chrono::milliseconds Interval) {
  std::unique_lock Lock(FSleepLock);
  return !FSleepWake.wait_for(Lock, Interval, [this] { return FStopping.load(); });
}

void TztCheckNewsThread::FetchNewestItem(const std::string& IndexURL, int Today, const std::atomic<bool>& Cancelled) {
  const std::string Text = TInternetUtils::GetURLText(IndexURL, Cancelled);
  if (!TStrUtils::IsValidUTF8(Text)) return;
  TztRemoteNewsIniFile Index(Text);
  const int Number = Index.LatestNewsID();
  TztLocalNewsIniFile Local;
  if (Number <= 0 || Local.LatestRemoteNewsID() >= Number) return;
  const std::filesystem::path Path = TztNewsUtils::GetEntryFilePath(Number);
  if (!TFileUtils::FileExists(Path)) {
    // A failed download raises and leaves no file, so the item is tried again at the next start.
    TInternetUtils::DownloadToFile(Index.LatestNewsURL(), Path, Cancelled);
    TztNewsEntry Entry(Today);
    TztNewsEntryMapper::LoadEntry(Entry, Path);
    Local.WriteDates(Number, DayOfDate(Entry.StartDate), DayOfDate(Entry.EndDate));
  }
  Local.SetLatestRemoteNewsID(Number);
}

void TztCheckNewsThread::Execute() {
  // A low priority through the thread's own nice value. Not the lowest (19): on a busy machine that
  // starved the thread so long that a stop took over a second.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
  TztNewsListener& Listener = *FSettings.Listener;
  const int Today = FSettings.Today;
  // Runs Call on the user-interface thread and waits, unless the program is shutting down.
  auto HandOver = [this](const std::function<void()>& Call) {
    try {
      CallInMainThread([&] {
        if (!Stopping()) Call();
      });
    } catch (...) {
    }
  };

  bool Usable = false;
  try {
    Usable = TztAppUsedInfo(TztNewsUtils::GetNewsIniPath()).IsUsedEnough(UsedEnoughDays, UsedEnoughTimes, Today);
  } catch (...) {
  }
  if (Stopping()) return;

  try {
    FetchNewestItem(Listener.GetNewsIndexURL(), Today, FStopping);
  } catch (...) {
  }
  if (Stopping()) return;

  IztNewsEntry Entry;
  if (Usable) {
    try {
      TztNewsProduct Product = FSettings.Product;
      Product.IsFree = Listener.IsFreeProduct();
      Product.SiteURL = Listener.GetSiteURL();
      Entry = TztInlineNewsManager::GetNewsToShow(Product, Today);
    } catch (...) {
    }
  }
  if (Stopping()) return;

  ILatestSoftVerInfo Info;
  bool CheckDue = false;
  try {
    CheckDue = Listener.ShouldCheckForUpdates();
  } catch (...) {
  }
  if (CheckDue) {
    try {
      ILatestSoftVerInfo Latest = TCheckForSoftUpdates::TryGetLatestSoftVerInfo(Listener.GetLatestVersionInfoURL(), FStopping);
      if (Latest && Latest->HasNewVersion()) Info = Latest;
    } catch (...) {
    }
    if (Stopping()) return;
    HandOver([&] { Listener.SetNextUpdateCheckDate(TCheckForSoftUpdates::NextAutomaticCheckDate(Today)); });
  }
  if (!Entry && !Info) return;

  for (;;) {
    bool CanShow = false;
    try {
      CanShow = Listener.CanShowNews();
    } catch (...) {
    }
    if (CanShow) {
      bool Shown = false;
      HandOver([&] {
        // A modal window may have opened while the hand-over waited: then wait for it again.
        if (!Listener.CanShowNews()) return;
        Shown = true;
        if (!FSettings.Windows) return;
        if (Info) FSettings.Windows->ShowPrompt(Info);
        if (Entry) FSettings.Windows->ShowNews(Entry);
      });
      if (Shown) return;
    }
    if (!Sleep(FSettings.RetryInterval)) return;
  }
}

// ---- TztNewsCenter ----

TztNewsCenter& TztNewsCenter::Instance() {
  // The dispatcher must outlive the centre, whose destruction may still serve hand-overs.
  (void)MainThreadDispatcher();
  static TztNewsCenter Center;
  return Center;
}

TztNewsCenter::TztNewsCenter() = default;

TztNewsCenter::~TztNewsCenter() { Stop(); }

void TztNewsCenter::RegisterListener(std::shared_ptr<TztNewsListener> Listener) {
  if (FListener) ztAssertFailed(Unit, "a news listener is already registered");
  FListener = std::move(Listener);
}

void TztNewsCenter::RecordUse() { TztAppUsedInfo::RecordUse(TztNewsUtils::GetNewsIniPath(), UsedTimesCap); }

void TztNewsCenter::SetWindows(std::shared_ptr<IztNewsWindows> Windows) { FWindows = std::move(Windows); }

void TztNewsCenter::StartCheck() {
  if (FStarted) return;
  if (!FListener) ztAssertFailed(Unit, "the news check needs a listener");
  FStarted = true;
  TztCheckNewsThread::TSettings Settings;
  Settings.Listener = FListener;
  Settings.Windows = FWindows;
  TztVersionInfo Version;
  Settings.Product.Code = TztNewsUtils::GetProductCode();
  Settings.Product.HasVersionInfo = Version.HasVersionInfo();
  Settings.Product.MajorVer = Version.FileVersion().Major;
  Settings.Product.MinorVer = Version.FileVersion().Minor;
  Settings.Today = FToday ? FToday() : TodayDayNumber();
  Settings.RetryInterval = FRetryInterval;
  FThread = std::make_unique<TztCheckNewsThread>(std::move(Settings));
}

bool TztNewsCenter::Stop(std::chrono::milliseconds Timeout) {
  if (!FThread) return true;
  FThread->RequestStop();
  if (!WaitForWorker(Timeout)) return false;
  FThread.reset();  // joins the ended thread
  return true;
}

bool TztNewsCenter::WaitForWorker(std::chrono::milliseconds Timeout) {
  if (!FThread) return true;
  TztCheckNewsThread* Thread = FThread.get();
  return WaitServingMainThread([Thread] { return Thread->Finished(); }, Timeout);
}

bool TztNewsCenter::IsFreeProduct() const {
  if (!FListener) ztAssertFailed(Unit, "IsFreeProduct without a listener");
  return FListener->IsFreeProduct();
}

bool TztNewsCenter::KeepsRelatedPromotions() const {
  if (!FListener) ztAssertFailed(Unit, "KeepsRelatedPromotions without a listener");
  return FListener->KeepsRelatedPromotions();
}

std::string TztNewsCenter::GetSiteURL() const {
  if (!FListener) ztAssertFailed(Unit, "GetSiteURL without a listener");
  return FListener->GetSiteURL();
}

void TztNewsCenter::EntryShown(const TztNewsEntry& Entry) const {
  if (KeepsRelatedPromotions() && Entry.IsSalesPromotion() && Entry.IsRelatedToThisProduct(TztNewsUtils::GetProductCode()))
    return;
  Entry.Remove();
}

void TztNewsCenter::SetTodayProvider(std::function<int()> Today) { FToday = std::move(Today); }

void TztNewsCenter::SetShowRetryInterval(std::chrono::milliseconds Interval) { FRetryInterval = Interval; }

}  // namespace tessera
