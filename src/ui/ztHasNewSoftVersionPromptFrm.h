#pragma once
// THasNewSoftVersionPromptForm: the "New Version Available" window. It shows the newest version,
// its release date, the running version, the release notes and two links (the installation package
// and a page about the release). Not modal; its own task-bar button; at most one exists.
//
//   THasNewSoftVersionPromptForm::ShowPrompt(Info);   // create or bring forward, then show Info
//   CheckForUpdates(Address);                         // the manual check with its messages
//
// Links open in the system's browser only when clicked, and only http and https addresses are
// offered (others are shown as text, their link disabled).
//
// Threading: user-interface thread only.
#include <QPointer>

#include "ztAppWindowBaseFrm.h"
#include "ztCheckForSoftUpdates.h"
#include "ztMultiLang.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tessera {

class TztLinkLabel;

class THasNewSoftVersionPromptForm : public TztAppWindowBaseForm, public IztLanguageListener {
  Q_OBJECT

 public:
  explicit THasNewSoftVersionPromptForm(QWidget* Owner = nullptr);
  ~THasNewSoftVersionPromptForm() override;

  // Creates the window (owned by Owner, else the main window) or restores and brings forward the one
  // there is, and gives it Info.
  static THasNewSoftVersionPromptForm* ShowPrompt(const ILatestSoftVerInfo& Info, QWidget* Owner = nullptr);
  static THasNewSoftVersionPromptForm* Current();

  // Fills the window when Info differs from the one it shows.
  void SetInfo(const ILatestSoftVerInfo& Info);
  const ILatestSoftVerInfo& Info() const { return FInfo; }

  void LanguageChanged() override;

  QLabel* lblTitle = nullptr;
  QLabel* lblLatestVersionNoTitle = nullptr;
  QLabel* lblLatestVersionNo = nullptr;
  QLabel* lblReleaseDateTitle = nullptr;
  QLabel* lblReleaseDate = nullptr;
  QLabel* lblCurrentVersionNoTitle = nullptr;
  QLabel* lblCurrentVersionNo = nullptr;
  QLabel* lblReleaseNotesTitle = nullptr;
  QPlainTextEdit* mmReleaseNotes = nullptr;
  TztLinkLabel* lblDownloadSoft = nullptr;
  QLineEdit* edtDownloadSoftURL = nullptr;
  TztLinkLabel* lblBrowseNews = nullptr;
  QLineEdit* edtBrowseNewsURL = nullptr;
  QLabel* lblNotice = nullptr;
  QPushButton* btnClose = nullptr;

 private:
  void BuildControls();
  void SetFonts();
  void SetTexts();
  void Layout();
  void lblDownloadSoftClick();
  void lblBrowseNewsClick();

  ILatestSoftVerInfo FInfo;
  static QPointer<THasNewSoftVersionPromptForm> FCurrent;
};

// The manual check of "&Check for Updates": with the hourglass, the download and its checks; then
// the failure message, the "latest version" message, or the prompt.
void CheckForUpdates(const std::string& Address);
// The main window's command: brings an open prompt forward, else runs CheckForUpdates with the
// address of the link settings.
void CheckForUpdatesCommand();

}  // namespace tessera
