#include "ConvertingFrm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include "AppInfo.h"
#include "DesktopSession.h"
#include "FFmpegProfile.h"
#include "FFmpegVCL.h"
#include "JobLogFrm.h"
#include "MOXRSStore.h"
#include "Options.h"
#include "Previewer.h"
#include "RunBuilder.h"
#include "RunClock.h"
#include "RunOutcome.h"
#include "WorkerRunConverter.h"
#include "ztModalFormMonitor.h"
#include "ztMsgBoxUtils.h"
#include "ztShellUtils.h"
#include "ztUIUtils.h"

namespace tessera {

namespace {

constexpr int kClientWidth = 591;
constexpr int kClientHeight = 323;
constexpr int kMargin = 8;
constexpr int kBarWidth = kClientWidth - 2 * kMargin;  // the bar's designed width: its maximum
constexpr int kPreviewWidth = 320, kPreviewHeight = 180;  // worker pictures are scaled to fit this

// A failed row's background: the palette's base colour with a fifth of red, readable in light and
// dark palettes alike.
QColor FailedTint(const QPalette& Palette) {
  const QColor Base = Palette.color(QPalette::Base);
  const QColor Red(220, 40, 40);
  auto Mix = [](int A, int B) { return (A * 4 + B) / 5; };
  return QColor(Mix(Base.red(), Red.red()), Mix(Base.green(), Red.green()), Mix(Base.blue(), Red.blue()));
}

// Hands a worker-thread call to the window's thread; dropped when the window is gone.
TEventRelay::TDeliver QueuedDelivery(QObject* Window) {
  QPointer<QObject> Guard(Window);
  return [Guard](const std::function<void()>& Call) {
    if (Guard) QMetaObject::invokeMethod(Guard.data(), Call, Qt::QueuedConnection);
  };
}

}  // namespace

void TConvertingForm::Execute(TToBeConvertedFileList& Jobs, QWidget* Owner) {
  TConvertingForm Form(Jobs, Owner);
  Form.ShowRunModal();
}

TConvertingForm::TConvertingForm(TToBeConvertedFileList& Jobs, QWidget* Owner, TConvertingFormSetup Setup)
    : TztBaseForm(Owner), FSetup(std::move(Setup)) {
  BuildControls();
  TranslateForm();

  const TOptions& Options = TOptions::Instance();
  TRunPlan Plan = RunPlanFromOptions(Options);
  if (!FSetup.WorkerProgram.empty()) Plan.WorkerProgram = FSetup.WorkerProgram;
  if (FSetup.Converter) {
    FConverter = std::move(FSetup.Converter);
  } else {
    TRunConverterSet Converter = MakeRunConverter(Plan, QueuedDelivery(this));
    FComponent = std::move(Converter.Component);
    FWorker = Converter.Worker;
    FConverter = std::move(Converter.Converter);
  }

  // Creation order: library folder, check boxes, bar maximum, then the jobs.
  cbOpenOutput->setChecked(Options.OpenOutputFolderAfterConversion());
  cbShutDown->setChecked(Options.ShutDownComputerAfterConversion());
  TRunSettings& Settings = Plan.Settings;
  const std::string LibraryFolder = Settings.LibraryFolder;
  Settings.BarMaximum = kBarWidth;
  Settings.StopSettleMs = FSetup.StopSettleMs;
  Settings.Cores = FSetup.Cores;
  if (!FSetup.LogFolder.empty()) Settings.LogFolder = FSetup.LogFolder;
  // The window runs the end-of-run actions itself, with the boxes as they are at the end.
  Settings.OpenOutputFolder = Settings.ShutDown = false;
  // A long list takes a while to set up before this window can show: say so over the owner.
  Settings.SetUpProgressEveryMs = FSetup.SetUpProgressEveryMs;
  Settings.OnSetUpProgress = [this, Owner](int Done, int Total) {
    FSetUpCaption = QString::fromStdString(
        FormatMessage(TMOXRSStore::PreparingFilesFmt(), {std::to_string(Done), std::to_string(Total)}));
    if (!FSetUpDialog) {
      FSetUpDialog = std::make_unique<QProgressDialog>(Owner);
      FSetUpDialog->setWindowTitle(windowTitle());
      FSetUpDialog->setCancelButton(nullptr);
      FSetUpDialog->setMinimumDuration(0);
      FSetUpDialog->setWindowModality(Qt::ApplicationModal);
    }
    FSetUpDialog->setRange(0, Total);
    FSetUpDialog->setValue(Done);
    FSetUpDialog->setLabelText(FSetUpCaption);
    FSetUpDialog->show();
    // Paint it; clicks wait until the run window is up.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  FProbe = TFFVCLUtils::CreateProbe(LibraryFolder);
  FRun = std::make_unique<TConversionRun>(*FConverter, *FProbe, Jobs, Settings);
  FSetUpDialog.reset();
  pbOverall->setMaximum(FRun->Maximum());

  // Every job of the list in its order: a task row, or a job the run refused.
  FRowItems.assign(FRun->Rows().size(), nullptr);
  FSkippedItems.assign(FRun->Skipped().size(), nullptr);
  for (const TJobEntry& Entry : JobsInListOrder(*FRun)) {
    auto* Item = new QTreeWidgetItem(lvFiles);
    if (Entry.Skipped) {
      const TSkippedJob& Job = FRun->Skipped()[size_t(Entry.Index)];
      Item->setText(colName, QString::fromStdString(std::filesystem::path(Job.FileName).filename().string()));
      Item->setText(colState, QString::fromStdString(TMOXRSStore::ConvertResult_Skipped()));
      Item->setIcon(colState, style()->standardIcon(QStyle::SP_MessageBoxWarning));
      for (int Column = 0; Column < colCount; ++Column) Item->setToolTip(Column, QString::fromStdString(Job.Reason));
      FSkippedItems[size_t(Entry.Index)] = Item;
    } else {
      const TRunRow& Row = FRun->Rows()[size_t(Entry.Index)];
      Item->setText(colName, QString::fromStdString(Row.Name));
      Item->setText(colDuration, QString::fromStdString(Row.Duration));
      Item->setText(colTarget, QString::fromStdString(Row.Target));
      Item->setText(colState, QString::fromStdString(Row.State));
      FRowItems[size_t(Entry.Index)] = Item;
    }
    for (int Column = colDuration; Column < colCount; ++Column) Item->setTextAlignment(Column, Qt::AlignCenter);
  }
  FRun->OnRowChanged = [this](int Row) { ShowRow(Row); };
  FRun->OnPositionChanged = [this] { ShowPosition(); };
  FRun->OnFinished = [this] { RunEnded(); };
  ShowTime();
}

TConvertingForm::~TConvertingForm() {
  FClock->stop();
  FRun->OnEvent = nullptr;
  FRun->OnRowChanged = nullptr;
  FRun->OnPositionChanged = nullptr;
  FRun->OnFinished = nullptr;
  ClosePreview();
  if (FPreviewer) delete FPreviewer.data();
  FRun.reset();  // detach, stop and wait, settle, clear the tasks
  FConverter.reset();
  FComponent.reset();
  WaitEndActions();
  if (FInhibiting) SleepInhibitor().Release();
}

void TConvertingForm::BuildControls() {
  setObjectName("ConvertingForm");
  setWindowTitle("Converting");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::CustomizeWindowHint);
  if (QWidget* Main = parentWidget()) setWindowIcon(Main->windowIcon());
  setMinimumSize(kClientWidth, kClientHeight);
  resize(kClientWidth, kClientHeight);
  setSizeGripEnabled(true);

  auto MakeAction = [this](const char* Name, const QString& Caption, void (TConvertingForm::*Slot)()) {
    auto* Action = new QAction(Caption, this);
    Action->setObjectName(Name);
    if (Slot) connect(Action, &QAction::triggered, this, Slot);
    return Action;
  };
  actPause = MakeAction("actPause", "Pause", &TConvertingForm::actPauseExecute);
  actResume = MakeAction("actResume", "Resume", &TConvertingForm::actResumeExecute);
  actCancel = MakeAction("actCancel", "Cancel", &TConvertingForm::actCancelExecute);
  actExit = MakeAction("actExit", "Exit", &TConvertingForm::actCancelExecute);
  actPreview = MakeAction("actPreview", "Preview", nullptr);
  actShowLog = MakeAction("actShowLog", "Show Log", nullptr);

  lvFiles = new QTreeWidget(this);
  lvFiles->setObjectName("lvFiles");
  lvFiles->setRootIsDecorated(false);
  lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvFiles->setSortingEnabled(false);
  lvFiles->setColumnCount(4);
  lvFiles->setHeaderLabels({"Name", "Duration", "Target", "State"});
  const int Widths[colCount] = {250, 80, 80, 120};
  for (int Column = 0; Column < colCount; ++Column) lvFiles->setColumnWidth(Column, Widths[Column]);
  for (int Column = colDuration; Column < colCount; ++Column)
    lvFiles->headerItem()->setTextAlignment(Column, Qt::AlignCenter);
  lvFiles->header()->setSectionsMovable(false);
  lvFiles->header()->setStretchLastSection(false);
  lvFiles->header()->setSectionResizeMode(colName, QHeaderView::Stretch);  // a wider window widens the names
  lvFiles->setMinimumHeight(120);
  connect(lvFiles, &QTreeWidget::itemDoubleClicked, this, &TConvertingForm::lvFilesDoubleClick);
  lvFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lvFiles, &QWidget::customContextMenuRequested, this, &TConvertingForm::lvFilesContextMenu);

