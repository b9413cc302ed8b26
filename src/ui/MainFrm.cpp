#include "MainFrm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "AboutFrm.h"
#include "AppInfo.h"
#include "FilePropertiesFrm.h"
#include "Images.h"
#include "JobQueueFile.h"
#include "Local.h"
#include "MOXDialogFactory.h"
#include "MOXRSStore.h"
#include "MOXUtils.h"
#include "MainFormActions.h"
#include "MediaFileTypes.h"
#include "NewsStart.h"
#include "Options.h"
#include "OptionsFrm.h"
#include "PreviewPane.h"
#include "ProbePool.h"
#include "ProfileCombo.h"
#include "ProfileGroups.h"
#include "SourceFile.h"
#include "FFmpegProfile.h"
#include "ProfileSettingsFrm.h"
#include "ztDialogs.h"
#include "ztHasNewSoftVersionPromptFrm.h"
#include "ztPanel.h"
#include "ztSeparator.h"
#include "ztShellUtils.h"
#include "WindowState.h"
#include "ztUIUtils.h"

namespace tessera {

namespace {
// Up to this many rows change one by one (the view keeps its place); more are changed in one go.
constexpr size_t kRowByRowLimit = 64;

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// The design size at 96 dpi: the smallest the window gets; it grows with the screen.
constexpr int kClientWidth = 768;
constexpr int kClientHeight = 540;
// The columns of lvFiles.
enum TFileColumn { fcName = 0, fcDuration = 1, fcTarget = 2 };
// A changed list is written this long after the last change, so a burst of changes writes once.
constexpr int kQueueSaveDelayMs = 300;
const QString kPendingDuration = QString::fromUtf8("\u2026");

QString Joined(const QStringList& Parts) { return Parts.join(", "); }

}  // namespace

TMainForm::TMainForm(QWidget* Owner) : TztBaseForm(Owner) {
  setObjectName("MainForm");
  BuildControls();
  TranslateForm();

  // Profiles: the system ones, then the user's.
  FProfiles = std::make_unique<TProfileList>();
  FProfiles->LoadFromFolder(TAppInfo::GetProfilesFolder(), true);
  FProfiles->LoadFromFolder(TAppInfo::GetUserProfilesFolder(), false);
  FJobs = std::make_unique<TToBeConvertedFileList>(TAppInfo::GetLibAVFolder().string());
  FProbes = std::make_unique<TProbePool>(TAppInfo::GetLibAVFolder().string(), 0,
                                         [this](uint64_t Id, int64_t Duration, const std::string& Error) {
                                           bool First = false;
                                           {
                                             std::lock_guard<std::mutex> Hold(FArrivedLock);
                                             First = FArrived.empty();
                                             FArrived.push_back({Id, Duration, Error});
                                           }
                                           // One hand-over serves every result that arrives meanwhile.
                                           if (First)
                                             QMetaObject::invokeMethod(this, &TMainForm::ProbesArrived,
                                                                       Qt::QueuedConnection);
                                         });
  FQueueTimer = new QTimer(this);
  FQueueTimer->setSingleShot(true);
  FQueueTimer->setInterval(kQueueSaveDelayMs);
  connect(FQueueTimer, &QTimer::timeout, this, &TMainForm::SaveQueue);

  const QString Title = Q(TAppInfo::GetProductName());
  QApplication::setApplicationDisplayName(Title);
  setWindowTitle(Title);
  SetupPreview();
  for (QAction* Action : tbToolbar->actions()) Action->setIconText(TUIWindowUtils::StripAccelerators(Action->text()));
  edtOutput->setText(Q(TOptions::Instance().OutputPath()));
  // The last profile used; at the first start (or when it is gone) the common choice, MP4 H.264.
  const TProfile* Start = StartProfile(*FProfiles, TOptions::Instance().LastUsedProfile());
  FillProfileCombo(cbProfile, *FProfiles, Start ? Start->DisplayName() : std::string(), true);
  RestoreQueue();
  RestoreWindowState();
  UpdateActions();
  TNewsStart::Start();  // the news worker, which also runs the automatic update check
}

TMainForm::~TMainForm() {
  StopPreview();
  // No probe result arrives once the pool is gone; what is left is written as it stands.
  FProbes.reset();
  if (FQueueDirty) SaveQueue();
  const std::string LastUsed = cbProfile->currentText().toStdString();
  // Rows refer to jobs: drop them first, then the jobs, then the profiles.
  lvFiles->clear();
  FUndo.clear();
  FJobs.reset();
  FProfiles.reset();
  TOptions::Instance().SetLastUsedProfile(LastUsed);
  if (TztBaseForm::MainForm() == this) TztBaseForm::SetMainForm(nullptr);
}

QAction* TMainForm::MakeAction(const char* Name, const QString& Caption, void (TMainForm::*Slot)(), int Image) {
  auto* Action = new QAction(Caption, this);
  Action->setObjectName(Name);
  if (Image >= 0) Action->setIcon(TImages::Icon(Image));
  if (Slot) connect(Action, &QAction::triggered, this, Slot);
  addAction(Action);  // shortcuts work wherever the focus is in the window
  return Action;
}

void TMainForm::BuildControls() {
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  setWindowIcon(TImages::AppIcon());

  actFileAdd = MakeAction("actFileAdd", "&Add...", &TMainForm::actFileAddExecute, iiAdd);
  // Ctrl+A selects every row while the list has the focus (see eventFilter); Insert adds there too.
  actFileAdd->setShortcuts({QKeySequence("Ctrl+A"), QKeySequence(Qt::Key_Insert)});
  actFileStart = MakeAction("actFileStart", "&Start Convert", &TMainForm::actFileStartExecute, iiStartConvert);
  actFileStart->setShortcuts({QKeySequence("F5"), QKeySequence("Ctrl+S")});
  actFileProperties = MakeAction("actFileProperties", "&Properties...", &TMainForm::actFilePropertiesExecute);
  actFileExit = MakeAction("actFileExit", "E&xit", &TMainForm::actFileExitExecute);
  actEditDelete = MakeAction("actEditDelete", "&Delete", &TMainForm::actEditDeleteExecute, iiDelete);
  actEditClear = MakeAction("actEditClear", "&Clear", &TMainForm::actEditClearExecute, iiClear);
  actEditMoveUp = MakeAction("actEditMoveUp", "Move &Up", &TMainForm::actEditMoveUpExecute, iiMoveUp);
  actEditMoveDown = MakeAction("actEditMoveDown", "&Move Down", &TMainForm::actEditMoveDownExecute, iiMoveDown);
  actEditUndo = MakeAction("actEditUndo", "U&ndo", &TMainForm::actEditUndoExecute);
  actEditUndo->setShortcut(QKeySequence::Undo);
  actSelectOutputFolder = MakeAction("actSelectOutputFolder", "Choose Output Folder...", &TMainForm::edtOutputButtonClick);
  actSelectOutputFolder->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  actToolsOptions = MakeAction("actToolsOptions", "&Options...", &TMainForm::actToolsOptionsExecute);
  actHelpHelp = MakeAction("actHelpHelp", "&Help", &TMainForm::actHelpHelpExecute);
  actHelpHelp->setShortcut(QKeySequence("F1"));
  actHelpQuickStartGuide = MakeAction("actHelpQuickStartGuide", "&Getting Started", &TMainForm::actHelpQuickStartGuideExecute);
  actHelpCheckForUpdates = MakeAction("actHelpCheckForUpdates", "&Check for Updates", &TMainForm::actHelpCheckForUpdatesExecute);
  actHelpVisitProductHomePage =
      MakeAction("actHelpVisitProductHomePage", "&Visit Product Home Page", &TMainForm::actHelpVisitProductHomePageExecute);
  actHelpAbout = MakeAction("actHelpAbout", "&About...", &TMainForm::actHelpAboutExecute);
  actProfileSettings = MakeAction("actProfileSettings", "Settings...", &TMainForm::actProfileSettingsExecute);
  actOpenOutputFolder = MakeAction("actOpenOutputFolder", "Open", &TMainForm::actOpenOutputFolderExecute);
  actPreviewPlay = MakeAction("actPreviewPlay", "Play", nullptr, iiPlay);
  actPreviewPause = MakeAction("actPreviewPause", "Pause", nullptr, iiPause);
  actPreviewResume = MakeAction("actPreviewResume", "Play", nullptr, iiPlay);
  actPreviewStop = MakeAction("actPreviewStop", "Stop", nullptr, iiStop);

  auto* Root = new QVBoxLayout(this);
  Root->setContentsMargins(0, 0, 0, 0);
  Root->setSpacing(0);
  BuildMenus();

  tbToolbar = new QToolBar(this);
  tbToolbar->setObjectName("tbToolbar");
  tbToolbar->setIconSize(QSize(24, 24));
  tbToolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  tbToolbar->addAction(actFileAdd);
  tbToolbar->addAction(actEditDelete);
  tbToolbar->addAction(actEditClear);
  tbToolbar->addAction(actEditMoveUp);
  tbToolbar->addAction(actEditMoveDown);
  tbToolbar->addSeparator();
  tbToolbar->addAction(actFileStart);
  Root->addWidget(tbToolbar);

  // The list side and the preview side share the width through a splitter the user can drag.
  splMain = new QSplitter(Qt::Horizontal, this);
  splMain->setObjectName("splMain");
  splMain->setChildrenCollapsible(false);
  splMain->setContentsMargins(8, 6, 8, 4);
  Root->addWidget(splMain, 1);
  auto* LeftSide = new QWidget(splMain);
  auto* RightSide = new QWidget(splMain);
  splMain->addWidget(LeftSide);
  splMain->addWidget(RightSide);
  splMain->setStretchFactor(0, 1);
  splMain->setStretchFactor(1, 0);

  // The job list side.
  auto* Left = new QVBoxLayout(LeftSide);
  Left->setContentsMargins(0, 0, 4, 0);
  Left->setSpacing(6);
  lvFiles = new QTreeWidget(this);
  lvFiles->setObjectName("lvFiles");
  lvFiles->setRootIsDecorated(false);
  lvFiles->setUniformRowHeights(true);
  lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvFiles->setSortingEnabled(false);
  lvFiles->setAllColumnsShowFocus(true);
  lvFiles->setColumnCount(3);
  lvFiles->setHeaderLabels({"Name", "Duration", "Target"});
  lvFiles->headerItem()->setTextAlignment(fcDuration, Qt::AlignCenter);
  lvFiles->headerItem()->setTextAlignment(fcTarget, Qt::AlignCenter);
  lvFiles->header()->setSectionsClickable(false);
  lvFiles->header()->setSectionsMovable(false);
  // Name takes what the other columns leave, so the columns always fill the width.
  lvFiles->header()->setStretchLastSection(false);
  lvFiles->header()->setSectionResizeMode(fcName, QHeaderView::Stretch);
  lvFiles->header()->setSectionResizeMode(fcDuration, QHeaderView::Interactive);
  lvFiles->header()->setSectionResizeMode(fcTarget, QHeaderView::Interactive);
  lvFiles->header()->setMinimumSectionSize(60);
  lvFiles->setColumnWidth(fcDuration, 100);
  lvFiles->setColumnWidth(fcTarget, 100);
  lvFiles->setMinimumSize(250 + 100 + 100, 200);
  lvFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  lvFiles->setAcceptDrops(true);
  lvFiles->viewport()->setAcceptDrops(true);
  lvFiles->setDragDropMode(QAbstractItemView::DropOnly);
  lvFiles->viewport()->installEventFilter(this);
  connect(lvFiles, &QTreeWidget::itemSelectionChanged, this, &TMainForm::lvFilesSelectionChanged);
  connect(lvFiles, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { pmFiles->popup(lvFiles->viewport()->mapToGlobal(At)); });
  lvFiles->installEventFilter(this);  // the Delete key
  Left->addWidget(lvFiles, 1);

  auto* ProfileRow = new QHBoxLayout();
  lblProfile = new QLabel("Profile:", this);
  lblProfile->setObjectName("lblProfile");
  cbProfile = new QComboBox(this);
  cbProfile->setObjectName("cbProfile");
  cbProfile->setEditable(false);
  cbProfile->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbProfile->setMinimumContentsLength(20);
  connect(cbProfile, &QComboBox::currentIndexChanged, this, &TMainForm::cbProfileChange);
  btnSettings = new QPushButton(this);
  btnSettings->setObjectName("btnSettings");
  TUIWindowUtils::BindButton(btnSettings, actProfileSettings);
  lblProfile->setBuddy(cbProfile);
  ProfileRow->addWidget(lblProfile);
  ProfileRow->addWidget(cbProfile, 1);
  ProfileRow->addWidget(btnSettings);
  Left->addLayout(ProfileRow);

  auto* OutputRow = new QHBoxLayout();
  lblOutput = new QLabel("Output:", this);
  lblOutput->setObjectName("lblOutput");
  edtOutput = new QLineEdit(this);
  edtOutput->setObjectName("edtOutput");
  edtOutput->setReadOnly(true);
  ApplyPaletteColours();
  // The folder chooser is a button of its own beside the box: in the Tab order, named for screen
  // readers by its action's caption.
  btnSelectOutputFolder = new QToolButton(this);
  btnSelectOutputFolder->setObjectName("btnSelectOutputFolder");
  btnSelectOutputFolder->setDefaultAction(actSelectOutputFolder);
  btnSelectOutputFolder->setToolButtonStyle(Qt::ToolButtonIconOnly);
  btnSelectOutputFolder->setFocusPolicy(Qt::StrongFocus);
  btnOpen = new QPushButton(this);
  btnOpen->setObjectName("btnOpen");
  TUIWindowUtils::BindButton(btnOpen, actOpenOutputFolder);
  lblOutput->setBuddy(edtOutput);
  OutputRow->addWidget(lblOutput);
  OutputRow->addWidget(edtOutput, 1);
  OutputRow->addWidget(btnSelectOutputFolder);
  OutputRow->addWidget(btnOpen);
  Left->addLayout(OutputRow);
  // Both labels as wide as the wider one, so the boxes line up.
  const int LabelWidth = std::max(lblProfile->sizeHint().width(), lblOutput->sizeHint().width());
  lblProfile->setMinimumWidth(LabelWidth);
  lblOutput->setMinimumWidth(LabelWidth);
  auto* RightRow = new QHBoxLayout(RightSide);
  RightRow->setContentsMargins(0, 0, 0, 0);
  RightRow->setSpacing(8);
  sep = new TztSeparator(Qt::Vertical, this);
  sep->setObjectName("sep");
  RightRow->addWidget(sep);

  // The preview side: the picture grows with the pane, keeping at least its design size.
  auto* Right = new QVBoxLayout();
  Right->setSpacing(4);
  RightRow->addLayout(Right, 1);
  pnlPreview = new TZtPanel(this);
  pnlPreview->setObjectName("pnlPreview");
  pnlPreview->SetColor(Qt::black);
  pnlPreview->SetBorder(TZtPanel::bsNone);
  pnlPreview->setMinimumSize(248, 186);
  pnlPreview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  Right->addWidget(pnlPreview, 3);
  tbPreviewProgress = new QSlider(Qt::Horizontal, this);
  tbPreviewProgress->setObjectName("tbPreviewProgress");
  tbPreviewProgress->setTickPosition(QSlider::NoTicks);
  tbPreviewProgress->setRange(0, 0);
  tbPreviewProgress->setMinimumWidth(248);
  Right->addWidget(tbPreviewProgress);
  lblPreviewPosition = new QLabel("00:00:00 / 00:00:00", this);
  lblPreviewPosition->setObjectName("lblPreviewPosition");
  lblPreviewPosition->setAlignment(Qt::AlignCenter);
  Right->addWidget(lblPreviewPosition);
  tbPreview = new QToolBar(this);
  tbPreview->setObjectName("tbPreview");
  tbPreview->setIconSize(QSize(24, 24));
  tbPreview->setToolButtonStyle(Qt::ToolButtonIconOnly);
  itmPreviewPlayPauseResume = new QToolButton(tbPreview);
  itmPreviewPlayPauseResume->setObjectName("itmPreviewPlayPauseResume");
  itmPreviewPlayPauseResume->setDefaultAction(actPreviewPlay);
  tbPreview->addWidget(itmPreviewPlayPauseResume);
  tbPreview->addAction(actPreviewStop);
  // Icon-only buttons: reachable by Tab, and their action's caption is their accessible name.
  itmPreviewPlayPauseResume->setFocusPolicy(Qt::TabFocus);
  if (QWidget* Stop = tbPreview->widgetForAction(actPreviewStop)) Stop->setFocusPolicy(Qt::TabFocus);
  cbMute = new QCheckBox("Mute", tbPreview);
  cbMute->setObjectName("cbMute");
  tbPreview->addSeparator();
  tbPreview->addWidget(cbMute);
  Right->addWidget(tbPreview, 0, Qt::AlignHCenter);
  Right->addStretch(1);

  auto MakeLink = [this](const char* Name, const QString& Caption) {
    auto* Link = new QLabel(Caption, this);
    Link->setObjectName(Name);
    Link->setAlignment(Qt::AlignCenter);
    Link->setCursor(Qt::PointingHandCursor);
    Link->setForegroundRole(QPalette::Link);
    Link->installEventFilter(this);
    return Link;
  };
  lblQuickStartGuide = MakeLink("lblQuickStartGuide", "Getting Started");
  lblVisitProductHomePage = MakeLink("lblVisitProductHomePage", "Visit Product Home Page");
  Right->addWidget(lblQuickStartGuide);
  Right->addWidget(lblVisitProductHomePage);

  stbMain = new QStatusBar(this);
  stbMain->setObjectName("stbMain");
  stbMain->setSizeGripEnabled(true);
  Root->addWidget(stbMain);

  pmFiles = new QMenu(this);
  pmFiles->setObjectName("pmFiles");
  pmFiles->addAction(actFileAdd);
  pmFiles->addAction(actEditDelete);
  pmFiles->addAction(actEditClear);
  pmFiles->addAction(actEditMoveUp);
  pmFiles->addAction(actEditMoveDown);
  pmFiles->addSeparator();
  pmFiles->addAction(actFileProperties);

  // The design size at 96 dpi (Qt scales it on high-dpi screens) is where the window starts and the
  // least it shrinks to.
  setMinimumSize(kClientWidth, kClientHeight);
  resize(kClientWidth, kClientHeight);
  splMain->setSizes({kClientWidth - 270, 270});
}

void TMainForm::BuildMenus() {
  auto* Bar = new QMenuBar(this);
  Bar->setObjectName("mbMain");
  layout()->setMenuBar(Bar);
  auto AddMenu = [this, Bar](const char* Name, const QString& Title) {
    auto* Menu = new QMenu(Title, this);
    Menu->setObjectName(Name);
    Bar->addMenu(Menu);
    return Menu;
  };
  QMenu* File = AddMenu("itmFile", "&File");
  File->addAction(actFileAdd);
  File->addAction(actFileStart);
  File->addSeparator();
  File->addAction(actFileProperties);
  File->addSeparator();
  File->addAction(actFileExit);
  QMenu* Edit = AddMenu("itmEdit", "&Edit");
  Edit->addAction(actEditUndo);
  Edit->addSeparator();
  Edit->addAction(actEditDelete);
  Edit->addAction(actEditClear);
  Edit->addAction(actEditMoveUp);
  Edit->addAction(actEditMoveDown);
  QMenu* Tools = AddMenu("itmTools", "&Tools");
  Tools->addAction(actToolsOptions);
  QMenu* Help = AddMenu("itmHelp", "&Help");
  Help->addAction(actHelpHelp);
  Help->addAction(actHelpQuickStartGuide);
  Help->addSeparator();
  Help->addAction(actHelpCheckForUpdates);
  Help->addAction(actHelpVisitProductHomePage);
  Help->addSeparator();
  Help->addAction(actHelpAbout);
}

TProfile* TMainForm::SelectedProfile() const { return ProfileOfItem(cbProfile, cbProfile->currentIndex()); }

int TMainForm::SelectedIndex() const {
  QTreeWidgetItem* Current = lvFiles->currentItem();
  if (Current && Current->isSelected()) return lvFiles->indexOfTopLevelItem(Current);
  const std::vector<int> Rows = SelectedRows();
  return Rows.empty() ? -1 : Rows.front();
}

std::vector<int> TMainForm::SelectedRows() const {
  std::vector<int> Rows;
  for (const QModelIndex& Index : lvFiles->selectionModel()->selectedRows()) Rows.push_back(Index.row());
  std::sort(Rows.begin(), Rows.end());
  return Rows;
}

void TMainForm::SelectRow(int Index) {
  QTreeWidgetItem* Row = lvFiles->topLevelItem(Index);
  if (!Row) {
    lvFiles->clearSelection();
    return;
  }
  SelectRows({Index});
}

void TMainForm::SelectRows(const std::vector<int>& Rows) {
  // Runs of neighbouring rows as one range each: the view's cost grows with the ranges.
  QItemSelection Selection;
  const int Count = lvFiles->topLevelItemCount(), LastColumn = lvFiles->columnCount() - 1;
  for (size_t I = 0; I < Rows.size();) {
    size_t End = I + 1;
    while (End < Rows.size() && Rows[End] == Rows[End - 1] + 1) ++End;
    const int First = std::max(Rows[I], 0), Last = std::min(Rows[End - 1], Count - 1);
    if (First <= Last) Selection.select(lvFiles->model()->index(First, 0), lvFiles->model()->index(Last, LastColumn));
    I = End;
  }
  // One selection change, however many rows.
  lvFiles->selectionModel()->select(Selection, QItemSelectionModel::ClearAndSelect);
  if (!Rows.empty()) {
    if (QTreeWidgetItem* Last = lvFiles->topLevelItem(Rows.back())) {
      lvFiles->selectionModel()->setCurrentIndex(lvFiles->model()->index(Rows.back(), 0), QItemSelectionModel::NoUpdate);
      lvFiles->scrollToItem(Last);
    }
  }
}

bool TMainForm::HasRunWindow() const {
  return isSignalConnected(QMetaMethod::fromSignal(&TMainForm::RunWindowRequested));
}

// Qt may call these with a lock of this object held: the states are looked at again from the event loop.
void TMainForm::connectNotify(const QMetaMethod& Signal) {
  if (Signal == QMetaMethod::fromSignal(&TMainForm::RunWindowRequested))
    QMetaObject::invokeMethod(this, &TMainForm::UpdateActions, Qt::QueuedConnection);
}

void TMainForm::disconnectNotify(const QMetaMethod& Signal) {
  if (Signal == QMetaMethod::fromSignal(&TMainForm::RunWindowRequested))
    QMetaObject::invokeMethod(this, &TMainForm::UpdateActions, Qt::QueuedConnection);
}

void TMainForm::UpdateActions() {
  const bool RunWindow = HasRunWindow();
  const TMainActionStates S = ComputeMainActionStates(lvFiles->topLevelItemCount(), SelectedRows(), RunWindow);
  actFileStart->setEnabled(S.FileStart);
  TUIWindowUtils::SetHint(actFileStart, RunWindow ? QString() : QString("The conversion window is not available in this build."));
  actEditClear->setEnabled(S.EditClear);
  actEditDelete->setEnabled(S.EditDelete);
  actFileProperties->setEnabled(S.FileProperties);
  actPreviewPlay->setEnabled(S.PreviewPlay);
  actEditMoveUp->setEnabled(S.EditMoveUp);
  actEditMoveDown->setEnabled(S.EditMoveDown);
  actEditUndo->setEnabled(!FUndo.empty());
  pmFiles->setDefaultAction(S.PropertiesIsDefault ? actFileProperties : actFileAdd);
  // Without any profile there is nothing to copy for a new job.
  actFileAdd->setEnabled(cbProfile->count() > 0);
  actProfileSettings->setEnabled(cbProfile->count() > 0);
}

void TMainForm::FillRow(QTreeWidgetItem* Row, const TToBeConvertedFile& Job) {
  Row->setText(fcName, QString::fromStdString(std::filesystem::path(Job.FileName()).filename().string()));
  // "…" until the probe threads have read the duration.
  Row->setText(fcDuration, Job.Probed() || !Job.Problem.empty() ? Q(TMOXUtils::FormatDuration(Job.Duration))
                                                                 : kPendingDuration);
  Row->setText(fcTarget, Job.Profile() ? Q(Job.Profile()->ShortName()) : QString());
  Row->setTextAlignment(fcDuration, Qt::AlignCenter);
  Row->setTextAlignment(fcTarget, Qt::AlignCenter);
  if (Job.Problem.empty()) {
    Row->setToolTip(fcName, Q(Job.FileName()));
    Row->setIcon(fcName, QIcon());
  } else {
    Row->setToolTip(fcName, Q(Job.FileName()) + "\n" + Q(Job.Problem));
    Row->setIcon(fcName, style()->standardIcon(QStyle::SP_MessageBoxWarning));
  }
}

QTreeWidgetItem* TMainForm::NewRow(TToBeConvertedFile& Job) {
  auto* Row = new QTreeWidgetItem();
  FillRow(Row, Job);
  return Row;
}

void TMainForm::StartProbe(const TToBeConvertedFile& Job) {
  if (!Job.Probed() && Job.Problem.empty()) FProbes->Submit(Job.Id(), Job.FileName());
}

size_t TMainForm::ProbesPending() const {
  return FProbes ? FProbes->Pending() : 0;
}

void TMainForm::ProbesArrived() {
  std::vector<TProbeResult> Results;
  {
    std::lock_guard<std::mutex> Hold(FArrivedLock);
    Results.swap(FArrived);
  }
  // One walk over the list serves the whole batch (a batch may hold thousands of results), and it
  // starts where the last one ended: the pool reads the files in list order, so the walk is short.
  // A job removed meanwhile is not there any more (nor in the undo list: it is probed again when it
  // comes back).
  std::unordered_map<uint64_t, const TProbeResult*> Arrived;
  Arrived.reserve(Results.size());
  for (const TProbeResult& Result : Results) Arrived[Result.Id] = &Result;
  const int Count = FJobs->Count();
  for (int Step = 0, I = Count > 0 ? FProbeCursor % Count : 0; Step < Count && !Arrived.empty(); ++Step, I = (I + 1) % Count) {
    TToBeConvertedFile* Job = FJobs->Items(I);
    const auto Found = Arrived.find(Job->Id());
    if (Found == Arrived.end()) continue;
    Job->SetProbedDuration(Found->second->Duration);
    // A file no probe can read is no file to convert: its row says so (the run would fail it).
    if (!Found->second->Error.empty()) Job->Problem = Found->second->Error;
    Arrived.erase(Found);
    FProbeCursor = I;
    if (QTreeWidgetItem* Row = lvFiles->topLevelItem(I)) FillRow(Row, *Job);
  }
  ShowProbeStatus();
}

void TMainForm::ShowProbeStatus() {
  const size_t Pending = ProbesPending();
  QString Text = FAddedMessage;
  if (Pending > 0) {
    const QString Reading = Q(FormatMessage(TMOXRSStore::ProbingFilesFmt(), {std::to_string(Pending)}));
    Text = Text.isEmpty() ? Reading : Text + "  " + Reading;
  }
  stbMain->showMessage(Text);
}

void TMainForm::AddFiles(const QStringList& Paths) {
  std::vector<std::filesystem::path> Given;
  for (const QString& Path : Paths) Given.emplace_back(Path.toStdString());
  TBusyCursor Busy;
  TExpandedPaths Expanded = TMediaFileTypes::Expand(Given);
  // Files given by name are taken as they are, except what is no file to convert: a FIFO, a socket
  // or a device would hold a probe for ever (a folder's walk leaves them out already).
  const size_t Before = Expanded.Files.size();
  std::erase_if(Expanded.Files, [](const std::filesystem::path& File) { return !RefusedSourceReason(File.string()).empty(); });
  Expanded.NotRegular += int(Before - Expanded.Files.size());
  // The selected row's profile, else the combo's: the whole batch copies it.
  const int Selected = SelectedIndex();
  const TProfile* Profile = Selected >= 0 ? FJobs->Items(Selected)->Profile() : SelectedProfile();
  if (!Profile) return;
  QList<QTreeWidgetItem*> Rows;
  Rows.reserve(qsizetype(Expanded.Files.size()));
  // One clone through the XML form; each job gets a plain copy of it (thousands of files add fast).
  const std::unique_ptr<TProfile> Copy = Profile->Clone();
  for (const auto& File : Expanded.Files) {
    TToBeConvertedFile* Job = FJobs->AddPending(File.string(), std::make_unique<TProfile>(*Copy));
    Rows << NewRow(*Job);
    StartProbe(*Job);
  }
  lvFiles->addTopLevelItems(Rows);
  if (!Rows.isEmpty()) {
    SelectRow(lvFiles->topLevelItemCount() - 1);
    ListChanged();
  }
  // What was left out, and why.
  FAddedMessage.clear();
  if (Expanded.LeftOut() > 0) {
    QStringList Why;
    auto Reason = [&Why](int Count, const std::string& Format) {
      if (Count > 0) Why << Q(FormatMessage(Format, {std::to_string(Count)}));
    };
    Reason(Expanded.NotMedia, TMOXRSStore::LeftOutNotMediaFmt());
    Reason(Expanded.NotRegular, TMOXRSStore::LeftOutNotRegularFmt());
    Reason(Expanded.Missing, TMOXRSStore::LeftOutMissingFmt());
    Reason(Expanded.Unreadable, TMOXRSStore::LeftOutUnreadableFmt());
    FAddedMessage = Q(FormatMessage(TMOXRSStore::FilesAddedFmt(), {std::to_string(Expanded.Files.size()),
                                                                    std::to_string(Expanded.LeftOut()),
                                                                    Joined(Why).toStdString()}));
  }
  ShowProbeStatus();
  UpdateActions();
}

void TMainForm::FilesFromAnotherStart(const QStringList& Paths) {
  if (isMinimized()) showNormal();
  show();
  TUIWindowUtils::BringToFront(this);
  // A modal window (the run, a dialog) is open: the files wait until the list can take them.
  if (QApplication::activeModalWidget() && QApplication::activeModalWidget() != this) {
    QTimer::singleShot(500, this, [this, Paths] { FilesFromAnotherStart(Paths); });
    return;
  }
  if (!Paths.isEmpty() && actFileAdd->isEnabled()) AddFiles(Paths);
}

void TMainForm::ListChanged(bool KeepUndo) {
  if (!KeepUndo) FUndo.clear();
  FQueueDirty = true;
  FQueueTimer->start();
}

void TMainForm::SaveQueue() {
  FQueueTimer->stop();
  FQueueDirty = false;
  try {
    const std::filesystem::path File = TAppInfo::GetQueueFile();
    if (FQueueUnreadable) {
      // The file that could not be read is kept beside the new one, never overwritten.
      std::error_code Error;
      std::filesystem::rename(File, File.string() + ".unreadable", Error);
      // Still there (the way aside is blocked): nothing is written; the next change tries again.
      std::error_code Missing;
      if (Error && std::filesystem::exists(File, Missing))
        throw std::runtime_error(File.string() + ".unreadable: " + Error.message());
      FQueueUnreadable = false;
    }
    TJobQueueFile::Save(File, *FJobs);
  } catch (const std::exception& Error) {
    stbMain->showMessage(Q(FormatMessage(TMOXRSStore::QueueNotSavedFmt(), {Error.what()})));
  }
}

void TMainForm::RestoreQueue() {
  std::vector<TQueuedJobEntry> Entries;
  try {
    Entries = TJobQueueFile::Load(TAppInfo::GetQueueFile());
  } catch (const std::exception& Error) {
    // The file stays as it is; the next save puts it aside as "queue.xml.unreadable".
    FQueueUnreadable = true;
    stbMain->showMessage(Q(FormatMessage(TMOXRSStore::QueueNotRestoredFmt(), {Error.what()})));
    return;
  }
  if (Entries.empty()) return;
  QList<QTreeWidgetItem*> Rows;
  for (TQueuedJobEntry& Entry : Entries) {
    TToBeConvertedFile* Job = FJobs->AddPending(Entry.FileName, std::move(Entry.Profile));
    Job->Problem = TJobQueueFile::SourceProblem(Entry.FileName);
    Rows << NewRow(*Job);
    StartProbe(*Job);
  }
  lvFiles->addTopLevelItems(Rows);
  ShowProbeStatus();
}

void TMainForm::RefreshProfiles() {
  const std::string Shown = cbProfile->currentText().toStdString();
  FillProfileCombo(cbProfile, *FProfiles, Shown, true);
  lvFilesSelectionChanged();
}

void TMainForm::lvFilesSelectionChanged() {
  const int Selected = SelectedIndex();
  if (Selected >= 0) {
    const TProfile* Profile = FJobs->Items(Selected)->Profile();
    TSignalSuspension Suspended(cbProfile, "currentIndexChanged");
    cbProfile->setCurrentIndex(
        Profile ? cbProfile->findText(Q(Profile->DisplayName()), Qt::MatchFixedString) : -1);
  }
  UpdateActions();
}

void TMainForm::cbProfileChange(int Index) {
  const std::vector<int> Selected = SelectedRows();
  TProfile* Profile = ProfileOfItem(cbProfile, Index);
  if (Selected.empty() || !Profile) return;
  // Every selected job gets a copy of its own: one clone through the XML form, plain copies of it
  // for the jobs (thousands may be selected).
  const std::unique_ptr<TProfile> Copy = Profile->Clone();
  for (int Row : Selected) {
    TToBeConvertedFile* Job = FJobs->Items(Row);
    Job->SetProfile(std::make_unique<TProfile>(*Copy));
    FillRow(lvFiles->topLevelItem(Row), *Job);
  }
  ListChanged();
  UpdateActions();
}

void TMainForm::MoveSelected(int Delta) {
  const std::vector<int> Selected = SelectedRows();
  std::vector<int> Order(size_t(FJobs->Count()));
  for (size_t I = 0; I < Order.size(); ++I) Order[I] = int(I);
  const std::vector<int> Moved = MoveRows(Order, Selected, Delta);
  if (Moved == Selected) return;
  const int Current = SelectedIndex();
  FJobs->Reorder(Order);
  if (Selected.size() <= kRowByRowLimit) {
    // In the order MoveRows swapped them.
    auto MoveOne = [this, Delta](int Index) {
      QTreeWidgetItem* Row = lvFiles->takeTopLevelItem(Index);
      lvFiles->insertTopLevelItem(Index + Delta, Row);
    };
    if (Delta < 0)
      for (int Index : Selected) MoveOne(Index);
    else
      for (auto It = Selected.rbegin(); It != Selected.rend(); ++It) MoveOne(*It);
  } else {
    const QList<QTreeWidgetItem*> Rows = TakeAllRows();
    QList<QTreeWidgetItem*> Reordered;
    Reordered.reserve(Rows.size());
    for (int Old : Order) Reordered << Rows[Old];
    PutAllRows(Reordered, Current + Delta);
  }
  SelectRows(Moved);
  if (QTreeWidgetItem* Row = lvFiles->topLevelItem(Current + Delta))
    lvFiles->selectionModel()->setCurrentIndex(lvFiles->indexFromItem(Row), QItemSelectionModel::NoUpdate);
  ListChanged();
  UpdateActions();
}

QList<QTreeWidgetItem*> TMainForm::TakeAllRows() {
  const QSignalBlocker Quiet(lvFiles);  // the caller tells of the new selection once it is done
  lvFiles->selectionModel()->clear();
  return lvFiles->invisibleRootItem()->takeChildren();
}

void TMainForm::PutAllRows(const QList<QTreeWidgetItem*>& Rows, int Current) {
  {
    const QSignalBlocker Quiet(lvFiles);
    lvFiles->addTopLevelItems(Rows);
  }
  if (QTreeWidgetItem* Row = lvFiles->topLevelItem(std::clamp(Current, 0, int(Rows.size()) - 1))) {
    lvFiles->selectionModel()->setCurrentIndex(lvFiles->indexFromItem(Row), QItemSelectionModel::NoUpdate);
    lvFiles->scrollToItem(Row);
  }
}

void TMainForm::RemoveRows(const std::vector<int>& Rows) {
  if (Rows.empty()) return;
  for (int Row : Rows) FPreview->JobRemoved(FJobs->Items(Row)->FileName());
  if (Rows.size() <= kRowByRowLimit) {
    // From the end, so the indices of the rows still to go stay valid.
    for (auto It = Rows.rbegin(); It != Rows.rend(); ++It) delete lvFiles->takeTopLevelItem(*It);
  } else {
    const QList<QTreeWidgetItem*> All = TakeAllRows();
    QList<QTreeWidgetItem*> Kept;
    Kept.reserve(All.size() - qsizetype(Rows.size()));
    size_t Next = 0;
    for (int I = 0; I < int(All.size()); ++I)
      if (Next < Rows.size() && Rows[Next] == I) {
        delete All[I];
        ++Next;
      } else {
        Kept << All[I];
      }
    PutAllRows(Kept, Rows.front());
  }
  std::vector<std::unique_ptr<TToBeConvertedFile>> Taken = FJobs->TakeRows(Rows);
  std::vector<TToBeConvertedFileList::TPlacedJob> Removed;
  Removed.reserve(Rows.size());
  for (size_t I = 0; I < Rows.size(); ++I) Removed.emplace_back(Rows[I], std::move(Taken[I]));
  ListChanged();
  FUndo = std::move(Removed);
  stbMain->showMessage(Q(FormatMessage(TMOXRSStore::JobsRemovedFmt(), {std::to_string(Rows.size())})));
  lvFilesSelectionChanged();
}

void TMainForm::actFileAddExecute() {
  std::unique_ptr<TztOpenDialog> Dialog = TMOXDialogFactory::CreateOpenDialog(this);
  if (Dialog->Execute()) AddFiles(Dialog->Files());
}

void TMainForm::actFileStartExecute() {
  if (!HasRunWindow() || FJobs->Count() == 0) return;
  emit RunWindowRequested(*FJobs);
  // The jobs the run converted are no longer part of the saved list.
  ListChanged(true);
}

void TMainForm::actFilePropertiesExecute() {
  const int Index = SelectedIndex();
  if (Index >= 0) TFilePropertiesForm::Execute(FJobs->Items(Index)->FileName(), this);
}

void TMainForm::actFileExitExecute() { close(); }

void TMainForm::actEditDeleteExecute() { RemoveRows(SelectedRows()); }

void TMainForm::actEditClearExecute() {
  std::vector<int> All(size_t(FJobs->Count()));
  for (size_t I = 0; I < All.size(); ++I) All[I] = int(I);
  // Nothing queued for reading is in the list any more (Undo reads the jobs again).
  FProbes->Clear();
  RemoveRows(All);
}

void TMainForm::actEditUndoExecute() {
  if (FUndo.empty()) return;
  // Each job goes back where it was; one past the end of the list as it is now is appended.
  const int Before = FJobs->Count();
  std::vector<int> Back;
  QList<QTreeWidgetItem*> Restored;
  Back.reserve(FUndo.size());
  for (size_t I = 0; I < FUndo.size(); ++I) {
    Back.push_back(std::min(FUndo[I].first, Before + int(I)));
    Restored << NewRow(*FUndo[I].second);
    StartProbe(*FUndo[I].second);  // a result that came while it was away was dropped
  }
  FJobs->InsertRows(std::move(FUndo));
  FUndo.clear();
  if (Back.size() <= kRowByRowLimit) {
    for (size_t I = 0; I < Back.size(); ++I) lvFiles->insertTopLevelItem(Back[I], Restored[qsizetype(I)]);
  } else {
    const QList<QTreeWidgetItem*> Rows = TakeAllRows();
    QList<QTreeWidgetItem*> Merged;
    Merged.reserve(Rows.size() + Restored.size());
    qsizetype From = 0;
    for (size_t I = 0; I < Back.size(); ++I) {
      while (Merged.size() < Back[I]) Merged << Rows[From++];
      Merged << Restored[qsizetype(I)];
    }
    while (From < Rows.size()) Merged << Rows[From++];
    PutAllRows(Merged, Back.back());
  }
  SelectRows(Back);
  stbMain->clearMessage();
  ShowProbeStatus();
  ListChanged();
  UpdateActions();
}

void TMainForm::actEditMoveUpExecute() { MoveSelected(-1); }
void TMainForm::actEditMoveDownExecute() { MoveSelected(+1); }

void TMainForm::actToolsOptionsExecute() { TOptionsForm::Execute(this); }

void TMainForm::actHelpHelpExecute() { THelpUtils::ShowHelp(TAppInfo::GetHelpFile(), "about.htm"); }

void TMainForm::actHelpQuickStartGuideExecute() { THelpUtils::ShowHelp(TAppInfo::GetHelpFile(), "GettingStarted.htm"); }

void TMainForm::actHelpCheckForUpdatesExecute() { CheckForUpdatesCommand(); }

void TMainForm::actHelpVisitProductHomePageExecute() { TShellUtils::Open(TLocal::Instance().GetProductWebsiteURL()); }

void TMainForm::actHelpAboutExecute() { TAboutForm::Execute(this); }

void TMainForm::actProfileSettingsExecute() {
  // The selected job's own copy, else the profile shown in the combo box.
  const int Index = SelectedIndex();
  TToBeConvertedFile* Job = Index >= 0 ? FJobs->Items(Index) : nullptr;
  TProfile* Profile = Job ? Job->Profile() : SelectedProfile();
  if (!Profile) return;
  bool ListChanged = false;
  // The language box offers the selected job's audio tracks (a local probe: the file is read once).
  TStringList AudioLanguages;
  if (Job) {
    std::unique_ptr<TAVProbe> Probe = TFFVCLUtils::CreateProbe();
    AudioLanguages = TProfileSettings::AudioTrackLanguages(Job->FileName(), *Probe);
  }
  if (!TProfileSettingsForm::Execute(*FProfiles, Profile, ListChanged, this, std::move(AudioLanguages))) return;
  {
    // Only the step below touches the job's profile, not the combo box's change event.
    TSignalSuspension Suspended(cbProfile, "currentIndexChanged");
    const std::string Shown = Profile ? Profile->DisplayName() : std::string();
    if (ListChanged)
      FillProfileCombo(cbProfile, *FProfiles, Shown, true);
    else
      cbProfile->setCurrentIndex(cbProfile->findText(Q(Shown), Qt::MatchFixedString));
  }
  if (Job && Profile && Job->Profile() != Profile) {
    Job->SetProfile(Profile->Clone());
    FillRow(lvFiles->topLevelItem(Index), *Job);
  }
  if (Job) this->ListChanged();  // the job's own copy may have been edited
  UpdateActions();
}

void TMainForm::actOpenOutputFolderExecute() { TShellUtils::OpenInFolder(edtOutput->text().toStdString()); }

void TMainForm::edtOutputButtonClick() {
  QString Folder = Q(TOptions::Instance().OutputPath());
  if (!SelectFolder(this, Q(TMOXRSStore::SelectOutputFolderCaption()), QString(), Folder)) return;
  if (!Folder.endsWith('/')) Folder += '/';
  TOptions::Instance().SetOutputPath(Folder.toStdString());
  edtOutput->setText(Q(TOptions::Instance().OutputPath()));
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == lvFiles && Event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Delete) {
    if (actEditDelete->isEnabled()) actEditDelete->trigger();
    return true;
  }
  // In the list Ctrl+A selects every row (the list's own key), elsewhere it adds files.
  if (Watched == lvFiles && Event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(Event)->matches(QKeySequence::SelectAll)) {
    Event->accept();
    return true;
  }
  if (Watched == lvFiles->viewport()) {
    switch (Event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* Drag = static_cast<QDropEvent*>(Event);
        if (Drag->mimeData()->hasUrls() && actFileAdd->isEnabled()) {
          Drag->acceptProposedAction();
          return true;
        }
        break;
      }
      case QEvent::Drop: {
        auto* Drop = static_cast<QDropEvent*>(Event);
        QStringList Paths;
        for (const QUrl& Url : Drop->mimeData()->urls())
          if (Url.isLocalFile()) Paths << Url.toLocalFile();
        Drop->acceptProposedAction();
        if (actFileAdd->isEnabled()) AddFiles(Paths);
        return true;
      }
      case QEvent::MouseButtonDblClick:
        if (SelectedIndex() >= 0 && lvFiles->itemAt(static_cast<QMouseEvent*>(Event)->position().toPoint()))
          actFileProperties->trigger();
        else if (actFileAdd->isEnabled())
          actFileAdd->trigger();
        return true;
      default:
        break;
    }
  } else if (Watched == lblQuickStartGuide || Watched == lblVisitProductHomePage) {
    auto* Link = static_cast<QLabel*>(Watched);
    QFont Font = Link->font();
    switch (Event->type()) {
      case QEvent::Enter:
        Font.setUnderline(true);
        Link->setFont(Font);
        Link->setStyleSheet("color: red;");
        break;
      case QEvent::Leave:
        Font.setUnderline(false);
        Link->setFont(Font);
        Link->setStyleSheet(QString());
        break;
      case QEvent::MouseButtonRelease:
        if (Link->rect().contains(static_cast<QMouseEvent*>(Event)->position().toPoint()))
          (Link == lblQuickStartGuide ? actHelpQuickStartGuide : actHelpVisitProductHomePage)->trigger();
        return true;
      default:
        break;
    }
  }
  return TztBaseForm::eventFilter(Watched, Event);
}

