#pragma once
// Helpers for window tests (offscreen platform):
//  - TGuiTest: a test fixture with the QApplication, a temporary user-data folder ($HOME,
//    $XDG_CONFIG_HOME and $XDG_STATE_HOME under it, documents in $HOME/Documents), the program's Profiles/ and Language/
//    from build/bin, the built-in English language, message boxes answered by a recorder (Answer
//    decides Yes/No), and no shell call leaves the test (Shell records them).
//  - RenderToPng: grabs a widget into <build>/gui-shots/<name>.png and returns the image.
//  - SwitchLanguage: sets a language file ("German.lng") the way the program does at run time.
//  - WaitFor: serves the event loop until a condition holds; use it as ASSERT_TRUE(WaitFor(...)).
//    QTest's QTRY_* macros must not be used here: inside a gtest test their failure only returns
//    from the test body, and the test passes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <QThread>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Application.h"
#include "NewsStart.h"
#include "TempFolder.h"
#include "ztMsgBoxUtils.h"
#include "ztMultiLang.h"
#include "ztShellUtils.h"
#include "ztUtils.h"

namespace tessera::gui_test {

inline QApplication& App() {
  static int Argc = 1;
  static char Name[] = "gui_tests";
  static char* Argv[] = {Name, nullptr};
  if (!qApp) {
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new TTesseraApplication(Argc, Argv);  // lives until the process ends
  }
  return *qApp;
}

class TRecordingShell : public IztShell {
 public:
  bool Open(const std::string& Target, const std::filesystem::path&) override {
    Opened.push_back(Target);
    return true;
  }
  bool ExitSession(int) override { return false; }
  std::vector<std::string> Opened;
};

inline std::filesystem::path BinFolder() {
  const char* Bin = getenv("TESSERA_BIN_DIR");
  return Bin ? std::filesystem::path(Bin) : std::filesystem::current_path() / "../bin";
}

inline QImage RenderToPng(QWidget& Widget, const std::string& Name) {
  QDir().mkpath(TESSERA_GUI_SHOTS_DIR);
  Widget.ensurePolished();
  QImage Image = Widget.grab().toImage();
  Image.save(QString::fromStdString(std::string(TESSERA_GUI_SHOTS_DIR) + "/" + Name + ".png"));
  return Image;
}

// Serves the event loop until Done or the timeout; false when it timed out.
inline bool WaitFor(const std::function<bool()>& Done, int TimeoutMs = 10000) {
  QElapsedTimer Timer;
  Timer.start();
  while (!Done()) {
    if (Timer.elapsed() > TimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
  return true;
}

inline void SwitchLanguage(const std::string& File) { TztMultiLang::Instance().SetLanguage(File); }

class TGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", (Temp / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Temp / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (Temp / "state").c_str(), 1);  // the saved job list, the job logs
    std::filesystem::create_directories(Temp / "home" / "Documents");
    // A fake executable in a copy-free installation: the real build/bin folders are used.
    TztUtils::SetExeFileNameForTesting(BinFolder() / "tessera");
    App();
    TNewsStart::SetEnabled(false);  // a main window built here never reaches for the network
    TztMultiLang::Instance().SetLanguageFolder(BinFolder() / "Language");
    TztMultiLang::Instance().SetChoiceFile(Temp / "config" / "Language.ini");
    TztMultiLang::Instance().SetLanguage("English.lng");
    OldShell = SetShell(Shell);
    TMsgBoxUtils::SetMsgBoxHandler([this](const TMsgBoxRequest& Request) {
      Boxes.push_back(Request);
      return Answer;
    });
  }
  void TearDown() override {
    TMsgBoxUtils::SetMsgBoxHandler(nullptr);
    SetShell(OldShell);
    TztUtils::SetExeFileNameForTesting({});
  }

  fixtures::TTempFolder Temp;
  std::shared_ptr<TRecordingShell> Shell = std::make_shared<TRecordingShell>();
  std::shared_ptr<IztShell> OldShell;
  std::vector<TMsgBoxRequest> Boxes;
  bool Answer = true;
};

}  // namespace tessera::gui_test
