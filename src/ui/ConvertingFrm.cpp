#include "ConvertingFrm.h"

#include <QAction>
#include <QCheckBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QWindowStateChangeEvent>

#include "AppInfo.h"
#include "ComponentRunConverter.h"
#include "DesktopSession.h"
#include "FFmpegProfile.h"
#include "FFmpegVCL.h"
#include "MOXRSStore.h"
#include "Options.h"
#include "Previewer.h"
#include "WorkerRunConverter.h"
#include "ztModalFormMonitor.h"
#include "ztMsgBoxUtils.h"
#include "ztShellUtils.h"
#include "ztUIUtils.h"

namespace tessera {

namespace {

constexpr int kClientWidth = 591;
constexpr int kClientHeight = 323;
constexpr int kPreviewWidth = 320, kPreviewHeight = 180;  // worker pictures are scaled to fit this

// Hands a worker-thread call to the window's thread; dropped when the window is gone.
template <class TConverter>
void DeliverQueued(TConverter& Converter, QObject* Window) {
  QPointer<QObject> Guard(Window);
  Converter.SetDeliver([Guard](const std::function<void()>& Call) {
    if (Guard) QMetaObject::invokeMethod(Guard.data(), Call, Qt::QueuedConnection);
  });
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
  const std::string LibraryFolder = TAppInfo::GetLibAVFolder().string();
  if (FSetup.Converter) {
    FConverter = std::move(FSetup.Converter);
  } else if (Options.RunInSeparateProcess()) {
    TWorkerSettings Worker;
    Worker.Program = FSetup.WorkerProgram.empty() ? TWorkerRunConverter::DefaultProgram() : FSetup.WorkerProgram;
    auto Converter = std::make_unique<TWorkerRunConverter>(Worker);
    FWorker = Converter.get();
    DeliverQueued(*Converter, this);
    FConverter = std::move(Converter);
  } else {
    FComponent = std::make_unique<RIRovevIRE>();
    auto Converter = std::make_unique<TComponentRunConverter>(*FComponent);
    DeliverQueued(*Converter, this);
    FConverter = std::move(Converter);
  }

  // Creation order: library folder, check boxes, bar maximum, then the jobs.
  cbOpenOutput->setChecked(Options.OpenOutputFolderAfterConversion());
  cbShutDown->setChecked(Options.ShutDownComputerAfterConversion());
  TRunSettings Settings;
  Settings.LibraryFolder = LibraryFolder;
  Settings.OutputPath = Options.OutputPath();
  Settings.DestFileExistAction = Options.DestFileExistAction();
  Settings.BarMaximum = pbOverall->width();
  Settings.StopSettleMs = FSetup.StopSettleMs;
  Settings.SimultaneousConversions = Options.SimultaneousConversions();
  Settings.KeepIncompleteFiles = Options.KeepIncompleteFiles();
  Settings.SkipExisting = Options.SkipExistingOutputs();
  Settings.CodecThreadsPerConversion = Options.CodecThreadsPerConversion();
  Settings.Cores = FSetup.Cores;
  // The window runs the end-of-run actions itself, with the boxes as they are at the end.
  Settings.OpenOutputFolder = Settings.ShutDown = false;
  FProbe = TFFVCLUtils::CreateProbe(LibraryFolder);
  FRun = std::make_unique<TConversionRun>(*FConverter, *FProbe, Jobs, Settings);
  pbOverall->setMaximum(FRun->Maximum());

  for (const TRunRow& Row : FRun->Rows()) {
    auto* Item = new QTreeWidgetItem(lvFiles);
    Item->setText(0, QString::fromStdString(Row.Name));
    Item->setText(1, QString::fromStdString(Row.Duration));
    Item->setText(2, QString::fromStdString(Row.Target));
    Item->setText(3, QString::fromStdString(Row.State));
    for (int Column = 1; Column < 4; ++Column) Item->setTextAlignment(Column, Qt::AlignCenter);
  }
  FRun->OnRowChanged = [this](int Row) { ShowRow(Row); };
  FRun->OnPositionChanged = [this] { ShowPosition(); };
  FRun->OnFinished = [this] { RunEnded(); };
  ShowTime();
}

TConvertingForm::~TConvertingForm() {
  FClock->stop();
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
  setFixedSize(kClientWidth, kClientHeight);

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

  lvFiles = new QTreeWidget(this);
  lvFiles->setObjectName("lvFiles");
  lvFiles->setGeometry(8, 8, kClientWidth - 16, 200);
  lvFiles->setRootIsDecorated(false);
  lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvFiles->setSortingEnabled(false);
  lvFiles->setColumnCount(4);
  lvFiles->setHeaderLabels({"Name", "Duration", "Target", "State"});
  const int Widths[] = {250, 80, 80, 120};
  for (int Column = 0; Column < 4; ++Column) lvFiles->setColumnWidth(Column, Widths[Column]);
  for (int Column = 1; Column < 4; ++Column) lvFiles->headerItem()->setTextAlignment(Column, Qt::AlignCenter);
  lvFiles->header()->setSectionsMovable(false);
  lvFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lvFiles, &QWidget::customContextMenuRequested, this, &TConvertingForm::lvFilesContextMenu);

  pmFiles = new QMenu(this);
  pmFiles->setObjectName("pmFiles");
  pmFiles->addAction(actPreview);

  pbOverall = new QProgressBar(this);
  pbOverall->setObjectName("pbOverall");
  pbOverall->setGeometry(8, 216, kClientWidth - 16, 18);
  pbOverall->setTextVisible(false);
  pbOverall->setMinimum(0);

  lblTime = new QLabel(this);  // no object name: its text is computed
  lblTime->setGeometry(8, 238, kClientWidth - 16, 18);

