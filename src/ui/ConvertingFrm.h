#pragma once
// TConvertingForm: the modal window in which a batch runs. It turns every job of the job list into
// a task (TConversionRun does the bookkeeping: output names, skipped jobs, per-file states, the
// overall position), starts the run when first shown and shows one row per job of the list, in list
// order (Name, Duration, Target, State with the speed while it runs; a job the run refused shows
// "Skipped" with its reason as the tooltip), the overall bar (one unit per pixel of its designed
// width), the time converted and an estimate of the rest, Pause/Resume, Cancel (later Exit) and the
// two check boxes "Open the output folder after conversion" and "Shut down computer after
// conversion", each click of which is stored at once. Laid out by Qt layouts: the designed size
// (591 by 323) is the minimum, the window grows with longer translations and may be enlarged.
//
// - Every converter event is applied on the window's thread (queued calls).
// - Cancel, the close button, Esc and the end of the desktop session ask QueryCancelConvert first
//   while the run is active; the run is paused while the question is up and resumed on No.
// - Minimising minimises the main window too and hides this one; the main window shows it again
//   when it is restored or moved.
// - At the end (also at once when every job was refused): Pause/Resume hidden, Cancel becomes Exit,
//   the bar full, the time line without an estimate, the summary line (RunOutcome.h) shown, failed
//   rows marked with an error icon and a tint that follows the palette, a failed row's tooltip tells
//   why; the output folder opens and the computer shuts down if asked (off the window's thread; a
//   refusal is shown with its reason), and a desktop notification carries the summary when the
//   window is not active. While the run is active the computer is kept from sleeping
//   (DesktopSession.h).
// - Every job has a log (JobLog.h, in TAppInfo::GetJobLogFolder): "Show Log" in a row's pop-up menu
//   and a double click on a failed or skipped row open it in a TJobLogForm.
// - "Preview" in a row's pop-up menu opens a TPreviewer beside the window on that task's encoded
//   pictures; it closes when the task ends. Nothing is previewed while no previewer is open.
// - The window's questions and messages are owned by it and kept above every window of the program.
// - Destruction: the previewer closes, the run detaches the events, stops and waits, settles and
//   clears the tasks; output files written so far stay.
//
// The converter: worker processes or the converter component in this process, as the setting
// RunInSeparateProcess says; conversions at once and codec threads as the settings say.
//
// Threading: user-interface thread only.
#include <QPointer>
#include <memory>
#include <utility>
#include <vector>
#include <thread>

#include "ConversionRun.h"
#include "Previewer.h"
#include "ztBaseFrm.h"

class QAction;
class QBrush;
class QIcon;
class QCheckBox;
class QLabel;
class QMenu;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace tessera {

class RIRovevIRE;
class TAVProbe;
class TWorkerRunConverter;

struct TConvertingFormSetup {
  // A converter to use instead of the one the settings choose (tests).
  std::unique_ptr<IRunConverter> Converter;
  // Worker processes: the program that runs them (tessera-cli beside the executable when empty).
  std::string WorkerProgram;
  int StopSettleMs = 1000;  // after stopping, before the tasks are cleared
  int Cores = 0;            // 0: the machine's
  // Per-job logs: TAppInfo::GetJobLogFolder() when empty.
  std::string LogFolder;
  int SetUpProgressEveryMs = 1000;  // a long list shows "Preparing: N of M files" this often
};

class TConvertingForm : public TztBaseForm {
  Q_OBJECT

 public:
  // Creates the window owned by Owner, shows it modally until it closes, frees it. A media library
  // that cannot be loaded raises the probe's error before anything is shown.
  static void Execute(TToBeConvertedFileList& Jobs, QWidget* Owner);

  TConvertingForm(TToBeConvertedFileList& Jobs, QWidget* Owner, TConvertingFormSetup Setup = {});
  ~TConvertingForm() override;

  // Shows the window modally and returns when it has closed (the window may hide meanwhile).
  int ShowRunModal();

  // The close question; true lets the window close.
  bool CloseQuery();
  bool QueryEndSession() override;

  TConversionRun& Run() { return *FRun; }
  bool Started() const { return FStarted; }
  // Opens the previewer on a row's task (the row pop-up menu's Preview); the open one, or nullptr.
  void OpenPreview(int Row);
  TPreviewer* Previewer() const { return FPreviewer; }
  int PreviewRow() const { return FPreviewRow; }
  // Waits for the end-of-run actions (open folder, shutdown) that run off the window's thread.
  void WaitEndActions();
  bool Ended() const { return FEnded; }
  // The list's rows: the run's row Index, or its refused job Index.
  QTreeWidgetItem* RowItem(int Index) const;
  QTreeWidgetItem* SkippedItem(int Index) const;
  // Opens the log of the job shown in an item of lvFiles (the pop-up menu's Show Log).
  void ShowLog(QTreeWidgetItem* Item);
  // The last "Preparing: N of M files" shown while a long list was set up ("" when set-up was quick).
  const QString& SetUpCaption() const { return FSetUpCaption; }

  enum TColumn { colName, colDuration, colTarget, colState, colCount };

  QTreeWidget* lvFiles = nullptr;
  QProgressBar* pbOverall = nullptr;
  QLabel* lblTime = nullptr;
  QLabel* lblSummary = nullptr;
  QPushButton* btnPauseResume = nullptr;
  QPushButton* btnCancel = nullptr;
  QCheckBox* cbOpenOutput = nullptr;
  QCheckBox* cbShutDown = nullptr;
  QMenu* pmFiles = nullptr;
  QAction *actPause = nullptr, *actResume = nullptr, *actCancel = nullptr, *actExit = nullptr, *actPreview = nullptr,
          *actShowLog = nullptr;

 public slots:
  void actPauseExecute();
  void actResumeExecute();
  void actCancelExecute();

 protected:
  void showEvent(QShowEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  bool event(QEvent* Event) override;
  void reject() override;

 private:
  void BuildControls();
  void StartRun();
  void ShowRow(int Row);
  void ShowPosition();
  void ShowTime();
  void RunEnded();
  void ClosePreview();
  void SetPreviewOn(bool On);
  void lvFilesContextMenu(const QPoint& Pos);
  void lvFilesDoubleClick(QTreeWidgetItem* Item);
  void MarkRows();
  void MarkRow(size_t Row, const QBrush& Tint, const QIcon& Error);
  QIcon ErrorIcon() const;
  void ShowRefusal(const std::string& Text);
  // Which job an item shows: {false, row} or {true, skipped index}; {false, -1} for none.
  std::pair<bool, int> JobOf(QTreeWidgetItem* Item) const;

  TConvertingFormSetup FSetup;
  std::unique_ptr<RIRovevIRE> FComponent;      // in-process runs
  TWorkerRunConverter* FWorker = nullptr;      // worker-process runs (owned by FConverter)
  std::unique_ptr<IRunConverter> FConverter;
  std::unique_ptr<TAVProbe> FProbe;
  std::unique_ptr<TConversionRun> FRun;
  QTimer* FClock = nullptr;
  QString FSetUpCaption;
  std::unique_ptr<QProgressDialog> FSetUpDialog;  // only while the run is being set up
  QPointer<TPreviewer> FPreviewer;
  int FPreviewRow = -1;
  bool FStarted = false;
  bool FAskBeforeCancel = true;
  bool FEnded = false;
  bool FInhibiting = false;
  std::thread FEndActions;
  std::vector<QTreeWidgetItem*> FRowItems, FSkippedItems;
};

}  // namespace tessera
