#include "ztUIUtils.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPointer>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>
#include <cstring>
#include <vector>

#include "ztBaseFrm.h"
#include "ztUtils.h"

namespace tessera {
namespace {

struct TBusyEntry {
  QPointer<QWidget> Main;
  bool HadCursor = false;
  QCursor Cursor;
};
std::vector<TBusyEntry>& BusyStack() {
  static std::vector<TBusyEntry> Stack;
  return Stack;
}

struct TSuspended {
  QPointer<QObject> Object;
  QByteArray Name;
  bool WasBlocked = false;
};
std::vector<TSuspended>& SuspendedStack() {
  static std::vector<TSuspended> Stack;
  return Stack;
}

bool HasSignal(const QObject* Object, const char* Name) {
  const QMetaObject* Meta = Object->metaObject();
  for (int I = 0; I < Meta->methodCount(); ++I) {
    const QMetaMethod Method = Meta->method(I);
    if (Method.methodType() == QMetaMethod::Signal && Method.name() == Name) return true;
  }
  return false;
}

const char* kHintProperty = "ztHint";
const char* kActionProperty = "ztAction";

}  // namespace

void TUIWindowUtils::BeginBusy() {
  TBusyEntry Entry;
  Entry.Main = TztBaseForm::MainForm();
  if (Entry.Main) {
    Entry.HadCursor = Entry.Main->testAttribute(Qt::WA_SetCursor);
    Entry.Cursor = Entry.Main->cursor();
    Entry.Main->setCursor(Qt::WaitCursor);
  }
  BusyStack().push_back(Entry);
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TUIWindowUtils::EndBusy() {
  auto& Stack = BusyStack();
  if (Stack.empty()) return;
  TBusyEntry Entry = Stack.back();
  Stack.pop_back();
  QApplication::restoreOverrideCursor();
  if (Entry.Main) {
    if (Entry.HadCursor)
      Entry.Main->setCursor(Entry.Cursor);
    else
      Entry.Main->unsetCursor();
  }
}

int TUIWindowUtils::BusyDepth() { return int(BusyStack().size()); }

void TUIWindowUtils::SuspendEvent(QObject* Object, const char* SignalName) {
  if (!Object || !HasSignal(Object, SignalName))
    ztAssertFailed("ztUtils", std::string("SuspendEvent: no event named ") + SignalName);
  SuspendedStack().push_back({Object, SignalName, Object->signalsBlocked()});
  Object->blockSignals(true);
}

void TUIWindowUtils::ResumeEvent(QObject* Object, const char* SignalName) {
  auto& Stack = SuspendedStack();
  if (Stack.empty() || Stack.back().Object.data() != Object || Stack.back().Name != SignalName)
    ztAssertFailed("ztUtils", std::string("ResumeEvent: ") + SignalName + " is not the last suspended event");
  const bool WasBlocked = Stack.back().WasBlocked;
  Stack.pop_back();
  if (Object) Object->blockSignals(WasBlocked);
}

QWidget* TUIWindowUtils::OwnerOrDefault(QWidget* Control, bool MainWindow) {
  if (Control) return Control;
  if (MainWindow) return TztBaseForm::MainForm();
  return QApplication::activeWindow();
}

QWidget* TUIWindowUtils::TopForm(QWidget* Control) {
  if (!Control) return nullptr;
  QWidget* Window = Control->window();
  while (Window->parentWidget()) Window = Window->parentWidget()->window();
  return Window;
}

void TUIWindowUtils::BringToFront(QWidget* Window) {
  if (!Window) return;
  QWidget* Own = Window->window();
  if (Own->parentWidget()) BringToFront(Own->parentWidget()->window());
  Own->raise();
}

void TUIWindowUtils::ShowOrRestore(QWidget* Window) {
  if (!Window) return;
  if (Window->isMinimized())
    Window->showNormal();
  else
    Window->show();
}

void TUIWindowUtils::FocusControl(QWidget* Control) {
  if (!Control) return;
  // Make every page on the way the current one, outermost first. A tab widget's pages sit in its
  // own stacked widget: switch the tab widget, so its tab bar follows.
  std::vector<std::pair<QStackedWidget*, QWidget*>> Pages;
  for (QWidget* Child = Control; Child && Child->parentWidget(); Child = Child->parentWidget())
    if (auto* Stack = qobject_cast<QStackedWidget*>(Child->parentWidget())) Pages.emplace_back(Stack, Child);
  for (auto It = Pages.rbegin(); It != Pages.rend(); ++It) {
    if (It->first->currentWidget() == It->second) continue;
    if (auto* Tabs = qobject_cast<QTabWidget*>(It->first->parentWidget()))
      Tabs->setCurrentWidget(It->second);
    else
      It->first->setCurrentWidget(It->second);
  }
  if (Control->isEnabled() && Control->focusPolicy() != Qt::NoFocus) Control->setFocus(Qt::OtherFocusReason);
}

void TUIWindowUtils::FocusAndSelectAll(QLineEdit* Edit) {
  FocusControl(Edit);
  if (Edit) Edit->selectAll();
}

void TUIWindowUtils::BindButton(QAbstractButton* Button, QAction* Action) {
  Button->setProperty(kActionProperty, QVariant::fromValue<QObject*>(Action));
  auto Sync = [Button, Action] {
    Button->setText(Action->text());
    Button->setEnabled(Action->isEnabled());
    Button->setToolTip(Hint(Action));
  };
  Sync();
  QObject::connect(Action, &QAction::changed, Button, Sync);
  QObject::connect(Button, &QAbstractButton::clicked, Action, [Action] { Action->trigger(); });
}

void TUIWindowUtils::SetHint(QObject* Object, const QString& Hint) {
  Object->setProperty(kHintProperty, Hint);
  if (auto* Action = qobject_cast<QAction*>(Object))
    Action->setToolTip(Hint);
  else if (Object->isWidgetType())
    static_cast<QWidget*>(Object)->setToolTip(Hint);
}

QString TUIWindowUtils::Hint(const QObject* Object) {
  if (qobject_cast<const QAction*>(Object)) return Object->property(kHintProperty).toString();
  if (Object->isWidgetType()) return static_cast<const QWidget*>(Object)->toolTip();
  return {};
}

QString TUIWindowUtils::StripAccelerators(const QString& Text) {
  QString Result;
  for (int I = 0; I < Text.size(); ++I) {
    if (Text[I] == '&' && I + 1 < Text.size()) ++I;
    Result += Text[I];
  }
  return Result;
}

}  // namespace tessera
