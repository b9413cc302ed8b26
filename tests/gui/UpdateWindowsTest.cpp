// The new-version prompt, the news window, the manual update check and the news worker's wait for
// modal windows, on the real widgets.
#include <QDate>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "GuiTestUtils.h"
#include "Local.h"
#include "LoopbackServer.h"
#include "MOXNewsListener.h"
#include "Options.h"
#include "NewsStart.h"
#include "QtMainThread.h"
#include "XmlSerializer.h"
#include "ztAppUsedInfo.h"
#include "ztBaseFrm.h"
#include "ztHasNewSoftVersionPromptFrm.h"
#include "ztInternet.h"
#include "ztLinkLabel.h"
#include "ztModalFormMonitor.h"
#include "ztRSStore.h"
#include "ztNewsFiles.h"
#include "ztNewsFrm.h"
#include "ztUpdateCheckWaitFrm.h"
#include "ztVersionInfo.h"

using namespace tessera;
using namespace tessera::gui_test;
using tessera::fixtures::LoopbackServer;

namespace {

const char* const NewerFile =
    "MajorVer=2\nMinorVer=5\nReleaseVer=0\nBuildVer=120\nReleaseDate=20270102\n"
    "FileURL=https://tessera-converter.example/download/tessera-2.5.tar.xz\nNewsURL=ftp://tessera-converter.example/notes\n"
    "\nFaster H.264 encoding.\n\nNew profiles for phones and tablets.\n";

ILatestSoftVerInfo Info(const char* Text) { return std::make_shared<TLatestSoftVerInfo>(Text); }

IztNewsEntry NewsEntry(int ID, const std::string& URL) {
  auto E = std::make_shared<TztNewsEntry>(TodayDayNumber());
  E->ID = ID;
  E->StartDate = TodayDayNumber() - 1;
  E->EndDate = TodayDayNumber() + 1;
  E->Title = "Tessera 2.5 is out";
  E->Content = "The new version converts faster and brings profiles for phones.\r\nRead what changed.";
  E->URLTitle = "What is new in 2.5";
  E->URL = URL;
  E->RelatedProducts = "other";
  return E;
}

void StoreEntry(const TztNewsEntry& E) {
  TztNewsEntry Copy = E;
  TXmlSerializer::SaveToFile(Copy, TztNewsUtils::GetEntryFilePath(E.ID));
  TztLocalNewsIniFile().WriteDates(E.ID, DayOfDate(E.StartDate), DayOfDate(E.EndDate));
}

void Click(QWidget* W) { QTest::mouseClick(W, Qt::LeftButton, {}, W->rect().center()); }

// Deferred deletions of closed windows.
void Settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

class UpdateWindows : public TGuiTest {
 protected:
  void SetUp() override {
    TGuiTest::SetUp();
    for (const char* Var : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(Var);
    Main = new TztBaseForm();
    TztBaseForm::SetMainForm(Main);
    if (!TztNewsCenter::Instance().HasListener()) TztNewsCenter::Instance().RegisterListener(std::make_shared<TMOXNewsListener>());
  }
  void TearDown() override {
    for (QWidget* W : {static_cast<QWidget*>(THasNewSoftVersionPromptForm::Current()), static_cast<QWidget*>(TNewsForm::Current())})
      if (W) W->close();
    Settle();
    TztBaseForm::SetMainForm(nullptr);
    delete Main;
    TGuiTest::TearDown();
  }
  TztBaseForm* Main = nullptr;
};

TEST_F(UpdateWindows, PromptShowsTheNewVersionAndOffersOnlyWebLinks) {
  THasNewSoftVersionPromptForm* P = THasNewSoftVersionPromptForm::ShowPrompt(Info(NewerFile));
  ASSERT_EQ(THasNewSoftVersionPromptForm::Current(), P);
  EXPECT_TRUE(P->isVisible());
  EXPECT_EQ(P->windowTitle(), "New Version Available");
  EXPECT_EQ(P->lblLatestVersionNo->text(), "2.05 (Build 120)");
  EXPECT_EQ(P->lblCurrentVersionNo->text(), QString::fromStdString(TztVersionInfo().FormatVersion()));
  EXPECT_EQ(P->lblReleaseDate->text(), QLocale::system().toString(QDate(2027, 1, 2), QLocale::ShortFormat));
  EXPECT_EQ(P->mmReleaseNotes->toPlainText(), "Faster H.264 encoding.\n\nNew profiles for phones and tablets.\n");
  EXPECT_EQ(P->edtBrowseNewsURL->text(), "ftp://tessera-converter.example/notes");
  // Layout: values 4 pixels right of their titles, the notice centred on the Close button.
  EXPECT_EQ(P->lblLatestVersionNo->x(), P->lblLatestVersionNoTitle->geometry().right() + 1 + 4);
  EXPECT_EQ(P->lblCurrentVersionNo->x(), P->lblCurrentVersionNoTitle->geometry().right() + 1 + 4);
  EXPECT_GE(P->lblReleaseDateTitle->x(), P->lblLatestVersionNo->geometry().right() + 1 + 8);
  EXPECT_LE(std::abs(P->lblNotice->geometry().center().y() - P->btnClose->geometry().center().y()), 1);

  Click(P->lblDownloadSoft);
  EXPECT_EQ(Shell->Opened, std::vector<std::string>{"https://tessera-converter.example/download/tessera-2.5.tar.xz"});
  EXPECT_TRUE(P->isVisible());  // the window stays open
  EXPECT_FALSE(P->lblBrowseNews->isEnabled());
  Click(P->lblBrowseNews);
  EXPECT_EQ(Shell->Opened.size(), 1u);

  // A second prompt reuses the window; a file without a date hides both date labels.
  EXPECT_EQ(THasNewSoftVersionPromptForm::ShowPrompt(Info("MajorVer=3\nBuildVer=1\nFileURL=javascript:x\n")), P);
  EXPECT_EQ(P->lblLatestVersionNo->text(), "3.0 (Build 1)");
  EXPECT_FALSE(P->lblReleaseDate->isVisible());
  EXPECT_FALSE(P->lblReleaseDateTitle->isVisible());
  EXPECT_FALSE(P->lblDownloadSoft->isEnabled());

  Click(P->btnClose);
  Settle();
  EXPECT_EQ(THasNewSoftVersionPromptForm::Current(), nullptr);
}

TEST_F(UpdateWindows, PromptLaysItselfOutAgainAfterALanguageChange) {
  THasNewSoftVersionPromptForm* P = THasNewSoftVersionPromptForm::ShowPrompt(Info(NewerFile));
  const int EnglishValueX = P->lblCurrentVersionNo->x();
  SwitchLanguage("German.lng");
  EXPECT_EQ(P->lblCurrentVersionNoTitle->text(), "Aktuelle Versionsnummer:");
  EXPECT_EQ(P->lblCurrentVersionNo->x(), P->lblCurrentVersionNoTitle->geometry().right() + 1 + 4);
  EXPECT_NE(P->lblCurrentVersionNo->x(), EnglishValueX);
  SwitchLanguage("English.lng");
}

// The program's start of the news centre: once, with this start counted in the usage record.
TEST_F(UpdateWindows, MainWindowStartsTheNewsWorkerOnce) {
  TOptions::Instance().SetCheckForUpdatesAtStartup(false);  // and no news address: nothing is downloaded
  TNewsStart::SetEnabled(true);
  TNewsStart::Start();
  TNewsStart::Start();
  TNewsStart::SetEnabled(false);
  EXPECT_TRUE(TztNewsCenter::Instance().IsStarted());
  EXPECT_EQ(TztAppUsedInfo(TztNewsUtils::GetNewsIniPath()).UsedTimes(), 1);
  EXPECT_TRUE(TztNewsCenter::Instance().Stop());
}

TEST_F(UpdateWindows, ManualCheckTellsTheOutcome) {
  LoopbackServer Server;
  auto Serve = [&](const char* Path, const std::string& Status, const std::string& Body) {
    Server.On(Path, [=](int Fd, LoopbackServer&) { LoopbackServer::Send(Fd, LoopbackServer::Response(Status, Body)); });
  };
  Serve("/same", "200 OK", "MajorVer=1\nBuildVer=" + std::to_string(TztVersionInfo::GetBuildNumber()) + "\nReleaseDate=20260101\n");
  Serve("/broken", "200 OK", "<html>moved</html>");
  Serve("/404", "404 Not Found", "");
  Serve("/newer", "200 OK", NewerFile);
  struct Case {
    const char* Path;
    std::string Message;
  } Cases[] = {
      {"/same", "The version you are using is already the latest one."},
      {"/broken", TztRSStore::GetSoftUpdatesInfoFailure()},
      {"/404", TztRSStore::GetSoftUpdatesInfoFailure()},
  };
  for (const Case& C : Cases) {
    Boxes.clear();
    CheckForUpdates(Server.URL(C.Path));
    ASSERT_EQ(Boxes.size(), 1u) << C.Path;
    EXPECT_EQ(Boxes[0].Kind, TMsgBoxKind::mbkInformation);
    EXPECT_EQ(Boxes[0].Text.toStdString(), C.Message) << C.Path;
    EXPECT_EQ(THasNewSoftVersionPromptForm::Current(), nullptr);
  }
  Boxes.clear();
  CheckForUpdates(Server.URL("/newer"));
  EXPECT_TRUE(Boxes.empty());
  ASSERT_NE(THasNewSoftVersionPromptForm::Current(), nullptr);
  // With the prompt open the command only brings it forward: nothing is downloaded.
  THasNewSoftVersionPromptForm::Current()->showMinimized();
  CheckForUpdatesCommand();
  EXPECT_FALSE(THasNewSoftVersionPromptForm::Current()->isMinimized());
  EXPECT_TRUE(Boxes.empty());
  EXPECT_EQ(Server.RequestCount("/newer"), 1);
}

// A server that accepts and never answers: the window's thread keeps serving during the check,
// Cancel ends it within a second and tells nothing; so does the end of the program (the check's
// destruction).
TEST_F(UpdateWindows, ManualCheckKeepsTheProgramServingAndCancelEndsIt) {
  LoopbackServer Server;
  Server.On("/silent", [](int, LoopbackServer& S) { S.Hang(30000); });
  int Ticks = 0;
  QTimer Ticker;
  Ticker.setInterval(100);
  QObject::connect(&Ticker, &QTimer::timeout, [&] { ++Ticks; });
  QElapsedTimer Clock;
  qint64 CancelledAt = -1;
  int TicksBeforeCancel = 0;
  QTimer::singleShot(1000, [&] {
    TztUpdateCheckWaitForm* Wait = TztUpdateCheckWaitForm::Current();
    ASSERT_NE(Wait, nullptr);
    EXPECT_TRUE(Wait->isVisible());
    EXPECT_TRUE(Wait->isModal());
    EXPECT_EQ(Wait->lblChecking->text(), "Checking for a newer version...");
    RenderToPng(*Wait, "UpdateCheckWaitForm");
    TicksBeforeCancel = Ticks;
    CancelledAt = Clock.elapsed();
    Wait->btnCancel->click();
  });
  Ticker.start();
  Clock.start();
  CheckForUpdates(Server.URL("/silent"));
  const qint64 EndedAt = Clock.elapsed();
  ASSERT_GE(CancelledAt, 0) << "the wait window never showed";
  EXPECT_GE(TicksBeforeCancel, 8) << "the window's event loop stalled during the check";
  EXPECT_LT(EndedAt - CancelledAt, 1000);
  EXPECT_TRUE(Boxes.empty());  // a cancelled check tells nothing
  EXPECT_EQ(TztUpdateCheckWaitForm::Current(), nullptr);
  EXPECT_EQ(THasNewSoftVersionPromptForm::Current(), nullptr);

  // The program ending during a check: the check's destruction ends the download.
  QElapsedTimer Ending;
  {
    TManualUpdateCheck Check(Server.URL("/silent"), [] { ADD_FAILURE() << "a silent server cannot answer"; });
    QThread::msleep(200);
    Ending.start();
  }
  EXPECT_LT(Ending.elapsed(), 1000);
}

TEST_F(UpdateWindows, NewsWindowShowsItsItemOnceAndOpensWebLinksOnly) {
  IztNewsEntry Entry = NewsEntry(2026121701, "https://tessera-converter.example/news/25.html");
  StoreEntry(*Entry);
  TNewsForm* N = TNewsForm::ShowNews(Entry);
  ASSERT_EQ(TNewsForm::Current(), N);
  EXPECT_EQ(N->windowTitle(), "Tessera 2.5 is out");
  EXPECT_EQ(N->mmContent->toPlainText(), "The new version converts faster and brings profiles for phones.\nRead what changed.");
  EXPECT_EQ(N->lblURL->text(), "What is new in 2.5");
  EXPECT_FALSE(TztLocalNewsIniFile().SectionExists("2026121701"));  // shown once: gone from storage
  EXPECT_FALSE(std::filesystem::exists(TztNewsUtils::GetEntryFilePath(2026121701)));

  // Another item replaces the content of the open window.
  IztNewsEntry Odd = NewsEntry(2026121702, "file:///etc/passwd");
  EXPECT_EQ(TNewsForm::ShowNews(Odd), N);
  EXPECT_FALSE(N->lblURL->isEnabled());
  Click(N->lblURL);
  EXPECT_TRUE(Shell->Opened.empty());

  TNewsForm::ShowNews(Entry);
  Click(N->lblURL);
  EXPECT_EQ(Shell->Opened, std::vector<std::string>{"https://tessera-converter.example/news/25.html"});
  Settle();
  EXPECT_EQ(TNewsForm::Current(), nullptr);  // the click closed it
}

// The program's listener with the addresses of a loopback server.
class TLoopbackListener : public TMOXNewsListener {
 public:
  TLoopbackListener(std::string Index, std::string Version)
      : TMOXNewsListener([] { return TModalFormMonitor::Instance().HasModal(); }), FIndex(std::move(Index)), FVersion(std::move(Version)) {}
  std::string GetNewsIndexURL() override { return FIndex; }
  std::string GetLatestVersionInfoURL() override { return FVersion; }