  pmFiles = new QMenu(this);
  pmFiles->setObjectName("pmFiles");
  pmFiles->addAction(actPreview);
  pmFiles->addAction(actShowLog);

  pbOverall = new QProgressBar(this);
  pbOverall->setObjectName("pbOverall");
  pbOverall->setFixedHeight(18);
  pbOverall->setTextVisible(false);
  pbOverall->setMinimum(0);

  lblTime = new QLabel(this);  // no object name: its text is computed
  lblSummary = new QLabel(this);
  lblSummary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont Bold = lblSummary->font();
  Bold.setBold(true);
  lblSummary->setFont(Bold);
  lblSummary->hide();

  cbOpenOutput = new QCheckBox("Open the output folder after conversion", this);
  cbOpenOutput->setObjectName("cbOpenOutput");
  connect(cbOpenOutput, &QCheckBox::clicked, this,
          [](bool Checked) { TOptions::Instance().SetOpenOutputFolderAfterConversion(Checked); });
  cbShutDown = new QCheckBox("Shut down computer after conversion", this);
  cbShutDown->setObjectName("cbShutDown");
  connect(cbShutDown, &QCheckBox::clicked, this,
          [](bool Checked) { TOptions::Instance().SetShutDownComputerAfterConversion(Checked); });

  btnPauseResume = new QPushButton(this);
  btnPauseResume->setMinimumSize(88, 27);
  TUIWindowUtils::BindButton(btnPauseResume, actPause);
  btnCancel = new QPushButton(this);
  btnCancel->setMinimumSize(88, 27);
  TUIWindowUtils::BindButton(btnCancel, actCancel);
  btnCancel->setAutoDefault(false);
  btnPauseResume->setAutoDefault(false);

