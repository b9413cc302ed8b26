#pragma once
// TInputProfileNameForm: asks for a profile name (Save As, Rename). OK accepts only a name that is
// not empty after trimming and that no profile of the list carries (without regard to case, the
// profile being renamed included); otherwise it says why and keeps the prompt open with the text
// selected.
//
//   std::string Name;
//   if (TInputProfileNameForm::Execute(Profiles, Caption, Initial, Name, Owner)) ...  // Name trimmed
//
// Threading: user-interface thread only.
#include <string>

#include "ztBaseFrm.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tessera {

class TProfileList;

class TInputProfileNameForm : public TztBaseForm {
  Q_OBJECT

 public:
  TInputProfileNameForm(QWidget* Owner, const TProfileList& Profiles);
  static bool Execute(const TProfileList& Profiles, const std::string& Caption, const std::string& InitialName,
                      std::string& Name, QWidget* Owner);

  // The trimmed name after OK.
  const std::string& EnteredName() const { return FName; }

  QLabel* lblName = nullptr;
  QLineEdit* edtName = nullptr;
  QPushButton *btnOk = nullptr, *btnCancel = nullptr;

 private:
  void btnOkClick();

  const TProfileList& FProfiles;
  std::string FName;
};

}  // namespace tessera
