#pragma once
// Window helpers for the Qt windows (the toolkit half of the shared utilities; the platform-free
// half, TUIUtils in ztUtils.h, suspends std::function events of the core).
//
//  - BeginBusy/EndBusy (or TBusyCursor for a scope): hourglass on the screen and the main window;
//    calls nest.
//  - TopForm, BringToFront, ShowOrRestore, FocusControl, FocusAndSelectAll, OwnerOrDefault.
//  - SuspendEvent/ResumeEvent (or TSignalSuspension for a scope) on a Qt signal by name, e.g.
//    SuspendEvent(cbProfile, "currentIndexChanged"). Qt cannot hold back one signal alone, so the
//    object's signals are all blocked while suspended; the name must be a signal of the object.
//  - BindButton: a push button that shows and triggers an action (caption, hint, enabled state), the
//    way a button bound to an action behaves; translation then leaves the button to the action.
//  - SetHint: a tool tip the translation treats as the component's hint ("<name>.Hint" key).
//
// Threading: user-interface thread only.
#include <QString>

class QAbstractButton;
class QAction;
class QLineEdit;
class QObject;
class QWidget;

namespace tessera {

class TUIWindowUtils {
 public:
  static void BeginBusy();
  static void EndBusy();
  static int BusyDepth();

  static void SuspendEvent(QObject* Object, const char* SignalName);
  static void ResumeEvent(QObject* Object, const char* SignalName);

  // The given widget, else the main window when MainWindow is set, else the active window.
  static QWidget* OwnerOrDefault(QWidget* Control, bool MainWindow);
  // The outermost window containing Control: parent windows are followed up to a window without one.
  static QWidget* TopForm(QWidget* Control);
  // The outermost enclosing window first, then the window itself.
  static void BringToFront(QWidget* Window);
  static void ShowOrRestore(QWidget* Window);
  // Activates the tab pages on the control's parent chain, then focuses it (if it can take focus).
  static void FocusControl(QWidget* Control);
  static void FocusAndSelectAll(QLineEdit* Edit);

  static void BindButton(QAbstractButton* Button, QAction* Action);
  static void SetHint(QObject* Object, const QString& Hint);
  static QString Hint(const QObject* Object);
  // The caption without accelerator marks, as toolbar buttons show it ("&&" stays one "&").
  static QString StripAccelerators(const QString& Text);
};

class TBusyCursor {
 public:
  TBusyCursor() { TUIWindowUtils::BeginBusy(); }
  ~TBusyCursor() { TUIWindowUtils::EndBusy(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

class TSignalSuspension {
 public:
  TSignalSuspension(QObject* Object, const char* SignalName) : FObject(Object), FName(SignalName) {
    TUIWindowUtils::SuspendEvent(FObject, FName);
  }
  ~TSignalSuspension() { TUIWindowUtils::ResumeEvent(FObject, FName); }
  TSignalSuspension(const TSignalSuspension&) = delete;
  TSignalSuspension& operator=(const TSignalSuspension&) = delete;

 private:
  QObject* FObject;
  const char* FName;
};

}  // namespace tessera