  auto* TimeRow = new QHBoxLayout;
  TimeRow->addWidget(lblTime);
  TimeRow->addStretch(1);
  TimeRow->addWidget(lblSummary);
  auto* Bottom = new QGridLayout;
  Bottom->setHorizontalSpacing(6);
  Bottom->setVerticalSpacing(4);
  Bottom->addWidget(cbOpenOutput, 0, 0);
  Bottom->addWidget(cbShutDown, 1, 0);
  Bottom->setColumnStretch(1, 1);
  Bottom->addWidget(btnPauseResume, 1, 2, Qt::AlignBottom);
  Bottom->addWidget(btnCancel, 1, 3, Qt::AlignBottom);
  auto* Main = new QVBoxLayout(this);
  Main->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  Main->setSpacing(6);
  Main->addWidget(lvFiles, 1);
  Main->addWidget(pbOverall);
  Main->addLayout(TimeRow);
  Main->addLayout(Bottom);

  FClock = new QTimer(this);
  FClock->setInterval(1000);
  connect(FClock, &QTimer::timeout, this, &TConvertingForm::ShowTime);
}

int TConvertingForm::ShowRunModal() {
  // Not QDialog::exec: hiding the window when it is minimised must not end the modal loop.
  TModalFormMonitor& Monitor = TModalFormMonitor::Instance();
  Monitor.PushModalForm(this);
  setWindowModality(Qt::ApplicationModal);
  QEventLoop Loop;
  connect(this, &QDialog::finished, &Loop, &QEventLoop::quit);
  show();
  Loop.exec();
  Monitor.PopModalForm(this);
  return result();
}

