#include "Application.h"

#include <QScreen>
#include <QSessionManager>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "AppInfo.h"
#include "ConvertingFrm.h"
#include "Images.h"
#include "MainFrm.h"
#include "QtMainThread.h"
#include "QtTranslations.h"
#include "SingleInstance.h"
#include "ztMsgBoxUtils.h"
#include "ztMultiLang.h"
#include "ztVersionInfo.h"

namespace tessera {
namespace {

bool EnvSet(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value && *Value;
}

void ShowUnhandled(const char* Text) {
  try {
    TMsgBoxUtils::ShowError(Text);
  } catch (...) {
    std::fprintf(stderr, "tessera: %s\n", Text);
  }
}

}  // namespace

TTesseraApplication::TTesseraApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setQuitOnLastWindowClosed(false);  // the main window's end ends the program
  // The session may end unless an open base window says otherwise.
  connect(this, &QGuiApplication::commitDataRequest, this, [](QSessionManager& Manager) {
    for (TztBaseForm* Form : TztBaseForm::AllForms())
      if (!Form->QueryEndSession()) {
        Manager.cancel();
        return;
      }
  });
}

bool TTesseraApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (const std::exception& Error) {
    ShowUnhandled(Error.what());
  } catch (...) {
    ShowUnhandled("Unknown error");
  }
  return false;
}

bool HasNoDisplay() { return !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY") && !EnvSet("QT_QPA_PLATFORM"); }

std::string NoDisplayMessage() {
  return "tessera: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set). Start it from a desktop "
         "session, or convert with the command-line program: see 'tessera-cli --help' and 'man tessera-cli'.";
}

std::string UsageText() {
  return "Usage: tessera [FILE|FOLDER...]\n"
         "       tessera --help | --version\n"
         "\n"
         "Opens the converter's window with the files given in its job list (a folder adds the\n"
         "media files in it and its sub-folders).\n"
         "\n"
         "  -h, --help     this text\n"
         "  --version      print the version\n"
         "\n"
         "Without a display, convert with the command-line program: tessera-cli --help.\n";
}

std::string VersionText() {
  const TztVersionNumbers V = TztVersionInfo().ProductVersion();
  return "tessera " + std::to_string(V.Major) + "." + std::to_string(V.Minor) + "." + std::to_string(V.Release) +
         " (build " + std::to_string(V.Build) + ")\n";
}

int RunTessera(int argc, char** argv) {
  // Options are answered without a window; anything else names files.
  if (argc == 2) {
    const std::string Arg = argv[1];
    if (Arg == "--help" || Arg == "-h") {
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    }
    if (Arg == "--version") {
      std::fputs(VersionText().c_str(), stdout);
      return 0;
    }
  }
  if (HasNoDisplay()) {
    std::fprintf(stderr, "%s\n", NoDisplayMessage().c_str());
    return 2;
  }
  TTesseraApplication App(argc, argv);
  std::unique_ptr<TQtMainThreadDispatcher> Dispatcher = TQtMainThreadDispatcher::Install();
  TztMultiLang::Instance().LoadLanguage();
  TQtTranslations QtTexts;  // Qt's own texts in the same language, now and after a change
  QApplication::setApplicationName("tessera");
  QApplication::setApplicationDisplayName(QString::fromStdString(TAppInfo::GetProductName()));
  QApplication::setWindowIcon(TImages::AppIcon());
  QApplication::setDesktopFileName("tessera");

  // One program per session: a later start hands its files to the running one and ends.
  const QStringList Files = QApplication::arguments().mid(1);
  const QString InstanceName = TSingleInstance::DefaultName();
  if (TSingleInstance::SendToRunning(InstanceName, Files, 2000)) return 0;

  int Result = 0;
  {
    TMainForm Main;
    QObject::connect(&Main, &TMainForm::RunWindowRequested, &Main,
                     [&Main](TToBeConvertedFileList& Jobs) { TConvertingForm::Execute(Jobs, &Main); },
                     Qt::DirectConnection);
    TztBaseForm::SetMainForm(&Main);
    QObject::connect(&Main, &QDialog::finished, &App, &QCoreApplication::quit);
    TSingleInstance Instance([&Main](const QStringList& Given) { Main.FilesFromAnotherStart(Given); });
    if (!Instance.Listen(InstanceName)) {
      // Another start won the race to the socket: hand the files over after all.
      if (TSingleInstance::SendToRunning(InstanceName, Files, 2000)) return 0;
    }
    Main.show();
    if (!Files.isEmpty()) {
      try {
        Main.AddFiles(Files);
      } catch (const std::exception& Error) {
        ShowUnhandled(Error.what());
      }
    }
    Result = App.exec();
  }
  return Result;
}

}  // namespace tessera
