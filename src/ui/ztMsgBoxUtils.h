#pragma once
// Message boxes captioned with the application title and owned by a window.
//
//   TMsgBoxUtils::ShowMessage("Done.");                      information box, OK
//   if (TMsgBoxUtils::AskYesNo(Question)) ...                Yes/No, no icon, Yes is the default
//
// Owner: the given window, else the active window, else the main window; with none at all it is a
// programming error (EztAssertionFailed naming ztUtils). Flag mbTaskModal makes the box application
// modal with the active window recorded; mbTopMost keeps it on top. While a box is up its owner is the
// modal form monitor's message box owner.
//
// Tests replace the boxes with SetMsgBoxHandler: the handler gets each request and returns the answer
// (true for Yes/OK), so no test ever waits for a click.
//
// Threading: user-interface thread only.
#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace tessera {

enum TMsgBoxFlag : int { mbTaskModal = 1, mbTopMost = 2 };
enum class TMsgBoxKind { mbkInformation, mbkYesNo, mbkError };

struct TMsgBoxRequest {
  TMsgBoxKind Kind;
  QString Caption;
  QString Text;
  QWidget* Owner;      // after the owner choice
  int DefaultButton;   // AskYesNo: 1 Yes, 2 No
};

using TMsgBoxHandler = std::function<bool(const TMsgBoxRequest&)>;

class TMsgBoxUtils {
 public:
  static void ShowMessage(const std::string& Text, QWidget* Owner = nullptr, int Flags = 0);
  // DefaultButton 0 or 1: Yes; 2: No; 3: a third button (none here: No); anything else is a
  // programming error.
  static bool AskYesNo(const std::string& Text, int DefaultButton = 1, int Flags = 0, QWidget* Owner = nullptr);
  // The application's error box: the message under the application title with an error icon.
  static void ShowError(const std::string& Text, QWidget* Owner = nullptr);

  // nullptr restores the real boxes. Returns the handler replaced.
  static TMsgBoxHandler SetMsgBoxHandler(TMsgBoxHandler Handler);
};

}  // namespace tessera