void TConvertingForm::showEvent(QShowEvent* Event) {
  TztBaseForm::showEvent(Event);
  if (FStarted) return;
  FStarted = true;  // once only, after the window is on screen
  QMetaObject::invokeMethod(this, [this] { StartRun(); }, Qt::QueuedConnection);
}

void TConvertingForm::StartRun() {
  if (FRun->Rows().empty()) {
    // Every job was refused: nothing will report an end, so the run ends here.
    RunEnded();
    return;
  }
  SleepInhibitor().Take("Converting files");
  FInhibiting = true;
  FRun->Start();
  FClock->start();
  ShowTime();
}

QTreeWidgetItem* TConvertingForm::RowItem(int Index) const {
  return Index >= 0 && Index < int(FRowItems.size()) ? FRowItems[size_t(Index)] : nullptr;
}

QTreeWidgetItem* TConvertingForm::SkippedItem(int Index) const {
  return Index >= 0 && Index < int(FSkippedItems.size()) ? FSkippedItems[size_t(Index)] : nullptr;
}

void TConvertingForm::ShowRow(int Row) {
  QTreeWidgetItem* Item = RowItem(Row);
  if (!Item) return;
  const TRunRow& R = FRun->Rows()[size_t(Row)];
  QString State = QString::fromStdString(R.State);
  if (R.Status == TRowStatus::rsRunning && !R.Speed.empty())
    State += QString::fromUtf8(" \u00b7 ") + QString::fromStdString(R.Speed);
  Item->setText(colState, State);
  // A failed row tells why; a stopped one where its cut-short output was kept.
  const QString Tip = R.Status == TRowStatus::rsError     ? QString::fromStdString(R.Message)
                      : R.Status == TRowStatus::rsStopped ? QString::fromStdString(R.IncompleteFile)
                                                          : QString();
  for (int Column = 0; Column < colCount; ++Column) Item->setToolTip(Column, Tip);
  if (R.Status == TRowStatus::rsError) MarkRow(size_t(Row), FailedTint(palette()), ErrorIcon());
  if (Row == FPreviewRow && (R.Status == TRowStatus::rsFinished || R.Status == TRowStatus::rsError)) ClosePreview();
}

void TConvertingForm::ShowPosition() {
  pbOverall->setValue(FRun->Position());
  pbOverall->repaint();
  ShowTime();
}

void TConvertingForm::ShowTime() {
  if (FEnded)  // the run is over: no estimate of a rest
    lblTime->setText(QString::fromStdString(
        FormatMessage(TMOXRSStore::ElapsedFmt(), {TRunClock::FormatClock(FRun->ElapsedMs())})));
  else
    lblTime->setText(QString::fromStdString(FRun->TimeText()));
}

QIcon TConvertingForm::ErrorIcon() const { return style()->standardIcon(QStyle::SP_MessageBoxCritical); }

// Failed rows: an error icon in the State column and a tint of the palette's base colour. A row
// that fails marks only itself: thousands of failures (a full disk) would otherwise mark every
// failed row again each time.
void TConvertingForm::MarkRow(size_t Row, const QBrush& Tint, const QIcon& Error) {
  if (FRun->Rows()[Row].Status != TRowStatus::rsError || !FRowItems[Row]) return;
  FRowItems[Row]->setIcon(colState, Error);
  for (int Column = 0; Column < colCount; ++Column) FRowItems[Row]->setBackground(Column, Tint);
}

void TConvertingForm::MarkRows() {
  const QBrush Tint(FailedTint(palette()));
  const QIcon Error = ErrorIcon();
  for (size_t i = 0; i < FRowItems.size(); ++i) MarkRow(i, Tint, Error);
}

bool TConvertingForm::event(QEvent* Event) {
  if (Event->type() == QEvent::PaletteChange || Event->type() == QEvent::ApplicationPaletteChange) {
    const bool Result = TztBaseForm::event(Event);
    MarkRows();  // the tint follows a light or dark palette
    return Result;
  }
  return TztBaseForm::event(Event);
}

