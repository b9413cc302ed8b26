#pragma once
// TztUpdateCheckWaitForm: the small modal window of a manual update check. It runs the download on
// a thread of its own (TManualUpdateCheck), so the program keeps painting and serving meanwhile,
// shows "Checking for a newer version..." with a busy bar, and closes by itself when the download has
// ended. Cancel, Esc or the close button end the download within about 50 ms; so does the end of the
// program (the modal loop ends, the window is destroyed and waits for its thread).
//
//   ILatestSoftVerInfo Info;
//   if (TztUpdateCheckWaitForm::Check(Address, Info, Owner)) ... // false: cancelled
//
// Threading: user-interface thread only.
#include <QPointer>
#include <memory>
#include <string>

#include "ztBaseFrm.h"
#include "ztCheckForSoftUpdates.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tessera {

class TztUpdateCheckWaitForm : public TztBaseForm {
  Q_OBJECT

 public:
  TztUpdateCheckWaitForm(std::string Address, QWidget* Owner);
  ~TztUpdateCheckWaitForm() override;

  // Shows the window modally until the download has ended (true, Info set; none when it failed)
  // or the user cancelled it (false).
  static bool Check(const std::string& Address, ILatestSoftVerInfo& Info, QWidget* Owner = nullptr);
  // The window of the check running now, or nullptr.
  static TztUpdateCheckWaitForm* Current();

  QLabel* lblChecking = nullptr;
  QProgressBar* pbBusy = nullptr;
  QPushButton* btnCancel = nullptr;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void BuildControls();

  std::string FAddress;
  std::unique_ptr<TManualUpdateCheck> FCheck;
};

}  // namespace tessera