void TMainForm::keyPressEvent(QKeyEvent* Event) {
  // The main window is no dialog: Escape does not close it.
  if (Event->key() == Qt::Key_Escape) {
    Event->ignore();
    return;
  }
  TztBaseForm::keyPressEvent(Event);
}

void TMainForm::moveEvent(QMoveEvent* Event) {
  TztBaseForm::moveEvent(Event);
  ReshowConversionWindow();
}

void TMainForm::resizeEvent(QResizeEvent* Event) {
  TztBaseForm::resizeEvent(Event);
  ReshowConversionWindow();
}

void TMainForm::changeEvent(QEvent* Event) {
  TztBaseForm::changeEvent(Event);
  if (Event->type() == QEvent::WindowStateChange) ReshowConversionWindow();
  // The desktop switched between light and dark: the colours taken from the palette follow.
  if (Event->type() == QEvent::PaletteChange && edtOutput) ApplyPaletteColours();
}

// The output box is read-only: it takes the window's colours of the current palette (light or dark),
// so it reads as a value rather than a field to type in.
void TMainForm::ApplyPaletteColours() {
  QPalette Shown = palette();
  Shown.setColor(QPalette::Base, Shown.color(QPalette::Window));
  Shown.setColor(QPalette::Text, Shown.color(QPalette::WindowText));
  edtOutput->setPalette(Shown);
}

