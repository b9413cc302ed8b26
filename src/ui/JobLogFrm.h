#pragma once
// TJobLogForm: a job's log (JobLog.h) as plain read-only text, with "Copy" (the whole text to the
// clipboard), "Open Folder" (the log folder in the file manager, asked off the window's thread, as
// the system may take seconds to answer; a refusal is shown with its reason) and "Close". Opened from the run window's rows; not modal, so the run goes on meanwhile; closing
// frees it. The text is read once when the window opens (the last 2 MB of a larger file).
//
// Threading: user-interface thread only.
#include <filesystem>
#include <string>
#include <thread>

#include "ztBaseFrm.h"

class QPlainTextEdit;
class QPushButton;

namespace tessera {

class TJobLogForm : public TztBaseForm {
  Q_OBJECT

 public:
  // A window on File, captioned with the job's Name ("" or a missing file shows why there is no text).
  TJobLogForm(const std::filesystem::path& File, const std::string& Name, QWidget* Owner);
  ~TJobLogForm() override;
  // Creates and shows one; it frees itself when closed.
  static TJobLogForm* ShowLog(const std::filesystem::path& File, const std::string& Name, QWidget* Owner);

  const std::filesystem::path& File() const { return FFile; }

  QPlainTextEdit* mmLog = nullptr;
  QPushButton* btnCopy = nullptr;
  QPushButton* btnOpenFolder = nullptr;
  QPushButton* btnClose = nullptr;

 private:
  void BuildControls();
  void btnCopyClick();
  void btnOpenFolderClick();
  void FolderOpened(const std::string& Folder, const std::string& Error);

  std::filesystem::path FFile;
  std::thread FOpening;
};

}  // namespace tessera
