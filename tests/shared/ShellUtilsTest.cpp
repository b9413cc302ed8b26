#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "TempFolder.h"
#include "ztShellUtils.h"
#include "ztUtils.h"

using namespace tessera;
using tessera::fixtures::TTempFolder;
namespace fs = std::filesystem;

namespace {

void Spit(const fs::path& P, const std::string& S) { std::ofstream(P, std::ios::binary) << S; }

class RecordingShell : public IztShell {
 public:
  bool Open(const std::string& Target, const fs::path& WorkingFolder) override {
    Opened.emplace_back(Target, WorkingFolder.string());
    return OpenResult(Target);
  }
  bool ExitSession(int Kind) override {
    Exits.push_back(Kind);
    return true;
  }
  std::function<bool(const std::string&)> OpenResult = [](const std::string&) { return true; };
  std::vector<std::pair<std::string, std::string>> Opened;
  std::vector<int> Exits;
};

class Shell : public ::testing::Test {
 protected:
  void SetUp() override { SetShell(Fake); }
  void TearDown() override { SetShell(nullptr); }
  std::shared_ptr<RecordingShell> Fake = std::make_shared<RecordingShell>();
};

}  // namespace

TEST_F(Shell, MailToAddresses) {
  struct Case {
    const char *Address, *Subject, *Body, *URL;
  } Cases[] = {
      {"support@example.org", "", "", "mailto:support@example.org"},
      {"a@b", "Hi", "", "mailto:a@b?subject=Hi"},
      {"a@b", "", "Line 1\r\nLine 2", "mailto:a@b?body=Line 1%0ALine 2"},
      {"a@b", "50% <off>?", "x & y", "mailto:a@b?subject=50%25 %3Coff%3E%3F&body=x %26 y"},
      {"a@b", "%3C", "", "mailto:a@b?subject=%253C"},  // '%' goes first, so nothing is encoded twice
  };
  for (const Case& C : Cases) EXPECT_EQ(TShellUtils::MailToURL(C.Address, C.Subject, C.Body), C.URL);
  EXPECT_TRUE(TShellUtils::SendMail("support@example.org", "", ""));
  ASSERT_EQ(Fake->Opened.size(), 1u);
  EXPECT_EQ(Fake->Opened[0].first, "mailto:support@example.org");
}

TEST_F(Shell, OpenAndOpenInFolder) {
  TShellUtils::Open("https://example.org/");
  TShellUtils::OpenInFolder("/home/u/Videos/Output/");
  TShellUtils::OpenInFolder("/home/u/clip.avi");
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(Fake->Opened, (std::vector<P>{{"https://example.org/", ""},
                                          {"/home/u/Videos/Output/", "/home/u/Videos/Output/"},
                                          {"/home/u/clip.avi", "/home/u/"}}));
}

TEST_F(Shell, ExitWindowsKinds) {
  for (int Kind : {0, 1, 2}) EXPECT_TRUE(TOSUtils::ExitWindows(Kind));
  EXPECT_EQ(Fake->Exits, (std::vector<int>{0, 1, 2}));
  EXPECT_THROW(TOSUtils::ExitWindows(3), EztAssertionFailed);
  EXPECT_THROW(TOSUtils::ExitWindows(-1), EztAssertionFailed);
  EXPECT_EQ(Fake->Exits.size(), 3u);
}

TEST_F(Shell, ShowHelpPicksTopicThenDefaultPage) {
  TTempFolder Dir;
  const fs::path Help = Dir / "Help";
  fs::create_directories(Help);
  Spit(Help / "about.htm", "");
  Spit(Dir / "secret.htm", "");

  EXPECT_FALSE(THelpUtils::ShowHelp(Dir / "missing", "about.htm"));
  EXPECT_TRUE(Fake->Opened.empty());

  struct Case {
    const char* Topic;
    std::string Opened;
  } Cases[] = {
      {"about.htm", (Help / "about.htm").string()},
      {"GettingStarted.htm", Help.string()},  // missing topic, no index: the folder
      {"", Help.string()},
      {"../secret.htm", Help.string()},  // never outside the help folder
      {"/etc/passwd", Help.string()},
  };
  for (const Case& C : Cases) {
    Fake->Opened.clear();
    EXPECT_TRUE(THelpUtils::ShowHelp(Help, C.Topic));
    ASSERT_EQ(Fake->Opened.size(), 1u) << C.Topic;
    EXPECT_EQ(Fake->Opened[0].first, C.Opened) << C.Topic;
  }

  // The default page, also when the topic cannot be opened.
  Spit(Help / "index.htm", "");
  Fake->Opened.clear();
  Fake->OpenResult = [](const std::string& T) { return T.find("about.htm") == std::string::npos; };
  EXPECT_TRUE(THelpUtils::ShowHelp(Help, "about.htm"));
  ASSERT_EQ(Fake->Opened.size(), 2u);
  EXPECT_EQ(Fake->Opened[1].first, (Help / "index.htm").string());

  // A single page as the help file.
  Fake->Opened.clear();
  Fake->OpenResult = [](const std::string&) { return true; };
  EXPECT_TRUE(THelpUtils::ShowHelp(Help / "about.htm", "GettingStarted.htm"));
  EXPECT_EQ(Fake->Opened[0].first, (Help / "about.htm").string());
}