  cbOpenOutput = new QCheckBox("Open the output folder after conversion", this);
  cbOpenOutput->setObjectName("cbOpenOutput");
  cbOpenOutput->setGeometry(8, 264, 390, 22);
  connect(cbOpenOutput, &QCheckBox::clicked, this,
          [](bool Checked) { TOptions::Instance().SetOpenOutputFolderAfterConversion(Checked); });
  cbShutDown = new QCheckBox("Shut down computer after conversion", this);
  cbShutDown->setObjectName("cbShutDown");
  cbShutDown->setGeometry(8, 290, 390, 22);
  connect(cbShutDown, &QCheckBox::clicked, this,
          [](bool Checked) { TOptions::Instance().SetShutDownComputerAfterConversion(Checked); });

  btnPauseResume = new QPushButton(this);
  btnPauseResume->setGeometry(kClientWidth - 8 - 2 * 88 - 6, kClientHeight - 8 - 27, 88, 27);
  TUIWindowUtils::BindButton(btnPauseResume, actPause);
  btnCancel = new QPushButton(this);
  btnCancel->setGeometry(kClientWidth - 8 - 88, kClientHeight - 8 - 27, 88, 27);
  TUIWindowUtils::BindButton(btnCancel, actCancel);
  btnCancel->setAutoDefault(false);
  btnPauseResume->setAutoDefault(false);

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
  if (!FRun->Rows().empty()) {
    SleepInhibitor().Take("Converting files");
    FInhibiting = true;
  }
  FRun->Start();
  FClock->start();
  ShowTime();
}

void TConvertingForm::ShowRow(int Row) {
  QTreeWidgetItem* Item = lvFiles->topLevelItem(Row);
  if (!Item) return;
  const TRunRow& R = FRun->Rows()[size_t(Row)];
  QString State = QString::fromStdString(R.State);
  if (R.Status == TRowStatus::rsRunning && !R.Speed.empty())
    State += QString::fromUtf8(" \u00b7 ") + QString::fromStdString(R.Speed);
  Item->setText(3, State);
  // A failed row tells why.
  const QString Tip = R.Status == TRowStatus::rsError ? QString::fromStdString(R.Message) : QString();
  for (int Column = 0; Column < 4; ++Column) Item->setToolTip(Column, Tip);
  if (Row == FPreviewRow && (R.Status == TRowStatus::rsFinished || R.Status == TRowStatus::rsError)) ClosePreview();
}

void TConvertingForm::ShowPosition() {
  pbOverall->setValue(FRun->Position());
  pbOverall->repaint();
  ShowTime();
}

void TConvertingForm::ShowTime() { lblTime->setText(QString::fromStdString(FRun->TimeText())); }

void TConvertingForm::RunEnded() {
  FEnded = true;
  FClock->stop();
  ShowTime();
  btnPauseResume->hide();
  TUIWindowUtils::BindButton(btnCancel, actExit);
  if (FInhibiting) {
    SleepInhibitor().Release();
    FInhibiting = false;
  }
  if (!isActiveWindow()) {
    int Finished = 0, Failed = 0;
    for (const TRunRow& R : FRun->Rows()) (R.Status == TRowStatus::rsFinished ? Finished : Failed)++;
    DesktopNotifier().Notify(TMOXRSStore::RunEndedCaption(),
                             FormatMessage(TMOXRSStore::RunEndedFmt(), {std::to_string(Finished), std::to_string(Failed)}));
  }
  // Opening a folder or shutting down may take its time: never on the window's thread.
  const bool Open = cbOpenOutput->isChecked(), ShutDown = cbShutDown->isChecked();
  if (Open || ShutDown) {
    WaitEndActions();
    FEndActions = std::thread([Open, ShutDown, Folder = FRun->Settings().OutputPath] {
      if (Open) TShellUtils::OpenInFolder(Folder);
      if (ShutDown) TOSUtils::ExitWindows(1);
    });
  }
}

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
  if (TMsgBoxUtils::AskYesNo(TMOXRSStore::QueryCancelConvert(), 1, 0, this)) return true;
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

void TConvertingForm::lvFilesContextMenu(const QPoint& Pos) {
  QTreeWidgetItem* Item = lvFiles->itemAt(Pos);
  if (!Item) return;
  const int Row = lvFiles->indexOfTopLevelItem(Item);
  actPreview->setEnabled(FRun->Rows()[size_t(Row)].Status == TRowStatus::rsRunning);
  if (pmFiles->exec(lvFiles->viewport()->mapToGlobal(Pos)) == actPreview) OpenPreview(Row);
}

void TConvertingForm::OpenPreview(int Row) {
  if (Row < 0 || Row >= int(FRun->Rows().size())) return;
  ClosePreview();
  FPreviewRow = Row;
  FPreviewer = new TPreviewer(this);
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
      FWorker->SetEventSink([this, Ratio](const TConversionEvent& Event) {
        if (Event.Kind != TEventKind::ekPreview || Event.Index != FPreviewRow || !FPreviewer) return;
        if (Event.Width <= 0 || Event.Height <= 0 || Event.Pixels.size() < size_t(Event.Width) * 3 * size_t(Event.Height))
          return;
        QImage Image = QImage(reinterpret_cast<const uchar*>(Event.Pixels.data()), Event.Width, Event.Height,
                              Event.Width * 3, QImage::Format_BGR888)
                           .copy();
        Image.setDevicePixelRatio(Ratio);
        FPreviewer->PreviewImage(Image, Event.FrameNumber, Event.PTS);
      });
    else
      FWorker->SetEventSink(nullptr);
    // Only the previewed task's worker makes pictures.
    FWorker->SetPreview(On, qRound(kPreviewWidth * Ratio), qRound(kPreviewHeight * Ratio), FPreviewRow);
  }
}

}  // namespace tessera
