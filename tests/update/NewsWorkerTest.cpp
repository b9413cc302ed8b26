#include <gtest/gtest.h>

#include <mutex>

#include "Local.h"
#include "LoopbackServer.h"
#include "MOXNewsListener.h"
#include "MainThread.h"
#include "NewsTestUtils.h"
#include "Options.h"
#include "ServeUntil.h"
#include "ztAppUsedInfo.h"
#include "ztInternet.h"
#include "ztNewsManager.h"
#include "ztVersionInfo.h"

using namespace tessera;
using namespace tessera::testing_news;
using tessera::fixtures::LoopbackServer;
using namespace std::chrono_literals;
using tessera::fixtures::ServeUntil;

namespace {

class TFakeListener : public TztNewsListener {
 public:
  bool IsFreeProduct() override { return false; }
  bool CanShowNews() override { return !HasModal; }
  bool KeepsRelatedPromotions() override { return KeepPromotions; }
  std::string GetNewsIndexURL() override { return IndexURL; }
  std::string GetLatestVersionInfoURL() override { return VersionURL; }
  std::string GetSiteURL() override { return std::string(Site) + "index.html"; }
  bool ShouldCheckForUpdates() override { return CheckDue; }
  void SetNextUpdateCheckDate(int DayNumber) override {
    EXPECT_TRUE(IsMainThread());
    NextCheckDate = DayNumber;
  }
  std::atomic<bool> HasModal{false};
  bool KeepPromotions = false;
  bool CheckDue = false;
  std::string IndexURL, VersionURL;
  std::atomic<int> NextCheckDate{0};
};

class TFakeWindows : public IztNewsWindows {
 public:
  void ShowPrompt(const ILatestSoftVerInfo& Info) override { Record("prompt " + Info->FormatVersion()); }
  void ShowNews(const IztNewsEntry& Entry) override { Record("news " + Entry->GetTitle()); }
  std::vector<std::string> Shown() {
    std::lock_guard Lock(FLock);
    return FShown;
  }

 private:
  void Record(const std::string& What) {
    EXPECT_TRUE(IsMainThread());
    std::lock_guard Lock(FLock);
    FShown.push_back(What);
  }
  std::mutex FLock;
  std::vector<std::string> FShown;
};

class NewsWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    MarkCurrentThreadAsMain();
    TInternetTimeouts T;
    T.ConnectMs = 2000;
    T.TotalMs = 60000;  // a hanging server must be ended by the stop, not by a time-out
    TInternetUtils::SetTimeouts(T);
    Server.On("/lvi.txt", [](int Fd, LoopbackServer&) {
      LoopbackServer::Send(Fd, LoopbackServer::Response("200 OK", "MajorVer=1\nMinorVer=2\nBuildVer=7\nReleaseDate=20270102\n"));
    });
    Server.On("/silent", [](int, LoopbackServer& S) { S.Hang(10000); });
    Listener->IndexURL = Server.URL("/no-index");
    Listener->VersionURL = Server.URL("/lvi.txt");
    Center.RegisterListener(Listener);
    Center.SetWindows(Windows);
    Center.SetTodayProvider([] { return Today; });
    Center.SetShowRetryInterval(50ms);
  }
  // This build has been in use since before today and started three times.
  void UsedEnough() {
    TztAppUsedInfo Usage(TztNewsUtils::GetNewsIniPath());
    for (int Day = Today - 3; Day < Today; ++Day) Usage.RecordUse(3, TztVersionInfo::GetBuildNumber(), Day);
  }
  void Serve(int Ms) { WaitServingMainThread([] { return false; }, std::chrono::milliseconds(Ms)); }

  TPortableInstall Install;
  LoopbackServer Server;
  std::shared_ptr<TFakeListener> Listener = std::make_shared<TFakeListener>();
  std::shared_ptr<TFakeWindows> Windows = std::make_shared<TFakeWindows>();
  TztNewsCenter Center;
};

TEST_F(NewsWorker, WaitsForModalWindowsThenShowsPromptBeforeNews) {
  UsedEnough();
  StoreEntry(ShowableEntry(1), 1);
  Listener->CheckDue = true;
  Listener->HasModal = true;
  Center.StartCheck();
  Center.StartCheck();  // once per program
  ASSERT_TRUE(WaitServingMainThread([&] { return Listener->NextCheckDate != 0; }, 5000ms));
  EXPECT_EQ(Listener->NextCheckDate, Today + 7);
  Serve(300);  // the worker now waits for the modal window
  EXPECT_TRUE(Windows->Shown().empty());
  Listener->HasModal = false;
  ASSERT_TRUE(Center.WaitForWorker(5s));
  EXPECT_EQ(Windows->Shown(), (std::vector<std::string>{"prompt 1.02 (Build 7)", "news Title 1"}));
  EXPECT_EQ(Server.RequestCount("/lvi.txt"), 1);
}

