#include "ztMsgBoxUtils.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include "ztBaseFrm.h"
#include "ztModalFormMonitor.h"
#include "ztUtils.h"

namespace tessera {
namespace {

TMsgBoxHandler& Handler() {
  static TMsgBoxHandler Current;
  return Current;
}

QWidget* ChooseOwner(QWidget* Owner, int Flags) {
  if (Flags & mbTaskModal) Owner = nullptr;
  if (!Owner) Owner = QApplication::activeWindow();
  if (!Owner) Owner = TztBaseForm::MainForm();
  if (!Owner && !(Flags & mbTaskModal)) {
    // Qt has no application window of its own: any top-level window of the program will do.
    for (QWidget* Window : QApplication::topLevelWidgets())
      if (Window->isVisible()) return Window;
  }
  return Owner;
}

bool Show(TMsgBoxRequest Request, int Flags) {
  Request.Caption = QApplication::applicationDisplayName();
  if (!Request.Owner && !(Flags & mbTaskModal) && !Handler())
    ztAssertFailed("ztUtils", "a message box needs a window to own it");
  TMessageBoxOwnerScope OwnerScope(Request.Owner ? Request.Owner : TztBaseForm::MainForm());
  if (Handler()) return Handler()(Request);

  QMessageBox Box(Request.Owner);
  Box.setWindowTitle(Request.Caption);
  Box.setText(Request.Text);
  if (Flags & mbTaskModal) Box.setWindowModality(Qt::ApplicationModal);
  if (Flags & mbTopMost) Box.setWindowFlag(Qt::WindowStaysOnTopHint);
  switch (Request.Kind) {
    case TMsgBoxKind::mbkInformation:
      Box.setIcon(QMessageBox::Information);
      Box.setStandardButtons(QMessageBox::Ok);
      break;
    case TMsgBoxKind::mbkError:
      Box.setIcon(QMessageBox::Critical);
      Box.setStandardButtons(QMessageBox::Ok);
      break;
    case TMsgBoxKind::mbkYesNo:
      Box.setIcon(QMessageBox::NoIcon);
      Box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      Box.setDefaultButton(Request.DefaultButton == 2 || Request.DefaultButton == 3 ? QMessageBox::No
                                                                                   : QMessageBox::Yes);
      break;
  }
  const int Answer = Box.exec();
  return Answer == QMessageBox::Yes || Answer == QMessageBox::Ok;
}

}  // namespace

void TMsgBoxUtils::ShowMessage(const std::string& Text, QWidget* Owner, int Flags) {
  Show({TMsgBoxKind::mbkInformation, {}, QString::fromStdString(Text), ChooseOwner(Owner, Flags), 1}, Flags);
}

bool TMsgBoxUtils::AskYesNo(const std::string& Text, int DefaultButton, int Flags, QWidget* Owner) {
  if (DefaultButton < 0 || DefaultButton > 3) ztAssertFailed("ztUtils", "AskYesNo: unknown default button");
  return Show({TMsgBoxKind::mbkYesNo, {}, QString::fromStdString(Text), ChooseOwner(Owner, Flags), DefaultButton},
              Flags);
}

void TMsgBoxUtils::ShowError(const std::string& Text, QWidget* Owner) {
  Show({TMsgBoxKind::mbkError, {}, QString::fromStdString(Text), ChooseOwner(Owner, 0), 1}, mbTaskModal);
}

TMsgBoxHandler TMsgBoxUtils::SetMsgBoxHandler(TMsgBoxHandler NewHandler) {
  TMsgBoxHandler Old = std::move(Handler());
  Handler() = std::move(NewHandler);
  return Old;
}

}  // namespace tessera