 private:
  std::string FIndex, FVersion;
};

TEST_F(UpdateWindows, WorkerWaitsUntilTheModalDialogCloses) {
  std::unique_ptr<TQtMainThreadDispatcher> Dispatcher = TQtMainThreadDispatcher::Install();
  LoopbackServer Server;
  Server.On("/lvi.txt", [](int Fd, LoopbackServer&) { LoopbackServer::Send(Fd, LoopbackServer::Response("200 OK", NewerFile)); });
  // This build has been in use for days and started three times; one item is waiting.
  TztAppUsedInfo Usage(TztNewsUtils::GetNewsIniPath());
  for (int Day = TodayDayNumber() - 3; Day < TodayDayNumber(); ++Day) Usage.RecordUse(3, TztVersionInfo::GetBuildNumber(), Day);
  StoreEntry(*NewsEntry(2026121701, std::string(TLocal::DefaultProductWebsiteURL()) + "news.html"));

  TModalFormMonitor::Instance();  // watches the application from its first use
  QDialog Modal(Main);
  Modal.setModal(true);
  Modal.show();
  QCoreApplication::processEvents();
  ASSERT_TRUE(TModalFormMonitor::Instance().HasModal());

  TztNewsCenter Center;
  Center.RegisterListener(std::make_shared<TLoopbackListener>(Server.URL("/index.ini"), Server.URL("/lvi.txt")));
  Center.SetWindows(std::make_shared<TQtNewsWindows>());
  Center.SetShowRetryInterval(std::chrono::milliseconds(100));
  Center.StartCheck();
  QTest::qWait(600);
  EXPECT_EQ(THasNewSoftVersionPromptForm::Current(), nullptr);
  EXPECT_EQ(TNewsForm::Current(), nullptr);
  EXPECT_EQ(Server.RequestCount("/lvi.txt"), 1);

  Modal.close();
  ASSERT_TRUE(WaitFor([] { return THasNewSoftVersionPromptForm::Current() && TNewsForm::Current(); }, 3000));
  EXPECT_EQ(THasNewSoftVersionPromptForm::Current()->lblLatestVersionNo->text(), "2.05 (Build 120)");
  EXPECT_EQ(TNewsForm::Current()->windowTitle(), "Tessera 2.5 is out");
  EXPECT_TRUE(Center.Stop());
}

// Screenshots of both windows in English and German (run again at 200 % by a second test entry).
class UpdateWindowShots : public UpdateWindows, public ::testing::WithParamInterface<const char*> {};

TEST_P(UpdateWindowShots, RenderBothWindows) {
  const std::string Language = GetParam();
  SwitchLanguage(Language + ".lng");
  const std::string Scale = getenv("QT_SCALE_FACTOR") ? std::string("-x") + getenv("QT_SCALE_FACTOR") : "";
  std::string File = NewerFile;
  File.replace(File.find("ftp://tessera-converter.example/notes"), 37, "https://tessera-converter.example/news/25.html");
  THasNewSoftVersionPromptForm* P = THasNewSoftVersionPromptForm::ShowPrompt(Info(File.c_str()));
  QImage Prompt = RenderToPng(*P, "update-prompt-" + Language + Scale);
  EXPECT_FALSE(Prompt.isNull());
  if (Language == "German") {
    EXPECT_EQ(P->btnClose->text(), "&Schließen");
  }
  // Nothing sticks out of the window.
  for (QWidget* W : P->findChildren<QWidget*>()) {
    if (W->isVisible() && W->parentWidget() == P) {
      EXPECT_TRUE(P->rect().contains(W->geometry())) << W->objectName().toStdString();
    }
  }

  TNewsForm* N = TNewsForm::ShowNews(NewsEntry(2026121701, "https://tessera-converter.example/news/25.html"));
  QImage News = RenderToPng(*N, "news-window-" + Language + Scale);
  EXPECT_FALSE(News.isNull());
  SwitchLanguage("English.lng");
}

INSTANTIATE_TEST_SUITE_P(Languages, UpdateWindowShots, ::testing::Values("English", "German"));

}  // namespace