void TMainForm::closeEvent(QCloseEvent* Event) {
  SaveWindowState();
  if (FQueueDirty) SaveQueue();
  TztBaseForm::closeEvent(Event);
}

void TMainForm::RestoreWindowState() {
  // Where it was left; else centred on the screen at its design size.
  if (!TWindowState::RestoreGeometry(this, "MainForm")) {
    if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
      QRect Frame = frameGeometry();
      Frame.moveCenter(Screen->availableGeometry().center());
      move(Frame.topLeft());
    }
  }
  const QByteArray Splitter = TWindowState::Read("MainForm.Splitter");
  if (!Splitter.isEmpty()) splMain->restoreState(Splitter);
  const QByteArray Columns = TWindowState::Read("MainForm.Columns");
  if (!Columns.isEmpty()) {
    lvFiles->header()->restoreState(Columns);
    // Name always takes the rest of the width, whatever was stored.
    lvFiles->header()->setSectionResizeMode(fcName, QHeaderView::Stretch);
    lvFiles->header()->setStretchLastSection(false);
  }
}

void TMainForm::SaveWindowState() {
  TWindowState::SaveGeometry(this, "MainForm");
  TWindowState::Write("MainForm.Splitter", splMain->saveState());
  TWindowState::Write("MainForm.Columns", lvFiles->header()->saveState());
}

