#include "ztModalFormMonitor.h"

#include <QApplication>
#include <QEvent>

#include "ztUIUtils.h"
#include "ztUtils.h"

namespace tessera {

TModalFormMonitor& TModalFormMonitor::Instance() {
  // Owned by the application object when there is one, so it goes before QApplication does.
  static TModalFormMonitor* Monitor = nullptr;
  if (!Monitor) {
    Monitor = new TModalFormMonitor();
    if (qApp) {
      Monitor->setParent(qApp);
      QObject::connect(qApp, &QObject::destroyed, [] { Monitor = nullptr; });
    }
  }
  return *Monitor;
}

TModalFormMonitor::TModalFormMonitor() {
  OnBringToFront = [](QWidget* Window) { TUIWindowUtils::BringToFront(Window); };
  OnSetForeground = [](QWidget* Window) { Window->activateWindow(); };
  if (qApp) qApp->installEventFilter(this);
}

void TModalFormMonitor::PushModalForm(QWidget* Form) {
  FStack.emplace_back(Form);
  FStackSize = int(FStack.size());
}

void TModalFormMonitor::PopModalForm(QWidget* Form) {
  if (FStack.empty() || FStack.back().data() != Form)
    ztAssertFailed("ztApplicationEvents", "PopModalForm: the window is not on top of the modal stack");
  FStack.pop_back();
  FStackSize = int(FStack.size());
}

void TModalFormMonitor::SetDialog(QWidget* Dialog, QWidget* Owner) {
  FDialog = Dialog;
  FDialogOwner = Dialog ? Owner : nullptr;
  FHasDialog = Dialog != nullptr;
}

void TModalFormMonitor::SetMessageBoxOwner(QWidget* Owner) {
  FMessageBoxOwner = Owner;
  FHasMessageBox = Owner != nullptr;
}

QWidget* TModalFormMonitor::TopModalForm() const { return FStack.empty() ? nullptr : FStack.back().data(); }

bool TModalFormMonitor::IsModalOrOwner(const QWidget* Window) const {
  const QWidget* Modal = nullptr;
  if (FMessageBoxOwner)
    Modal = FMessageBoxOwner;
  else if (FDialog)
    Modal = FDialog;
  else
    Modal = TopModalForm();
  for (; Modal; Modal = Modal->parentWidget())
    if (Modal == Window) return true;
  return false;
}

bool TModalFormMonitor::ShouldBringModalForward(const QWidget* Window, bool IsMainOrAppWindow) const {
  if (FBusy || !IsMainOrAppWindow || !HasModal()) return false;
  return !IsModalOrOwner(Window);
}

void TModalFormMonitor::BringModalToFront() {
  if (FBusy) return;
  FBusy = true;
  struct TClear {
    bool& Flag;
    ~TClear() { Flag = false; }
  } Clear{FBusy};
  if (FMessageBoxOwner) {
    if (QWidget* Top = TUIWindowUtils::TopForm(FMessageBoxOwner)) OnBringToFront(Top);
    OnSetForeground(FMessageBoxOwner);
  } else if (FDialog) {
    if (QWidget* Top = TUIWindowUtils::TopForm(FDialogOwner)) OnBringToFront(Top);
    OnSetForeground(FDialog);
  } else if (HasModalForm()) {
    if (QWidget* Top = TopModalForm()) OnBringToFront(Top);
  }
}

bool TModalFormMonitor::eventFilter(QObject* Watched, QEvent* Event) {
  const QEvent::Type Type = Event->type();
  if (Type == QEvent::Show || Type == QEvent::Hide || Type == QEvent::Destroy) {
    if (Watched->isWidgetType()) {
      auto* Widget = static_cast<QWidget*>(Watched);
      const bool Modal = Type == QEvent::Show && Widget->isWindow() && Widget->windowModality() != Qt::NonModal;
      if (Modal)
        FShownModal.insert(Watched);
      else
        FShownModal.remove(Watched);
      UpdateCount();
    }
  }
  return QObject::eventFilter(Watched, Event);
}

void TModalFormMonitor::UpdateCount() { FModalCount = int(FShownModal.size()); }

}  // namespace tessera
