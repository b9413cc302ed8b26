#pragma once
// Program start and shutdown of the desktop program, in this order:
//  1. the application object (Qt), the main-thread hand-over, the end-of-session answer;
//  2. the language (TztMultiLang::LoadLanguage) before the first window;
//  3. the application's title and icon;
//  4. the main window (profiles, job list, settings), then the files named on the command line;
//  5. the event loop until the main window closes;
//  6. the main window is destroyed (it stores LastUsedProfile), then the single instances in reverse
//     order of their creation.
// An exception that no handler catches on the user-interface thread is shown in an error box (the
// message under the application title) and the program goes on.
#include <QApplication>
#include <string>

namespace tessera {

class TTesseraApplication : public QApplication {
  Q_OBJECT

 public:
  TTesseraApplication(int& argc, char** argv);
  bool notify(QObject* Receiver, QEvent* Event) override;
};

// No display to show windows on: no DISPLAY, no WAYLAND_DISPLAY and no QT_QPA_PLATFORM.
bool HasNoDisplay();
// The one line printed instead of starting without a display.
std::string NoDisplayMessage();
// What `tessera --help` and `tessera --version` print.
std::string UsageText();
std::string VersionText();

// main() of the desktop program.
int RunTessera(int argc, char** argv);

}  // namespace tessera
