#pragma once
// TModalFormMonitor: knows which modal thing is open (base windows shown with ShowModal, common
// dialogs, message boxes and the folder chooser) and brings it back to the front when the user
// activates the main window or a window with its own task-bar button while it is open.
//
// Who reports what:
//  - TztBaseForm::ShowModal pushes and pops its window (PushModalForm / PopModalForm);
//  - TztOpenDialog sets itself as the current dialog while shown (SetDialog);
//  - TMsgBoxUtils and SelectFolder record the owner window while their box is up
//    (SetMessageBoxOwner); use TMessageBoxOwnerScope for your own boxes.
//  - Every modal window the application shows (any QWidget with a window modality) is counted by an
//    application event filter (HasModalForm).
//
// Threading: user-interface thread, except HasModalForm, HasDialog and HasMessageBox, which the news
// worker may read at any time (a stale answer only delays it).
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <atomic>
#include <functional>
#include <vector>

namespace tessera {

class TModalFormMonitor : public QObject {
  Q_OBJECT

 public:
  static TModalFormMonitor& Instance();

  void PushModalForm(QWidget* Form);
  // The popped window must be the one on top: anything else raises EztAssertionFailed.
  void PopModalForm(QWidget* Form);
  // Dialog: the dialog's window; Owner: the component that owns it (its outermost window comes
  // forward). nullptr clears.
  void SetDialog(QWidget* Dialog, QWidget* Owner = nullptr);
  QWidget* Dialog() const { return FDialog.data(); }
  void SetMessageBoxOwner(QWidget* Owner);
  QWidget* MessageBoxOwner() const { return FMessageBoxOwner.data(); }

  // A window shown modally, or a ShowModal running.
  bool HasModalForm() const { return FModalCount.load() > 0 || FStackSize.load() > 0; }
  bool HasDialog() const { return FHasDialog.load(); }
  bool HasMessageBox() const { return FHasMessageBox.load(); }
  bool HasModal() const { return HasModalForm() || HasDialog() || HasMessageBox(); }
  int ModalCount() const { return FModalCount.load(); }
  QWidget* TopModalForm() const;

  // Window is the modal thing's window or one of its parents/owners. The modal thing is the message
  // box owner, else the current dialog, else the top of the modal stack (false when empty).
  bool IsModalOrOwner(const QWidget* Window) const;
  // The activation check of a base window being activated: true when the modal thing should be
  // brought forward (after the activation has finished).
  bool ShouldBringModalForward(const QWidget* Window, bool IsMainOrAppWindow) const;
  void BringModalToFront();
  bool IsBusy() const { return FBusy; }

  // How windows come to the front and become the foreground window; tests replace them to record.
  std::function<void(QWidget*)> OnBringToFront;
  std::function<void(QWidget*)> OnSetForeground;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  TModalFormMonitor();
  void UpdateCount();

  std::vector<QPointer<QWidget>> FStack;
  QPointer<QWidget> FDialog, FDialogOwner, FMessageBoxOwner;
  QSet<QObject*> FShownModal;
  std::atomic<int> FModalCount{0};
  std::atomic<int> FStackSize{0};
  std::atomic<bool> FHasDialog{false}, FHasMessageBox{false};
  bool FBusy = false;
};

// Records Owner as the message box owner for its lifetime (also when the code in between throws).
class TMessageBoxOwnerScope {
 public:
  explicit TMessageBoxOwnerScope(QWidget* Owner) { TModalFormMonitor::Instance().SetMessageBoxOwner(Owner); }
  ~TMessageBoxOwnerScope() { TModalFormMonitor::Instance().SetMessageBoxOwner(nullptr); }
  TMessageBoxOwnerScope(const TMessageBoxOwnerScope&) = delete;
  TMessageBoxOwnerScope& operator=(const TMessageBoxOwnerScope&) = delete;
};

}  // namespace tessera
