#include "OptionsFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "AppInfo.h"
#include "DialogLayout.h"
#include "MOXRSStore.h"
#include "Options.h"
#include "ztMsgBoxUtils.h"

namespace tessera {

TOptionsForm::TOptionsForm(QWidget* Owner) : TztBaseForm(Owner) {
  BuildControls();
  TranslateForm();

  const TOptions& Options = TOptions::Instance();
  cbCheckForUpdatesAtStartup->setChecked(Options.CheckForUpdatesAtStartup());
  cbKeepIncompleteFiles->setChecked(Options.KeepIncompleteFiles());
  cbSkipExistingOutputs->setChecked(Options.SkipExistingOutputs());
  cbDestFileExistAction->setCurrentIndex(TOptions::DestFileExistActionIndex(Options.DestFileExistAction()));
  const QString Automatic = QStr(TMOXRSStore::AutomaticValue());
  for (QSpinBox* Box : {edtSimultaneousConversions, edtCodecThreadsPerConversion}) Box->setSpecialValueText(Automatic);
  edtSimultaneousConversions->setValue(qMin(Options.SimultaneousConversions(), MaxParallel));
  edtCodecThreadsPerConversion->setValue(qMin(Options.CodecThreadsPerConversion(), MaxParallel));
  // The designed size is the least it takes; it grows with longer translations and the user.
  layout()->activate();
  setMinimumSize(qMax(380, sizeHint().width()), qMax(264, sizeHint().height()));
  resize(minimumSize());
}

void TOptionsForm::BuildControls() {
  setWindowTitle("Options");
  cbCheckForUpdatesAtStartup = new QCheckBox("Check for updates at startup", this);
  cbCheckForUpdatesAtStartup->setObjectName("cbCheckForUpdatesAtStartup");

  cbKeepIncompleteFiles = new QCheckBox("Keep incomplete files of stopped conversions (marked .incomplete)", this);
  cbKeepIncompleteFiles->setObjectName("cbKeepIncompleteFiles");
  cbSkipExistingOutputs = new QCheckBox("Skip files already converted", this);
  cbSkipExistingOutputs->setObjectName("cbSkipExistingOutputs");

  cbDestFileExistAction = new QComboBox(this);  // a drop-down list: no typing
  cbDestFileExistAction->setObjectName("cbDestFileExistAction");
  cbDestFileExistAction->addItems({"Rename", "Overwrite"});

  auto MakeCount = [this](const char* Name) {
    auto* Box = new QSpinBox(this);
    Box->setObjectName(Name);
    Box->setRange(0, MaxParallel);  // 0 shows as "Automatic"
    return Box;
  };
  edtSimultaneousConversions = MakeCount("edtSimultaneousConversions");
  edtCodecThreadsPerConversion = MakeCount("edtCodecThreadsPerConversion");

  auto* Grid = new QGridLayout;
  Grid->setColumnStretch(1, 1);
  lblDestFileExistAction = AddLabeledRow(Grid, 0, "lblDestFileExistAction", "When the output file exists:",
                                         cbDestFileExistAction);
  lblSimultaneousConversions =
      AddLabeledRow(Grid, 1, "lblSimultaneousConversions", "Simultaneous conversions:", edtSimultaneousConversions);
  lblCodecThreadsPerConversion = AddLabeledRow(Grid, 2, "lblCodecThreadsPerConversion",
                                               "Codec threads per conversion:", edtCodecThreadsPerConversion);

  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  connect(btnOK, &QPushButton::clicked, this, &TOptionsForm::btnOKClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(btnOK);
  Buttons->addWidget(btnCancel);
  auto* Main = new QVBoxLayout(this);
  Main->setContentsMargins(12, 12, 12, 12);
  Main->addWidget(cbCheckForUpdatesAtStartup);
  Main->addSpacing(8);
  Main->addLayout(Grid);
  Main->addSpacing(8);
  Main->addWidget(cbSkipExistingOutputs);
  Main->addWidget(cbKeepIncompleteFiles);
  Main->addStretch();
  Main->addLayout(Buttons);
}

void TOptionsForm::btnOKClick() {
  TOptions& Options = TOptions::Instance();
  // Every setting is written even when one fails, and the reason is shown; the dialog stays open then.
  bool Ok = Options.SetCheckForUpdatesAtStartup(cbCheckForUpdatesAtStartup->isChecked());
  Ok = Options.SetDestFileExistAction(cbDestFileExistAction->currentIndex()) && Ok;
  Ok = Options.SetSimultaneousConversions(edtSimultaneousConversions->value()) && Ok;
  Ok = Options.SetCodecThreadsPerConversion(edtCodecThreadsPerConversion->value()) && Ok;
  Ok = Options.SetKeepIncompleteFiles(cbKeepIncompleteFiles->isChecked()) && Ok;
  Ok = Options.SetSkipExistingOutputs(cbSkipExistingOutputs->isChecked()) && Ok;
  if (!Ok) {
    TMsgBoxUtils::ShowError(FormatMessage(TMOXRSStore::CannotSaveSettingsFmt(), {TAppInfo::GetOptionsFile().string()}), this);
    return;
  }
  accept();
}

bool TOptionsForm::Execute(QWidget* Owner) {
  TOptionsForm Form(Owner);
  return Form.ShowModal() == QDialog::Accepted;
}

}  // namespace tessera
