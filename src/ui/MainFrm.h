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
//  - the run window: the signal RunWindowRequested, connected where the program is assembled; while
//    nothing is connected to it, actFileStart stays disabled with a hint;
//  - the dialogs: the slots actFilePropertiesExecute, actToolsOptionsExecute, actHelpAboutExecute,
//    actProfileSettingsExecute and actHelpCheckForUpdatesExecute are where they open;
//  - the preview player: the section "Preview pane" in MainFrm.cpp (SetupPreview, StopPreview and the
//    preview actions); the pane's widgets exist and stay inert until then.
//
// The job list takes many rows at once (Shift, Ctrl, and Ctrl+A while the list has the focus): the
// profile box, Delete, Move Up/Down and the pop-up menu act on every selected row; Delete and Clear
// can be undone (actEditUndo, Ctrl+Z) until the next change of the list. Added files appear at once
// with "…" as their duration, which a pool of probe threads fills in. The list is saved to
// TAppInfo::GetQueueFile shortly after every change (and when the window closes) and restored at the
// next start.
//
// Threading: user-interface thread only.
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
class QSplitter;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tessera {

class TPreviewPane;
class TProbePool;
class TZtPanel;
class TztSeparator;
struct TMainActionStates;

class TMainForm : public TztBaseForm {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* Owner = nullptr);
  ~TMainForm() override;

  TProfileList& Profiles() { return *FProfiles; }
  TToBeConvertedFileList& Jobs() { return *FJobs; }
  // The profile shown in cbProfile (nullptr when none).
  TProfile* SelectedProfile() const;
  // The row that a one-row command acts on: the current row when it is selected, else the first
  // selected row; -1 when none is selected.
  int SelectedIndex() const;
  // Every selected row, ascending.
  std::vector<int> SelectedRows() const;
  void SelectRow(int Index);
  void SelectRows(const std::vector<int>& Rows);

  // Adds source files (files as given; folders: their media files, recursively, in name order) with
  // copies of the current profile, showing a busy cursor. Used by the open dialog, drops and the
  // command line.
  void AddFiles(const QStringList& Paths);
  // Files whose duration is still being read.
  size_t ProbesPending() const;
  // Files handed over by a later start of the program: added, and the window comes to the front.
  void FilesFromAnotherStart(const QStringList& Paths);
  // Writes the job list to the queue file now (it is otherwise written shortly after each change).
  void SaveQueue();
  bool CanUndo() const { return !FUndo.empty(); }
  // Refills the profile combo from the profile list (after profiles were saved, renamed or deleted),
  // keeping the shown profile when it still exists.
  void RefreshProfiles();
  void UpdateActions();
  // The preview pane's player and its handlers.
  TPreviewPane& Preview() { return *FPreview; }

 signals:
  // Start Convert: the run window is to run the job list (owned by this window) and return when
  // the run window closes. Connect it directly (the list is handed by reference).
  void RunWindowRequested(TToBeConvertedFileList& Jobs);

 public slots:
  void actFileAddExecute();
  void actFileStartExecute();
  void actFilePropertiesExecute();
  void actFileExitExecute();
  void actEditDeleteExecute();
  void actEditClearExecute();
  void actEditUndoExecute();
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
  void closeEvent(QCloseEvent* Event) override;
  // Start Convert follows whether a run window is connected.
  void connectNotify(const QMetaMethod& Signal) override;
  void disconnectNotify(const QMetaMethod& Signal) override;

 private:
  bool HasRunWindow() const;
  void BuildControls();
  QAction* MakeAction(const char* Name, const QString& Caption, void (TMainForm::*Slot)(), int Image = -1);
  void BuildMenus();
  QTreeWidgetItem* NewRow(TToBeConvertedFile& Job);
  void FillRow(QTreeWidgetItem* Row, const TToBeConvertedFile& Job);
  void MoveSelected(int Delta);
  void RemoveRows(const std::vector<int>& Rows);
  // Every row out of the view at once, and the given ones in: a change of thousands of rows made
  // row by row costs the view a pass over its rows and its selection for each.
  QList<QTreeWidgetItem*> TakeAllRows();
  void PutAllRows(const QList<QTreeWidgetItem*>& Rows, int Current);
  // The list changed: the undo is gone (unless Keep), the queue is written soon.
  void ListChanged(bool KeepUndo = false);
  void RestoreQueue();
  void StartProbe(const TToBeConvertedFile& Job);
  void ProbesArrived();
  void ShowProbeStatus();
  void RestoreWindowState();
  void SaveWindowState();
  void lvFilesSelectionChanged();
  void cbProfileChange(int Index);
  void ReshowConversionWindow();
  void ApplyPaletteColours();
  void SetupPreview();
  void StopPreview();

  std::unique_ptr<TProfileList> FProfiles;
  std::unique_ptr<TToBeConvertedFileList> FJobs;
  std::unique_ptr<TPreviewPane> FPreview;
  std::unique_ptr<TProbePool> FProbes;
  // Results handed over by the probe threads, applied on the window thread.
  struct TProbeResult {
    uint64_t Id;
    int64_t Duration;
    std::string Error;  // why the file could not be read, "" when it was
  };
  std::mutex FArrivedLock;
  std::vector<TProbeResult> FArrived;  // guarded by FArrivedLock
  // What Delete or Clear removed, with each job's old index (ascending).
  std::vector<TToBeConvertedFileList::TPlacedJob> FUndo;
  int FProbeCursor = 0;  // where the last probe result was found in the list
  QTimer* FQueueTimer = nullptr;
  bool FQueueDirty = false;
  bool FQueueUnreadable = false;  // the saved list could not be read: keep it aside at the next save
  QString FAddedMessage;  // the last add's status text, shown after the probe count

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
  QSplitter* splMain = nullptr;
  QToolButton* btnSelectOutputFolder = nullptr;
  QStatusBar* stbMain = nullptr;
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
  QAction *actEditUndo = nullptr, *actSelectOutputFolder = nullptr;
  QAction* actToolsOptions = nullptr;
  QAction *actHelpHelp = nullptr, *actHelpQuickStartGuide = nullptr, *actHelpCheckForUpdates = nullptr,
          *actHelpVisitProductHomePage = nullptr, *actHelpAbout = nullptr;
  QAction *actProfileSettings = nullptr, *actOpenOutputFolder = nullptr;
  QAction *actPreviewPlay = nullptr, *actPreviewPause = nullptr, *actPreviewResume = nullptr,
          *actPreviewStop = nullptr;
  QAction* actPreviewPlayPauseResume = nullptr;  // Ctrl+Space: what the toggle item offers
};

}  // namespace tessera