void TConvertingForm::RunEnded() {
  if (FEnded) return;
  FEnded = true;
  FClock->stop();
  ShowTime();
  pbOverall->setValue(pbOverall->maximum());  // every job has its outcome, failed ones too
  pbOverall->repaint();
  const std::string Summary = RunSummaryText(FRun->Counts());
  lblSummary->setText(QString::fromStdString(Summary));
  lblSummary->show();
  MarkRows();
  btnPauseResume->hide();
  TUIWindowUtils::BindButton(btnCancel, actExit);
  if (FInhibiting) {
    SleepInhibitor().Release();
    FInhibiting = false;
  }
  if (!isActiveWindow()) DesktopNotifier().Notify(TMOXRSStore::RunEndedCaption(), Summary);
  // Opening a folder or shutting down may take its time: never on the window's thread. A refusal
  // comes back to be shown.
  const bool Open = cbOpenOutput->isChecked(), ShutDown = cbShutDown->isChecked();
  if (Open || ShutDown) {
    WaitEndActions();
    QPointer<TConvertingForm> Guard(this);
    FEndActions = std::thread([Open, ShutDown, Guard, Folder = FRun->Settings().OutputPath] {
      auto Tell = [Guard](const std::string& Text) {
        QMetaObject::invokeMethod(
            qApp, [Guard, Text] { if (Guard) Guard->ShowRefusal(Text); }, Qt::QueuedConnection);
      };
      std::string Error;
      if (Open && !TShellUtils::OpenFolderChecked(Folder, Error))
        Tell(FormatMessage(TMOXRSStore::CannotOpenFolderFmt(), {Folder, Error}));
      Error.clear();
      if (ShutDown && !TOSUtils::ExitWindows(1, Error)) Tell(FormatMessage(TMOXRSStore::CannotShutDownFmt(), {Error}));
    });
  }
}

void TConvertingForm::ShowRefusal(const std::string& Text) { TMsgBoxUtils::ShowMessage(Text, this, mbTopMost); }

void TConvertingForm::WaitEndActions() {
  if (FEndActions.joinable()) FEndActions.join();
}

void TConvertingForm::actPauseExecute() {
  FRun->Pause();
  TUIWindowUtils::BindButton(btnPauseResume, actResume);
}

void TConvertingForm::actResumeExecute() {
  FRun->Resume();
  TUIWindowUtils::BindButton(btnPauseResume, actPause);
}

void TConvertingForm::actCancelExecute() { close(); }

// Esc, the close button and Cancel/Exit all come here.
void TConvertingForm::reject() {
  if (CloseQuery()) TztBaseForm::reject();
}

bool TConvertingForm::CloseQuery() {
  if (FEnded || !FAskBeforeCancel) return true;
  // The button shows Pause while the user has not paused: pause for the question.
  const bool PausedHere = !FRun->Paused();
  if (PausedHere) FRun->Pause();
  if (TMsgBoxUtils::AskYesNo(TMOXRSStore::QueryCancelConvert(), 1, mbTopMost, this)) return true;
  if (PausedHere) FRun->Resume();
  update();
  return false;
}

bool TConvertingForm::QueryEndSession() {
  if (!CloseQuery()) return false;
  FAskBeforeCancel = false;  // no second question when the session closes the window
  return true;
}

void TConvertingForm::changeEvent(QEvent* Event) {
  TztBaseForm::changeEvent(Event);
  if (Event->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized)) return;
  // Minimising this window minimises the program: the main window shows it again when restored.
  QTimer::singleShot(0, this, [this] {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    hide();
    if (QWidget* Main = parentWidget()) Main->showMinimized();
  });
}

std::pair<bool, int> TConvertingForm::JobOf(QTreeWidgetItem* Item) const {
  for (size_t i = 0; i < FRowItems.size(); ++i)
    if (FRowItems[i] == Item) return {false, int(i)};
  for (size_t i = 0; i < FSkippedItems.size(); ++i)
    if (FSkippedItems[i] == Item) return {true, int(i)};
  return {false, -1};
}

