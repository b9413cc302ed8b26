#include <gtest/gtest.h>

#include <cstdlib>

#include "LoopbackServer.h"
#include "TempFolder.h"
#include "ztCheckForSoftUpdates.h"
#include "ztInternet.h"
#include "ztRSStore.h"
#include "ztUtils.h"

using namespace tessera;
using tessera::fixtures::LoopbackServer;

namespace {

const TztVersionNumbers Local25{2, 5, 0, 90};

TEST(LatestSoftVerInfo, HeaderAndNotes) {
  // Mixed line ends, names without regard to case, values untrimmed, the first of a name wins.
  TLatestSoftVerInfo Info(
      "majorver=3\r\nMinorVer=10\rReleaseVer=12\nBuildVer=2010\r\nFileURL= http://x.example/a.zip \r\n"
      "no equals sign\r\nMajorVer=9\r\nReleaseDate=20100704\r\n  \t\r\nFirst note\r\n\r\n  indented=kept\r\n");
  EXPECT_EQ(Info.GetMajorVer(), 3);
  EXPECT_EQ(Info.GetFileURL(), " http://x.example/a.zip ");
  EXPECT_EQ(Info.GetNewsURL(), "");
  EXPECT_EQ(Info.FormatVersion(), "3.10.12 (Build 2010)");
  EXPECT_EQ(Info.GetReleaseDate(), DayNumberFromDate(2010, 7, 4));
  EXPECT_EQ(Info.GetReleaseNotes(), "First note\r\n\r\n  indented=kept\r\n");
  EXPECT_EQ(Info.GetIntValue("FileURL", -5), -5);
  EXPECT_TRUE(Info.IsValid());

  TLatestSoftVerInfo NoNotes("MajorVer=1\nReleaseDate=20100101");
  EXPECT_EQ(NoNotes.GetReleaseNotes(), "");
  EXPECT_TRUE(NoNotes.IsValid());
}

TEST(LatestSoftVerInfo, Validity) {
  struct Case {
    const char* Text;
    bool Valid;
  } Cases[] = {
      {"MajorVer=1\nReleaseDate=20100101\n", true},
      {"MajorVer= 1\nReleaseDate=20100101\n", true},        // leading blank accepted
      {"MajorVer=1 \nReleaseDate=20100101\n", false},       // trailing blank is not a number
      {"MajorVer=0\nReleaseDate=20100101\n", false},
      {"MajorVer=-2\nReleaseDate=20100101\n", false},
      {"MajorVer=x\nReleaseDate=20100101\n", false},
      {"ReleaseDate=20100101\n", false},
      {"MajorVer=1\n", false},
      {"MajorVer=1\nReleaseDate=20100230\n", false},        // 30 February
      {"MajorVer=1\nReleaseDate=20000229\n", true},         // leap day
      {"MajorVer=1\nReleaseDate=19000229\n", false},
      {"MajorVer=1\nReleaseDate=20101231 final\n", true},   // characters after the eighth ignored
      {"MajorVer=1\nReleaseDate=2010123\n", false},
      {"MajorVer=1\nReleaseDate=2010-1-1\n", false},
      {"\nMajorVer=1\nReleaseDate=20100101\n", false},      // starts with an empty line: no header
      {"<html><body>Not found</body></html>", false},
      {"", false},
  };
  for (const Case& C : Cases) EXPECT_EQ(TLatestSoftVerInfo(C.Text).IsValid(), C.Valid) << C.Text;
}

TEST(LatestSoftVerInfo, OnlyMajorAndBuildDecide) {
  struct Case {
    const char* Remote;
    TztVersionNumbers Local;
    bool Newer;
  } Cases[] = {
      {"MajorVer=2\nMinorVer=0\nBuildVer=100", {2, 5, 0, 90}, true},   // same major, higher build
      {"MajorVer=2\nMinorVer=9\nBuildVer=90", {2, 0, 0, 100}, false},
      {"MajorVer=3\nMinorVer=0\nBuildVer=1", {2, 9, 0, 500}, true},
      {"MajorVer=1\nMinorVer=9\nBuildVer=900", {2, 0, 0, 1}, false},
      {"MajorVer=2\nMinorVer=9\nBuildVer=90", {2, 5, 0, 90}, false},   // same major and build
  };
  for (const Case& C : Cases) EXPECT_EQ(TLatestSoftVerInfo(C.Remote).IsNewerThan(C.Local), C.Newer) << C.Remote;
}

TEST(CheckForSoftUpdates, AutomaticCheckIsDueEverySevenDays) {
  const int Today = DayNumberFromDate(2026, 12, 17);
  struct Case {
    bool AtStartup;
    int NextDate;
    bool Due;
  } Cases[] = {
      {true, int(NullDate), true}, {true, Today - 1, true},   {true, Today, true},           {true, Today + 1, false},
      {true, Today + 7, false},    {false, int(NullDate), false}, {false, Today - 30, false},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(TCheckForSoftUpdates::IsAutomaticCheckDue(C.AtStartup, C.NextDate, Today), C.Due) << C.NextDate;
  EXPECT_EQ(TCheckForSoftUpdates::NextAutomaticCheckDate(Today), Today + 7);
}

TEST(CheckForSoftUpdates, WebAddresses) {
  for (const char* Yes : {"http://a.example/x", "HTTPS://a.example/"}) EXPECT_TRUE(IsWebAddress(Yes)) << Yes;
  for (const char* No : {"", "http://", "file:///etc/passwd", "ftp://a.example/", "javascript:alert(1)", " http://a"})
    EXPECT_FALSE(IsWebAddress(No)) << No;
}

// The manual check against a loopback server: every way of failing ends in the one failure
// message; a valid file tells whether a newer version exists (this build is 1.0.0 build 1).
class ManualCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* Var : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(Var);
    TInternetTimeouts T;
    T.ConnectMs = 2000;
    T.TotalMs = 1000;
    TInternetUtils::SetTimeouts(T);
    Serve("/newer", "200 OK", "MajorVer=1\r\nMinorVer=2\r\nBuildVer=7\r\nReleaseDate=20270102\r\nFileURL=http://x.example/s.tar\r\n\r\nFixes.\r\n");
    Serve("/same", "200 OK", "MajorVer=1\nBuildVer=1\nReleaseDate=20260101\n");
    Serve("/older", "200 OK", "MajorVer=1\nMinorVer=9\nBuildVer=0\nReleaseDate=20260101\n");
    Serve("/no-date", "200 OK", "MajorVer=5\nBuildVer=9\n");
    Serve("/garbage", "200 OK", std::string("\x01\x02 binary \xff\xfe junk", 17));
    Serve("/latin1", "200 OK", "MajorVer=2\nReleaseDate=20270101\n\nVersion f\xfcr alle\n");
    Serve("/404", "404 Not Found", "MajorVer=9\nReleaseDate=20270101\n");
    Serve("/500", "500 Internal Server Error", "MajorVer=9\nReleaseDate=20270101\n");
    Server.On("/huge", [](int Fd, LoopbackServer&) {
      LoopbackServer::Send(Fd, "HTTP/1.0 200 OK\r\nContent-Length: 52428800\r\n\r\n");
      std::string Block(1 << 20, 'x');
      for (int I = 0; I < 50; ++I) LoopbackServer::Send(Fd, Block);
    });
    Server.On("/silent", [](int, LoopbackServer& S) { S.Hang(5000); });
    Server.On("/to-file", [](int Fd, LoopbackServer&) {
      LoopbackServer::Send(Fd, LoopbackServer::Response("302 Found", "", "Location: file:///etc/passwd\r\n"));
    });
    Server.On("/to-ftp", [](int Fd, LoopbackServer&) {
      LoopbackServer::Send(Fd, LoopbackServer::Response("301 Moved", "", "Location: ftp://127.0.0.1/lvi.txt\r\n"));
    });
  }
  void Serve(const std::string& Path, const std::string& Status, const std::string& Body) {
    Server.On(Path, [=](int Fd, LoopbackServer&) { LoopbackServer::Send(Fd, LoopbackServer::Response(Status, Body)); });
  }
  LoopbackServer Server;
};