// The run window hides itself when minimised; it comes back when the main window is moved, sized or
// restored.
void TMainForm::ReshowConversionWindow() {
  if (isMinimized()) return;
  for (TztBaseForm* Form : findChildren<TztBaseForm*>(Qt::FindDirectChildrenOnly)) {
    if (Form->FormClassName() != "TConvertingForm" || Form->isVisible()) continue;
    Form->show();
    TUIWindowUtils::BringToFront(Form);
  }
}

// ---- Preview pane -------------------------------------------------------------------------------
// The player drives pnlPreview, tbPreviewProgress, lblPreviewPosition and the preview actions; until
// it is wired the pane only shows its controls. SetupPreview runs during construction (library
// folder and mute state), StopPreview at destruction.

void TMainForm::SetupPreview() {
  FPreview = std::make_unique<TPreviewPane>(*this);
  actPreviewPlayPauseResume = MakeAction("actPreviewPlayPauseResume", "Play/Pause", nullptr);
  actPreviewPlayPauseResume->setShortcut(QKeySequence("Ctrl+Space"));
  connect(actPreviewPlayPauseResume, &QAction::triggered, FPreview.get(), &TPreviewPane::PlayPauseResume);
  pmFiles->addSeparator();
  pmFiles->addAction(actPreviewPlay);
  pmFiles->addAction(actPreviewStop);
}

void TMainForm::StopPreview() { FPreview.reset(); }

}  // namespace tessera
