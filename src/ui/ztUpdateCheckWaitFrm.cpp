#include "ztUpdateCheckWaitFrm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "ztUIUtils.h"

namespace tessera {

namespace {
QPointer<TztUpdateCheckWaitForm> CurrentForm;
}

TztUpdateCheckWaitForm::TztUpdateCheckWaitForm(std::string Address, QWidget* Owner)
    : TztBaseForm(Owner), FAddress(std::move(Address)) {
  BuildControls();
  TranslateForm();
}

TztUpdateCheckWaitForm::~TztUpdateCheckWaitForm() {
  FCheck.reset();  // cancels the download and waits for its thread
}

void TztUpdateCheckWaitForm::BuildControls() {
  setObjectName("ztUpdateCheckWaitForm");
  setWindowTitle("Check for Updates");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::CustomizeWindowHint);
  lblChecking = new QLabel("Checking for a newer version...", this);
  lblChecking->setObjectName("lblChecking");
  pbBusy = new QProgressBar(this);
  pbBusy->setRange(0, 0);  // busy: no known end
  pbBusy->setTextVisible(false);
  pbBusy->setFixedHeight(14);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setMinimumSize(88, 27);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  Buttons->addWidget(btnCancel);
  auto* Main = new QVBoxLayout(this);
  Main->setContentsMargins(12, 12, 12, 12);
  Main->setSpacing(8);
  Main->addWidget(lblChecking);
  Main->addWidget(pbBusy);
  Main->addLayout(Buttons);
  setMinimumWidth(320);
}

void TztUpdateCheckWaitForm::showEvent(QShowEvent* Event) {
  TztBaseForm::showEvent(Event);
  if (FCheck) return;
  QPointer<TztUpdateCheckWaitForm> Guard(this);
  FCheck = std::make_unique<TManualUpdateCheck>(FAddress, [Guard] {
    QMetaObject::invokeMethod(qApp, [Guard] { if (Guard) Guard->accept(); }, Qt::QueuedConnection);
  });
}

bool TztUpdateCheckWaitForm::Check(const std::string& Address, ILatestSoftVerInfo& Info, QWidget* Owner) {
  TztUpdateCheckWaitForm Form(Address, TUIWindowUtils::OwnerOrDefault(Owner, true));
  CurrentForm = &Form;
  const int Result = Form.ShowModal();
  CurrentForm = nullptr;
  if (Result != QDialog::Accepted || !Form.FCheck || !Form.FCheck->Done()) return false;
  Info = Form.FCheck->Info();
  return true;
}

TztUpdateCheckWaitForm* TztUpdateCheckWaitForm::Current() { return CurrentForm.data(); }

}  // namespace tessera