void TConvertingForm::lvFilesContextMenu(const QPoint& Pos) {
  QTreeWidgetItem* Item = lvFiles->itemAt(Pos);
  if (!Item) return;
  const auto [Skipped, Index] = JobOf(Item);
  if (Index < 0) return;
  const std::string& Log = Skipped ? FRun->Skipped()[size_t(Index)].LogFile : FRun->Rows()[size_t(Index)].LogFile;
  actPreview->setEnabled(!Skipped && FRun->Rows()[size_t(Index)].Status == TRowStatus::rsRunning);
  actShowLog->setEnabled(!Log.empty());
  QAction* Chosen = pmFiles->exec(lvFiles->viewport()->mapToGlobal(Pos));
  if (Chosen == actPreview) OpenPreview(Index);
  else if (Chosen == actShowLog) ShowLog(Item);
}

void TConvertingForm::lvFilesDoubleClick(QTreeWidgetItem* Item) {
  const auto [Skipped, Index] = JobOf(Item);
  if (Index < 0) return;
  if (Skipped || FRun->Rows()[size_t(Index)].Status == TRowStatus::rsError) ShowLog(Item);
}

void TConvertingForm::ShowLog(QTreeWidgetItem* Item) {
  const auto [Skipped, Index] = JobOf(Item);
  if (Index < 0) return;
  const std::string& Log = Skipped ? FRun->Skipped()[size_t(Index)].LogFile : FRun->Rows()[size_t(Index)].LogFile;
  TJobLogForm::ShowLog(Log, Item->text(colName).toStdString(), this);
}

void TConvertingForm::OpenPreview(int Row) {
  if (Row < 0 || Row >= int(FRun->Rows().size())) return;
  ClosePreview();
  FPreviewRow = Row;
  FPreviewer = new TPreviewer(this, QString::fromStdString(FRun->Rows()[size_t(Row)].Name));
  FPreviewer->OnClosed = [this] { QMetaObject::invokeMethod(this, [this] { ClosePreview(); }, Qt::QueuedConnection); };
  SetPreviewOn(true);
}

void TConvertingForm::ClosePreview() {
  SetPreviewOn(false);
  FPreviewRow = -1;
  if (FPreviewer) {
    FPreviewer->OnClosed = nullptr;
    FPreviewer->hide();
    FPreviewer->deleteLater();
    FPreviewer = nullptr;
  }
}

// Pictures are made only while a previewer is open: the engine's throttle keeps it to ten a second.
void TConvertingForm::SetPreviewOn(bool On) {
  if (FComponent) {
    if (On)
      FComponent->OnPreviewBitmap = [this](int AIndex, const TBitmap24& Bitmap, int FrameNumber, int64_t Pts) {
        if (AIndex == FPreviewRow && FPreviewer && !FPreviewer->PreviewFrame(Bitmap, FrameNumber, Pts))
          QMetaObject::invokeMethod(this, [this] { ClosePreview(); }, Qt::QueuedConnection);
      };
    FComponent->SetPreviewBitmap(On);
    if (!On) FComponent->OnPreviewBitmap = nullptr;
  } else if (FWorker) {
    // The worker scales to the previewer's size in device pixels: sharp on a scaled screen.
    const qreal Ratio = devicePixelRatioF();
    if (On)
      FRun->OnEvent = [this, Ratio](const TConversionEvent& Event) {
        if (Event.Kind != TEventKind::ekPreview || Event.Index != FPreviewRow || !FPreviewer) return;
        if (Event.Width <= 0 || Event.Height <= 0 || Event.Pixels.size() < size_t(Event.Width) * 3 * size_t(Event.Height))
          return;
        QImage Image = QImage(reinterpret_cast<const uchar*>(Event.Pixels.data()), Event.Width, Event.Height,
                              Event.Width * 3, QImage::Format_BGR888)
                           .copy();
        Image.setDevicePixelRatio(Ratio);
        FPreviewer->PreviewImage(Image, Event.FrameNumber, Event.PTS);
      };
    else
      FRun->OnEvent = nullptr;
    // Only the previewed task's worker makes pictures.
    FWorker->SetPreview(On, qRound(kPreviewWidth * Ratio), qRound(kPreviewHeight * Ratio), FPreviewRow);
  }
}

}  // namespace tessera