TEST_F(NewsWorker, FirstDayOfABuildFetchesButShowsNothing) {
  TztNewsCenter::RecordUse();  // the first start of this build
  StoreEntry(ShowableEntry(1), 1);
  TztNewsEntry Fresh = ShowableEntry(2026121701);
  const std::string Xml = TXmlSerializer::SaveToString(Fresh);
  Server.On("/entry.xml", [Xml](int Fd, LoopbackServer&) { LoopbackServer::Send(Fd, LoopbackServer::Response("200 OK", Xml)); });
  const std::string Index = "[General]\nLatestNewsID=2026121701\nLatestNewsURL=" + Server.URL("/entry.xml") + "\n";
  Server.On("/index.ini", [Index](int Fd, LoopbackServer&) { LoopbackServer::Send(Fd, LoopbackServer::Response("200 OK", Index)); });
  Listener->IndexURL = Server.URL("/index.ini");
  Center.StartCheck();
  ASSERT_TRUE(Center.WaitForWorker(5s));
  EXPECT_TRUE(Windows->Shown().empty());
  EXPECT_EQ(Server.RequestCount("/lvi.txt"), 0);  // the update check was not due
  TztLocalNewsIniFile Local;
  EXPECT_EQ(Local.LatestRemoteNewsID(), 2026121701);
  EXPECT_TRUE(Local.SectionExists("1"));
  EXPECT_TRUE(Local.SectionExists("2026121701"));
}

TEST_F(NewsWorker, FailedUpdateCheckStillMovesTheNextCheckDate) {
  UsedEnough();
  Listener->CheckDue = true;
  Listener->VersionURL = Server.URL("/missing.txt");
  Center.StartCheck();
  ASSERT_TRUE(Center.WaitForWorker(5s));
  EXPECT_EQ(Listener->NextCheckDate, Today + 7);
  EXPECT_TRUE(Windows->Shown().empty());
}

// Closing the program ends the worker within a second, whether it hangs in a download or waits for
// a modal window to close.
TEST_F(NewsWorker, StopEndsHangingDownloadAndWaitPromptly) {
  struct Case {
    const char* What;
    std::function<void(TFakeListener&)> Arrange;
    const char* Reached;  // the worker got this far once the server saw this request
  } Cases[] = {
      {"news index hangs", [&](TFakeListener& L) { L.IndexURL = Server.URL("/silent"); }, "/silent"},
      {"version file hangs", [&](TFakeListener& L) { L.CheckDue = true; L.VersionURL = Server.URL("/silent"); }, "/silent"},
      {"modal window stays open", [&](TFakeListener& L) { L.CheckDue = true; L.HasModal = true; }, "/lvi.txt"},
  };
  for (const Case& C : Cases) {
    auto L = std::make_shared<TFakeListener>();
    L->IndexURL = Server.URL("/no-index");
    L->VersionURL = Server.URL("/lvi.txt");
    C.Arrange(*L);
    TztNewsCenter Own;
    Own.RegisterListener(L);
    Own.SetWindows(Windows);
    Own.SetShowRetryInterval(10s);
    const int Before = Server.RequestCount(C.Reached);
    Own.StartCheck();
    ASSERT_TRUE(ServeUntil([&] { return Server.RequestCount(C.Reached) > Before; }, 5000ms)) << C.What;
    Serve(100);
    auto Start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Own.Stop()) << C.What;
    // The stop itself takes some ten milliseconds; the bound leaves room for a loaded machine while
    // telling it apart from the time-outs (60 s transfer, 10 s retry, 5 s stop).
    EXPECT_LT(std::chrono::steady_clock::now() - Start, 2s) << C.What;
  }
  EXPECT_TRUE(Windows->Shown().empty());
}

TEST_F(NewsWorker, ShownItemLeavesStorageUnlessAKeptPromotion) {
  TztNewsEntry Promotion = ShowableEntry(1);
  Promotion.NewsKind = nkSalesPromotion;
  Promotion.RelatedProducts = "tessera";
  TztNewsEntry General = ShowableEntry(2);
  StoreEntry(Promotion, 1);
  StoreEntry(General, 2);
  Listener->KeepPromotions = true;
  Center.EntryShown(Promotion);
  Center.EntryShown(General);
  TztLocalNewsIniFile Local;
  EXPECT_TRUE(Local.SectionExists("1"));
  EXPECT_FALSE(Local.SectionExists("2"));
  Listener->KeepPromotions = false;
  Center.EntryShown(Promotion);
  EXPECT_FALSE(Local.SectionExists("1"));
}

TEST_F(NewsWorker, CentreNeedsExactlyOneListener) {
  EXPECT_THROW(Center.RegisterListener(std::make_shared<TFakeListener>()), EztAssertionFailed);
  TztNewsCenter Empty;
  EXPECT_THROW(Empty.KeepsRelatedPromotions(), EztAssertionFailed);
  EXPECT_THROW(Empty.StartCheck(), EztAssertionFailed);
}

TEST(MOXNewsListener, AnswersFromTheSettings) {
  TPortableInstall Install;
  TMOXNewsListener Listener([] { return false; }, [] { return Today; });
  EXPECT_TRUE(Listener.ShouldCheckForUpdates());  // never checked
  Listener.SetNextUpdateCheckDate(Today + 7);
  EXPECT_EQ(TOptions::Instance().CheckForUpdatesNextDate(), Today + 7);
  EXPECT_FALSE(Listener.ShouldCheckForUpdates());
  TOptions::Instance().SetCheckForUpdatesNextDate(Today);
  EXPECT_TRUE(Listener.ShouldCheckForUpdates());
  TOptions::Instance().SetCheckForUpdatesAtStartup(false);
  EXPECT_FALSE(Listener.ShouldCheckForUpdates());
  EXPECT_TRUE(Listener.CanShowNews());
  EXPECT_FALSE(TMOXNewsListener([] { return true; }).CanShowNews());
  EXPECT_EQ(Listener.GetLatestVersionInfoURL(), TLocal::DefaultLatestVerInfoFileURL());
  EXPECT_EQ(Listener.GetNewsIndexURL(), "");  // no news address is built in
}

}  // namespace
