#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "LoopbackServer.h"
#include "TempFolder.h"
#include "ztInternet.h"
#include "ztUtils.h"

using namespace tessera;
using tessera::fixtures::LoopbackServer;
using tessera::fixtures::TTempFolder;
namespace fs = std::filesystem;

namespace {

std::string ErrorOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const EGetURLException& E) {
    return E.what();
  }
  return "<no error>";
}

class Internet : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loopback requests must not be sent to a proxy of the environment.
    for (const char* Var : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(Var);
    Server.On("/ok.txt", [](int Fd, LoopbackServer&) { LoopbackServer::Send(Fd, LoopbackServer::Response("200 OK", "[News]\nID=7\n")); });
    Server.On("/moved", [this](int Fd, LoopbackServer&) {
      LoopbackServer::Send(Fd, LoopbackServer::Response("302 Found", "", "Location: " + Server.URL("/ok.txt") + "\r\n"));
    });
    Server.On("/to-file", [](int Fd, LoopbackServer&) {
      LoopbackServer::Send(Fd, LoopbackServer::Response("302 Found", "", "Location: file:///etc/passwd\r\n"));
    });
    Server.On("/to-ftp", [](int Fd, LoopbackServer&) {
      LoopbackServer::Send(Fd, LoopbackServer::Response("301 Moved", "", "Location: ftp://127.0.0.1/x\r\n"));
    });
    Server.On("/short", [](int Fd, LoopbackServer&) {
      LoopbackServer::Send(Fd, "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\nonly a part");
    });
    Server.On("/silent", [](int, LoopbackServer& S) { S.Hang(5000); });  // never answers
    Server.On("/stalls", [](int Fd, LoopbackServer& S) {
      LoopbackServer::Send(Fd, "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\nbegin");
      S.Hang(5000);
    });
    Server.On("/error", [](int Fd, LoopbackServer&) {
      LoopbackServer::Send(Fd, LoopbackServer::Response("500 Internal Server Error", "oops"));
    });
    TInternetTimeouts T;
    T.ConnectMs = 2000;
    T.TotalMs = 700;
    T.StallMs = 30000;
    TInternetUtils::SetTimeouts(T);
  }
  LoopbackServer Server;
};

}  // namespace

TEST_F(Internet, GetURLTextSendsAgentAndNoCache) {
  EXPECT_EQ(TInternetUtils::GetURLText(Server.URL("/ok.txt")), "[News]\nID=7\n");
  std::string Request = Server.LastRequest();
  EXPECT_NE(Request.find("GET /ok.txt "), std::string::npos);
  EXPECT_NE(Request.find("User-Agent: Application\r\n"), std::string::npos);
  EXPECT_NE(Request.find("Cache-Control: no-cache\r\n"), std::string::npos);
  EXPECT_NE(Request.find("Pragma: no-cache\r\n"), std::string::npos);
  EXPECT_EQ(TInternetUtils::GetURLText(Server.URL("/moved")), "[News]\nID=7\n");
}

TEST_F(Internet, TextBlocksEndAtTheirFirstZeroByte) {
  std::string Body(2048 + 100, 'a');
  Body[10] = '\0';
  Body[2048 + 50] = '\0';
  Server.On("/zeros", [&](int Fd, LoopbackServer&) { LoopbackServer::Send(Fd, LoopbackServer::Response("200 OK", Body)); });
  EXPECT_EQ(TInternetUtils::GetURLText(Server.URL("/zeros")), std::string(10, 'a') + std::string(50, 'a'));
}

TEST_F(Internet, FailuresCarryTheirMessages) {
  const std::string Closed = "http://127.0.0.1:1/x";  // nothing listens on port 1
  struct Case {
    std::string URL, Message;
  } Cases[] = {
      {Server.URL("/missing"), "Cannot open url '" + Server.URL("/missing") + "'"},
      {Server.URL("/error"), "Cannot open url '" + Server.URL("/error") + "'"},
      {Server.URL("/to-file"), "Cannot open url '" + Server.URL("/to-file") + "'"},
      {Server.URL("/to-ftp"), "Cannot open url '" + Server.URL("/to-ftp") + "'"},
      {Server.URL("/silent"), "Cannot open url '" + Server.URL("/silent") + "'"},
      {Server.URL("/short"), "Cannot read file"},
      {Server.URL("/stalls"), "Cannot read file"},
      {Closed, "Cannot open url '" + Closed + "'"},
      {"file:///etc/passwd", "Cannot open url 'file:///etc/passwd'"},
      {"ftp://127.0.0.1/x", "Cannot open url 'ftp://127.0.0.1/x'"},
      {"", "Cannot open url ''"},
  };
  for (const Case& C : Cases) EXPECT_EQ(ErrorOf([&] { TInternetUtils::GetURLText(C.URL); }), C.Message) << C.URL;
}

