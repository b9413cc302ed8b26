#pragma once
// TMainForm: the program's main window. Left: the job list (lvFiles), the profile combo (cbProfile)
// with btnSettings, the output folder (edtOutput) with btnOpen. Right of the separator `sep`: the
// preview pane (pnlPreview, tbPreviewProgress, lblPreviewPosition, tbPreview with
// itmPreviewPlayPauseResume, actPreviewStop and cbMute) and the two link labels.
//
// The window owns the profile list and the job list. Commands are QActions named after the actions
// (actFileAdd, ...); find them with findChild<QAction*>("actFileAdd").
//
// Hooks for the windows built elsewhere:
//  - the run window: SetRunWindowLauncher; until one is set, actFileStart stays disabled with a hint;
//  - the dialogs: the slots actFilePropertiesExecute, actToolsOptionsExecute, actHelpAboutExecute,
//    actProfileSettingsExecute and actHelpCheckForUpdatesExecute are where they open;
//  - the preview player: the section "Preview pane" in MainFrm.cpp (SetupPreview, StopPreview and the
//    preview actions); the pane's widgets exist and stay inert until then.
//
// Threading: user-interface thread only.
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "Profile.h"
#include "ToBeConvertedFile.h"
#include "ztBaseFrm.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tessera {

class TPreviewPane;
class TZtPanel;
class TztSeparator;
struct TMainActionStates;

class TMainForm : public TztBaseForm {
  Q_OBJECT

 public:
  // Opens the run window for the job list, owned by the main window.
  using TRunWindowLauncher = std::function<void(TMainForm& Main, TToBeConvertedFileList& Jobs)>;
  static void SetRunWindowLauncher(TRunWindowLauncher Launcher);

  explicit TMainForm(QWidget* Owner = nullptr);
  ~TMainForm() override;

  TProfileList& Profiles() { return *FProfiles; }
  TToBeConvertedFileList& Jobs() { return *FJobs; }
  // The profile shown in cbProfile (nullptr when none).
  TProfile* SelectedProfile() const;
  int SelectedIndex() const;
  void SelectRow(int Index);

  // Adds source files (files as given; folders: their media files, recursively, in name order) with
  // copies of the current profile, showing a busy cursor. Used by the open dialog, drops and the
  // command line.
  void AddFiles(const QStringList& Paths);
  // Refills the profile combo from the profile list (after profiles were saved, renamed or deleted),
  // keeping the shown profile when it still exists.
  void RefreshProfiles();
  void UpdateActions();
  // The preview pane's player and its handlers.
  TPreviewPane& Preview() { return *FPreview; }

 public slots:
  void actFileAddExecute();
  void actFileStartExecute();
  void actFilePropertiesExecute();
  void actFileExitExecute();
  void actEditDeleteExecute();
  void actEditClearExecute();
  void actEditMoveUpExecute();
  void actEditMoveDownExecute();
  void actToolsOptionsExecute();
  void actHelpHelpExecute();
  void actHelpQuickStartGuideExecute();
  void actHelpCheckForUpdatesExecute();
  void actHelpVisitProductHomePageExecute();
  void actHelpAboutExecute();
  void actProfileSettingsExecute();
  void actOpenOutputFolderExecute();
  void edtOutputButtonClick();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void moveEvent(QMoveEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  void BuildControls();
  QAction* MakeAction(const char* Name, const QString& Caption, void (TMainForm::*Slot)(), int Image = -1);
  void BuildMenus();
  void AddJob(const std::string& FileName, const TProfile& Profile);
  void FillRow(QTreeWidgetItem* Row, const TToBeConvertedFile& Job);
  void MoveSelected(int Delta);
  void lvFilesSelectionChanged();
  void cbProfileChange(int Index);
  void ReshowConversionWindow();
  void ApplyPaletteColours();
  void SetupPreview();
  void StopPreview();

  std::unique_ptr<TProfileList> FProfiles;
  std::unique_ptr<TToBeConvertedFileList> FJobs;
  std::unique_ptr<TPreviewPane> FPreview;

 public:
  // The controls, named as their object names.
  QTreeWidget* lvFiles = nullptr;
  QComboBox* cbProfile = nullptr;
  QLabel* lblProfile = nullptr;
  QPushButton* btnSettings = nullptr;
  QLabel* lblOutput = nullptr;
  QLineEdit* edtOutput = nullptr;
  QPushButton* btnOpen = nullptr;
  TztSeparator* sep = nullptr;
  TZtPanel* pnlPreview = nullptr;
  QSlider* tbPreviewProgress = nullptr;
  QLabel* lblPreviewPosition = nullptr;
  QToolBar* tbPreview = nullptr;
  QToolButton* itmPreviewPlayPauseResume = nullptr;
  QCheckBox* cbMute = nullptr;
  QLabel* lblQuickStartGuide = nullptr;
  QLabel* lblVisitProductHomePage = nullptr;
  QToolBar* tbToolbar = nullptr;
  QMenu* pmFiles = nullptr;

  QAction *actFileAdd = nullptr, *actFileStart = nullptr, *actFileProperties = nullptr, *actFileExit = nullptr;
  QAction *actEditDelete = nullptr, *actEditClear = nullptr, *actEditMoveUp = nullptr, *actEditMoveDown = nullptr;
  QAction* actToolsOptions = nullptr;
  QAction *actHelpHelp = nullptr, *actHelpQuickStartGuide = nullptr, *actHelpCheckForUpdates = nullptr,
          *actHelpVisitProductHomePage = nullptr, *actHelpAbout = nullptr;
  QAction *actProfileSettings = nullptr, *actOpenOutputFolder = nullptr;
  QAction *actPreviewPlay = nullptr, *actPreviewPause = nullptr, *actPreviewResume = nullptr,
          *actPreviewStop = nullptr;
  QAction* actPreviewPlayPauseResume = nullptr;  // Ctrl+Space: what the toggle item offers
};

}  // namespace tessera
