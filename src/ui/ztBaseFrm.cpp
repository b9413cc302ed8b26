#include "ztBaseFrm.h"

#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>

#include "ztFormTranslator.h"
#include "ztModalFormMonitor.h"
#include "ztMultiLang.h"

namespace tessera {
namespace {

std::vector<TztBaseForm*>& Forms() {
  static std::vector<TztBaseForm*> List;
  return List;
}
QPointer<TztBaseForm>& MainFormRef() {
  static QPointer<TztBaseForm> Main;
  return Main;
}

}  // namespace

TztBaseForm::TztBaseForm(QWidget* Owner) : QDialog(Owner) {
  Forms().push_back(this);
  InstallQtTranslationSupport();
}

TztBaseForm::~TztBaseForm() {
  auto& List = Forms();
  List.erase(std::remove(List.begin(), List.end(), this), List.end());
}

int TztBaseForm::ShowModal() {
  TModalFormMonitor& Monitor = TModalFormMonitor::Instance();
  Monitor.PushModalForm(this);
  int Result = Rejected;
  try {
    Result = exec();
  } catch (...) {
    Monitor.PopModalForm(this);
    throw;
  }
  Monitor.PopModalForm(this);
  return Result;
}

QString TztBaseForm::FormClassName() const { return QtClassName(this); }

bool TztBaseForm::IsMainOrAppWindow() const { return IsAppWindow() || MainForm() == this; }

std::vector<TztBaseForm*> TztBaseForm::AllForms() { return Forms(); }

TztBaseForm* TztBaseForm::MainForm() { return MainFormRef().data(); }

void TztBaseForm::SetMainForm(TztBaseForm* Form) { MainFormRef() = Form; }

void TztBaseForm::TranslateForm() {
  TQtTranslatable Adapter(this);
  TztMultiLang::Instance().TranslateForm(Adapter, false);
}

bool TztBaseForm::event(QEvent* Event) {
  if (Event->type() == QEvent::WindowActivate) ActivationCheck();
  return QDialog::event(Event);
}

void TztBaseForm::ActivationCheck() {
  TModalFormMonitor& Monitor = TModalFormMonitor::Instance();
  if (!Monitor.ShouldBringModalForward(this, IsMainOrAppWindow())) return;
  // Deferred, so the bringing-forward runs after this activation has finished.
  QMetaObject::invokeMethod(
      this, [] { TModalFormMonitor::Instance().BringModalToFront(); }, Qt::QueuedConnection);
}

}  // namespace tessera