TEST_F(ManualCheck, TellsTheOutcome) {
  const std::string Failure = TztRSStore::GetSoftUpdatesInfoFailure();
  struct Case {
    const char* Path;
    TManualCheckOutcome::TKind Kind;
  } Cases[] = {
      {"/newer", TManualCheckOutcome::mcNewVersion},   {"/same", TManualCheckOutcome::mcNoNewVersion},
      {"/older", TManualCheckOutcome::mcNoNewVersion}, {"/no-date", TManualCheckOutcome::mcFailed},
      {"/garbage", TManualCheckOutcome::mcFailed},     {"/latin1", TManualCheckOutcome::mcFailed},
      {"/404", TManualCheckOutcome::mcFailed},         {"/500", TManualCheckOutcome::mcFailed},
      {"/huge", TManualCheckOutcome::mcFailed},        {"/silent", TManualCheckOutcome::mcFailed},
      {"/to-file", TManualCheckOutcome::mcFailed},     {"/to-ftp", TManualCheckOutcome::mcFailed},
  };
  for (const Case& C : Cases) {
    TManualCheckOutcome Outcome = TCheckForSoftUpdates::RunManualCheck(Server.URL(C.Path));
    EXPECT_EQ(Outcome.Kind, C.Kind) << C.Path;
    if (C.Kind == TManualCheckOutcome::mcFailed) {
      EXPECT_EQ(Outcome.Message, Failure) << C.Path;
    } else if (C.Kind == TManualCheckOutcome::mcNoNewVersion) {
      EXPECT_EQ(Outcome.Message, "The version you are using is already the latest one.") << C.Path;
    }
    EXPECT_EQ(Outcome.Info != nullptr, C.Kind == TManualCheckOutcome::mcNewVersion) << C.Path;
  }
  TManualCheckOutcome Newer = TCheckForSoftUpdates::RunManualCheck(Server.URL("/newer"));
  ASSERT_TRUE(Newer.Info);
  EXPECT_EQ(Newer.Info->FormatVersion(), "1.02 (Build 7)");
  EXPECT_EQ(Newer.Info->GetFileURL(), "http://x.example/s.tar");
  EXPECT_EQ(Newer.Info->GetReleaseNotes(), "Fixes.\r\n");
  EXPECT_EQ(TCheckForSoftUpdates::RunManualCheck("http://127.0.0.1:1/lvi.txt").Message, Failure);  // nobody listens
}

TEST_F(ManualCheck, CancelledDownloadCountsAsFailure) {
  std::atomic<bool> Cancelled{true};
  EXPECT_THROW(TCheckForSoftUpdates::GetLatestSoftVerInfo(Server.URL("/newer"), Cancelled),
               ECannotGetLatestSoftVerInfoException);
  Cancelled = false;
  EXPECT_EQ(TCheckForSoftUpdates::GetLatestSoftVerInfo(Server.URL("/newer"), Cancelled)->GetBuildVer(), 7);
}

}  // namespace