// The default shell runs the desktop's programs with the target as one argument, never through a
// command interpreter. Fake programs on PATH record what they were given.
TEST(DefaultShell, HandsArgumentsOverUnchanged) {
  TTempFolder Dir;
  const fs::path Log = Dir / "log";
  const std::string Script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\" >> '" + Log.string() +
                             "'; done\n/bin/pwd >> '" + Log.string() + "'\n";
  for (const char* Name : {"xdg-open", "systemctl", "loginctl"}) {
    Spit(Dir / Name, Script);
    chmod((Dir / Name).c_str(), 0755);
  }
  setenv("PATH", Dir.Path().c_str(), 1);  // only the fakes can be found
  setenv("XDG_SESSION_ID", "c7", 1);
  TDefaultShell Default;
  auto ReadLog = [&] {
    std::string S;
    for (int I = 0; I < 200; ++I) {  // xdg-open is not waited for
      TFileUtils::ReadWholeFile(Log, S);
      if (!S.empty() && S.back() == '\n') break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fs::remove(Log);
    return S;
  };
  const std::string Nasty = "a b;$(touch pwned)`x`'\"";
  ASSERT_TRUE(Default.Open(Nasty, Dir.Path()));
  EXPECT_EQ(ReadLog(), Nasty + "|" + Dir.Path().string() + "\n");
  EXPECT_FALSE(fs::exists(Dir / "pwned"));
  ASSERT_TRUE(Default.Open("-help", {}));
  EXPECT_EQ(ReadLog().substr(0, 8), "./-help|");

  EXPECT_TRUE(Default.ExitSession(1));
  EXPECT_EQ(ReadLog().substr(0, 9), "poweroff|");
  EXPECT_TRUE(Default.ExitSession(2));
  EXPECT_EQ(ReadLog().substr(0, 7), "reboot|");
  EXPECT_TRUE(Default.ExitSession(0));
  EXPECT_EQ(ReadLog().substr(0, 21), "terminate-session|c7|");
  EXPECT_FALSE(Default.ExitSession(5));

  setenv("PATH", (Dir / "empty").c_str(), 1);
  EXPECT_FALSE(Default.Open("x", {}));
  EXPECT_FALSE(Default.ExitSession(1));
}

// A refused request tells why: the program's last line of error output, else its exit status, else
// why it could not be started.
TEST(DefaultShell, RefusalsTellTheirReason) {
  TTempFolder Dir;
  const std::string OldPath = getenv("PATH") ? getenv("PATH") : "";
  struct Case {
    const char* Script;  // of the fake xdg-open and systemctl
    bool Accepted;
    std::string Reason;
  } Cases[] = {
      {"#!/bin/sh\nexit 0\n", true, ""},
      {"#!/bin/sh\necho 'first try' >&2\necho 'Failed: Access denied' >&2\nexit 1\n", false, "Failed: Access denied"},
      {"#!/bin/sh\nexit 4\n", false, " ended with status 4"},
      {nullptr, false, ": No such file or directory"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Script ? C.Script : "(missing)");
    fs::remove_all(Dir / "bin");
    fs::create_directories(Dir / "bin");
    if (C.Script)
      for (const char* Name : {"xdg-open", "systemctl"}) {
        Spit(Dir / "bin" / Name, C.Script);
        chmod((Dir / "bin" / Name).c_str(), 0755);
      }
    setenv("PATH", (Dir / "bin").c_str(), 1);
    auto Old = SetShell(std::make_shared<TDefaultShell>());
    std::string FolderError, ShutDownError;
    EXPECT_EQ(TShellUtils::OpenFolderChecked(Dir.Path().string() + "/", FolderError), C.Accepted);
    EXPECT_EQ(TOSUtils::ExitWindows(1, ShutDownError), C.Accepted);
    SetShell(Old);
    setenv("PATH", OldPath.c_str(), 1);
    for (const std::string& Error : {FolderError, ShutDownError}) {
      if (C.Accepted) {
        EXPECT_EQ(Error, "");
      } else {
        EXPECT_TRUE(Error.ends_with(C.Reason)) << Error;
      }
    }
  }
}
