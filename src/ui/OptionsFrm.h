#pragma once
// TOptionsForm: the general settings. "Check for updates at startup", what to do when an output file
// exists (Rename/Overwrite), and how a conversion run uses the machine: simultaneous conversions and
// codec threads per conversion, each "Automatic" (0) or a number.
//
// The controls are set from TOptions when the window is created; OK writes every setting and
// closes, Cancel closes without writing anything.
//
//   if (TOptionsForm::Execute(Owner)) ...   // true when OK was pressed
//
// Threading: user-interface thread only.
#include "ztBaseFrm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace tessera {

class TOptionsForm : public TztBaseForm {
  Q_OBJECT

 public:
  explicit TOptionsForm(QWidget* Owner);
  static bool Execute(QWidget* Owner);

  // The largest number the two run settings offer.
  static constexpr int MaxParallel = 64;

  QCheckBox* cbCheckForUpdatesAtStartup = nullptr;
  QCheckBox* cbKeepIncompleteFiles = nullptr;
  QCheckBox* cbSkipExistingOutputs = nullptr;
  QLabel* lblDestFileExistAction = nullptr;
  QComboBox* cbDestFileExistAction = nullptr;
  QLabel* lblSimultaneousConversions = nullptr;
  QSpinBox* edtSimultaneousConversions = nullptr;
  QLabel* lblCodecThreadsPerConversion = nullptr;
  QSpinBox* edtCodecThreadsPerConversion = nullptr;
  QPushButton *btnOK = nullptr, *btnCancel = nullptr;

 private:
  void BuildControls();
  void btnOKClick();
};

}  // namespace tessera
