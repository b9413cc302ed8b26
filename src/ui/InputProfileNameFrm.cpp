#include "InputProfileNameFrm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "DialogLayout.h"
#include "MOXRSStore.h"
#include "ProfileStore.h"
#include "ztMsgBoxUtils.h"
#include "ztUIUtils.h"

namespace tessera {

TInputProfileNameForm::TInputProfileNameForm(QWidget* Owner, const TProfileList& Profiles)
    : TztBaseForm(Owner), FProfiles(Profiles) {
  setWindowTitle("Profile Name");
  lblName = new QLabel("Name:", this);
  lblName->setObjectName("lblName");
  edtName = new QLineEdit(this);
  edtName->setObjectName("edtName");
  edtName->setFixedWidth(337);
  lblName->setBuddy(edtName);
  btnOk = new QPushButton("OK", this);
  btnOk->setObjectName("btnOk");
  btnOk->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  connect(btnOk, &QPushButton::clicked, this, &TInputProfileNameForm::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(btnOk);
  Buttons->addWidget(btnCancel);
  auto* Main = new QVBoxLayout(this);
  Main->setContentsMargins(20, 16, 20, 16);
  Main->addWidget(lblName);
  Main->addWidget(edtName);
  Main->addStretch();
  Main->addLayout(Buttons);
  TranslateForm();
  FixDialogSize(this, 377, 130);
}

void TInputProfileNameForm::btnOkClick() {
  const std::string Name = TProfileStore::TrimName(edtName->text().toStdString());
  switch (TProfileStore::CheckName(FProfiles, Name)) {
    case TProfileNameCheck::pncEmpty:
      TMsgBoxUtils::ShowMessage(TMOXRSStore::ProfileNameCannotBeEmpty(), this);
      TUIWindowUtils::FocusAndSelectAll(edtName);
      return;
    case TProfileNameCheck::pncExists:
      TMsgBoxUtils::ShowMessage(TMOXRSStore::ProfileAlreadyExists(), this);
      TUIWindowUtils::FocusAndSelectAll(edtName);
      return;
    case TProfileNameCheck::pncOk:
      break;
  }
  FName = Name;
  accept();
}

bool TInputProfileNameForm::Execute(const TProfileList& Profiles, const std::string& Caption,
                                    const std::string& InitialName, std::string& Name, QWidget* Owner) {
  TInputProfileNameForm Form(Owner, Profiles);
  Form.setWindowTitle(QStr(Caption));
  Form.edtName->setText(QStr(InitialName));
  Form.edtName->selectAll();
  if (Form.ShowModal() != QDialog::Accepted) return false;
  Name = Form.EnteredName();
  return true;
}

}  // namespace tessera