TEST_F(Internet, StalledTransferEndsWithoutTheTotalTimeout) {
  TInternetTimeouts T;
  T.TotalMs = 60000;
  T.StallMs = 500;
  TInternetUtils::SetTimeouts(T);
  auto Start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([&] { TInternetUtils::GetURLText(Server.URL("/stalls")); }), "Cannot read file");
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(4));
}

// A cancel flag set from another thread ends a transfer that waits for an answer, or one that
// stalls in the middle, well within a second; an unset flag changes nothing.
TEST_F(Internet, CancelFlagEndsHangingTransfersPromptly) {
  TInternetTimeouts T;
  T.TotalMs = 60000;
  TInternetUtils::SetTimeouts(T);
  for (const char* Path : {"/silent", "/stalls"}) {
    std::atomic<bool> Cancelled{false};
    std::thread Canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      Cancelled = true;
    });
    auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { TInternetUtils::GetURLText(Server.URL(Path), Cancelled); }), "Download cancelled") << Path;
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(700)) << Path;
    Canceller.join();
  }
  std::atomic<bool> NotCancelled{false};
  EXPECT_EQ(TInternetUtils::GetURLText(Server.URL("/moved"), NotCancelled), "[News]\nID=7\n");
  EXPECT_EQ(ErrorOf([&] { TInternetUtils::GetURLText(Server.URL("/missing"), NotCancelled); }),
            "Cannot open url '" + Server.URL("/missing") + "'");
  TTempFolder Dir;
  NotCancelled = true;
  EXPECT_THROW(TInternetUtils::DownloadToFile(Server.URL("/ok.txt"), Dir / "x.xml", NotCancelled), EDownloadCancelled);
  EXPECT_FALSE(fs::exists(Dir / "x.xml"));
}

TEST_F(Internet, OversizedAnswerIsRefused) {
  std::string Big(TInternetUtils::MaxTextSize + 1, 'x');
  Server.On("/big", [&](int Fd, LoopbackServer&) { LoopbackServer::Send(Fd, LoopbackServer::Response("200 OK", Big)); });
  TInternetTimeouts T = TInternetUtils::GetTimeouts();
  T.TotalMs = 20000;
  TInternetUtils::SetTimeouts(T);
  EXPECT_EQ(ErrorOf([&] { TInternetUtils::GetURLText(Server.URL("/big")); }), "Cannot read file");
}

TEST_F(Internet, DownloadToFileLeavesNothingBehindOnFailure) {
  TTempFolder Dir;
  const fs::path Entry = Dir / "News" / "7.xml";
  TInternetUtils::DownloadToFile(Server.URL("/ok.txt"), Entry);  // folder created
  std::string Data;
  ASSERT_TRUE(TFileUtils::ReadWholeFile(Entry, Data));
  EXPECT_EQ(Data, "[News]\nID=7\n");

  const fs::path Failed = Dir / "News" / "8.xml";
  EXPECT_EQ(ErrorOf([&] { TInternetUtils::DownloadToFile(Server.URL("/short"), Failed); }), "Cannot read file");
  EXPECT_FALSE(fs::exists(Failed));
  EXPECT_EQ(ErrorOf([&] { TInternetUtils::DownloadToFile(Server.URL("/missing"), Entry); }),
            "Cannot open url '" + Server.URL("/missing") + "'");
  ASSERT_TRUE(TFileUtils::ReadWholeFile(Entry, Data));  // an earlier download stays as it was
  EXPECT_EQ(Data, "[News]\nID=7\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir / "News"), fs::directory_iterator()), 1);
}

TEST(InternetUtils, URLFolder) {
  struct Case {
    const char *URL, *Folder;
  } Cases[] = {
      {"http://a.example/news/index.ini", "http://a.example/news/"},
      {"http://a.example/news/", "http://a.example/news/"},
      {"no-slash", "no-slash"},
      {"", ""},
  };
  for (const Case& C : Cases) EXPECT_EQ(TInternetUtils::URLFolder(C.URL), C.Folder);
}
