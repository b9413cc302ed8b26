#include "MainFrm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "AboutFrm.h"
#include "AppInfo.h"
#include "FilePropertiesFrm.h"
#include "Images.h"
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
#include "ProfileCombo.h"
#include "ProfileSettingsFrm.h"
#include "ztDialogs.h"
#include "ztHasNewSoftVersionPromptFrm.h"
#include "ztPanel.h"
#include "ztSeparator.h"
#include "ztShellUtils.h"
#include "ztUIUtils.h"

namespace tessera {
namespace {

TMainForm::TRunWindowLauncher& RunWindowLauncher() {
  static TMainForm::TRunWindowLauncher Launcher;
  return Launcher;
}

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

constexpr int kClientWidth = 768;
constexpr int kClientHeight = 540;

}  // namespace

void TMainForm::SetRunWindowLauncher(TRunWindowLauncher Launcher) { RunWindowLauncher() = std::move(Launcher); }

TMainForm::TMainForm(QWidget* Owner) : TztBaseForm(Owner) {
  setObjectName("MainForm");
  BuildControls();
  TranslateForm();

  // Profiles: the system ones, then the user's.
  FProfiles = std::make_unique<TProfileList>();
  FProfiles->LoadFromFolder(TAppInfo::GetProfilesFolder(), true);
  FProfiles->LoadFromFolder(TAppInfo::GetUserProfilesFolder(), false);
  FJobs = std::make_unique<TToBeConvertedFileList>(TAppInfo::GetLibAVFolder().string());

  const QString Title = Q(TAppInfo::GetProductName());
  QApplication::setApplicationDisplayName(Title);
  setWindowTitle(Title);
  SetupPreview();
  for (QAction* Action : tbToolbar->actions()) Action->setIconText(TUIWindowUtils::StripAccelerators(Action->text()));
  edtOutput->setText(Q(TOptions::Instance().OutputPath()));
  FillProfileCombo(cbProfile, *FProfiles, TOptions::Instance().LastUsedProfile());
  UpdateActions();
  TNewsStart::Start();  // the news worker, which also runs the automatic update check
}

TMainForm::~TMainForm() {
  StopPreview();
  const std::string LastUsed = cbProfile->currentText().toStdString();
  // Rows refer to jobs: drop them first, then the jobs, then the profiles.
  lvFiles->clear();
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
                 Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  setWindowIcon(TImages::AppIcon());

  actFileAdd = MakeAction("actFileAdd", "&Add...", &TMainForm::actFileAddExecute, iiAdd);
  actFileAdd->setShortcut(QKeySequence("Ctrl+A"));
  actFileStart = MakeAction("actFileStart", "&Start Convert", &TMainForm::actFileStartExecute, iiStartConvert);
  actFileStart->setShortcuts({QKeySequence("F5"), QKeySequence("Ctrl+S")});
  actFileProperties = MakeAction("actFileProperties", "&Properties...", &TMainForm::actFilePropertiesExecute);
  actFileExit = MakeAction("actFileExit", "E&xit", &TMainForm::actFileExitExecute);
  actEditDelete = MakeAction("actEditDelete", "&Delete", &TMainForm::actEditDeleteExecute, iiDelete);
  actEditClear = MakeAction("actEditClear", "&Clear", &TMainForm::actEditClearExecute, iiClear);
  actEditMoveUp = MakeAction("actEditMoveUp", "Move &Up", &TMainForm::actEditMoveUpExecute, iiMoveUp);
  actEditMoveDown = MakeAction("actEditMoveDown", "&Move Down", &TMainForm::actEditMoveDownExecute, iiMoveDown);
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

  auto* Body = new QHBoxLayout();
  Body->setContentsMargins(8, 6, 8, 8);
  Body->setSpacing(8);
  Root->addLayout(Body, 1);

  // The job list side.
  auto* Left = new QVBoxLayout();
  Left->setSpacing(6);
  lvFiles = new QTreeWidget(this);
  lvFiles->setObjectName("lvFiles");
  lvFiles->setRootIsDecorated(false);
  lvFiles->setUniformRowHeights(true);
  lvFiles->setSelectionMode(QAbstractItemView::SingleSelection);
  lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvFiles->setSortingEnabled(false);
  lvFiles->setAllColumnsShowFocus(true);
  lvFiles->setColumnCount(3);
  lvFiles->setHeaderLabels({"Name", "Duration", "Target"});
  lvFiles->headerItem()->setTextAlignment(1, Qt::AlignCenter);
  lvFiles->headerItem()->setTextAlignment(2, Qt::AlignCenter);
  lvFiles->header()->setSectionsClickable(false);
  lvFiles->header()->setSectionsMovable(false);
  lvFiles->header()->setStretchLastSection(false);
  lvFiles->setColumnWidth(0, 250);
  lvFiles->setColumnWidth(1, 100);
  lvFiles->setColumnWidth(2, 100);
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
  auto* Ellipsis = new QAction("...", edtOutput);
  Ellipsis->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  Ellipsis->setToolTip("...");
  edtOutput->addAction(Ellipsis, QLineEdit::TrailingPosition);
  connect(Ellipsis, &QAction::triggered, this, &TMainForm::edtOutputButtonClick);
  btnOpen = new QPushButton(this);
  btnOpen->setObjectName("btnOpen");
  TUIWindowUtils::BindButton(btnOpen, actOpenOutputFolder);
  lblOutput->setBuddy(edtOutput);
  OutputRow->addWidget(lblOutput);
  OutputRow->addWidget(edtOutput, 1);
  OutputRow->addWidget(btnOpen);
  Left->addLayout(OutputRow);
  // Both labels as wide as the wider one, so the boxes line up.
  const int LabelWidth = std::max(lblProfile->sizeHint().width(), lblOutput->sizeHint().width());
  lblProfile->setMinimumWidth(LabelWidth);
  lblOutput->setMinimumWidth(LabelWidth);
  Body->addLayout(Left, 1);

  sep = new TztSeparator(Qt::Vertical, this);
  sep->setObjectName("sep");
  Body->addWidget(sep);

  // The preview side.
  auto* Right = new QVBoxLayout();
  Right->setSpacing(4);
  pnlPreview = new TZtPanel(this);
  pnlPreview->setObjectName("pnlPreview");
  pnlPreview->SetColor(Qt::black);
  pnlPreview->SetBorder(TZtPanel::bsNone);
  pnlPreview->setFixedSize(248, 186);
  Right->addWidget(pnlPreview, 0, Qt::AlignHCenter);
  tbPreviewProgress = new QSlider(Qt::Horizontal, this);
  tbPreviewProgress->setObjectName("tbPreviewProgress");
  tbPreviewProgress->setTickPosition(QSlider::NoTicks);
  tbPreviewProgress->setRange(0, 0);
  tbPreviewProgress->setFixedWidth(248);
  Right->addWidget(tbPreviewProgress, 0, Qt::AlignHCenter);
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
  Body->addLayout(Right);

  pmFiles = new QMenu(this);
  pmFiles->setObjectName("pmFiles");
  pmFiles->addAction(actFileAdd);
  pmFiles->addAction(actEditDelete);
  pmFiles->addAction(actEditClear);
  pmFiles->addAction(actEditMoveUp);
  pmFiles->addAction(actEditMoveDown);
  pmFiles->addSeparator();
  pmFiles->addAction(actFileProperties);

  // The design size at 96 dpi; Qt scales it on high-dpi screens.
  setFixedSize(kClientWidth, kClientHeight);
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
  const QList<QTreeWidgetItem*> Selected = lvFiles->selectedItems();
  return Selected.isEmpty() ? -1 : lvFiles->indexOfTopLevelItem(Selected.first());
}

void TMainForm::SelectRow(int Index) {
  QTreeWidgetItem* Row = lvFiles->topLevelItem(Index);
  if (!Row) {
    lvFiles->clearSelection();
    return;
  }
  lvFiles->setCurrentItem(Row);
  Row->setSelected(true);
  lvFiles->scrollToItem(Row);
}

void TMainForm::UpdateActions() {
  const TMainActionStates S =
      ComputeMainActionStates(lvFiles->topLevelItemCount(), SelectedIndex(), bool(RunWindowLauncher()));
  actFileStart->setEnabled(S.FileStart);
  TUIWindowUtils::SetHint(actFileStart, RunWindowLauncher() ? QString() : QString("The conversion window is not available in this build."));
  actEditClear->setEnabled(S.EditClear);
  actEditDelete->setEnabled(S.EditDelete);
  actFileProperties->setEnabled(S.FileProperties);
  actPreviewPlay->setEnabled(S.PreviewPlay);
  actEditMoveUp->setEnabled(S.EditMoveUp);
  actEditMoveDown->setEnabled(S.EditMoveDown);
  pmFiles->setDefaultAction(S.PropertiesIsDefault ? actFileProperties : actFileAdd);
  // Without any profile there is nothing to copy for a new job.
  actFileAdd->setEnabled(cbProfile->count() > 0);
  actProfileSettings->setEnabled(cbProfile->count() > 0);
}

void TMainForm::FillRow(QTreeWidgetItem* Row, const TToBeConvertedFile& Job) {
  Row->setText(0, QString::fromStdString(std::filesystem::path(Job.FileName()).filename().string()));
  Row->setText(1, Q(TMOXUtils::FormatDuration(Job.Duration)));
  Row->setText(2, Job.Profile() ? Q(Job.Profile()->ShortName()) : QString());
  Row->setTextAlignment(1, Qt::AlignCenter);
  Row->setTextAlignment(2, Qt::AlignCenter);
  Row->setToolTip(0, Q(Job.FileName()));
}

void TMainForm::AddJob(const std::string& FileName, const TProfile& Profile) {
  TToBeConvertedFile* Job = FJobs->Add(FileName, Profile.Clone());
  if (!Job) return;  // not a file to convert (a FIFO, a socket, a device)
  auto* Row = new QTreeWidgetItem(lvFiles);
  FillRow(Row, *Job);
  SelectRow(lvFiles->topLevelItemCount() - 1);
  UpdateActions();
}

void TMainForm::AddFiles(const QStringList& Paths) {
  std::vector<std::filesystem::path> Given;
  for (const QString& Path : Paths) Given.emplace_back(Path.toStdString());
  TBusyCursor Busy;
  const std::vector<std::filesystem::path> Files = TMediaFileTypes::ExpandPaths(Given);
  QElapsedTimer SinceRepaint;
  SinceRepaint.start();
  for (const auto& File : Files) {
    // The selected row's profile, else the combo's; read per file since each added row is selected.
    const int Selected = SelectedIndex();
    const TProfile* Profile = Selected >= 0 ? FJobs->Items(Selected)->Profile() : SelectedProfile();
    if (!Profile) return;
    AddJob(File.string(), *Profile);
    if (SinceRepaint.elapsed() > 100) {  // a long batch keeps the window painted
      QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      SinceRepaint.restart();
    }
  }
}

void TMainForm::RefreshProfiles() {
  const std::string Shown = cbProfile->currentText().toStdString();
  FillProfileCombo(cbProfile, *FProfiles, Shown);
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
  const int Selected = SelectedIndex();
  TProfile* Profile = ProfileOfItem(cbProfile, Index);
  if (Selected < 0 || !Profile) return;
  TToBeConvertedFile* Job = FJobs->Items(Selected);
  Job->SetProfile(Profile->Clone());
  FillRow(lvFiles->topLevelItem(Selected), *Job);
}

void TMainForm::MoveSelected(int Delta) {
  const int Index = SelectedIndex();
  const int Target = Index + Delta;
  if (Index < 0 || Target < 0 || Target >= lvFiles->topLevelItemCount()) return;
  TToBeConvertedFile* Job = FJobs->Items(Index);
  if (Delta < 0)
    FJobs->MoveUp(Job);
  else
    FJobs->MoveDown(Job);
  QTreeWidgetItem* Row = lvFiles->takeTopLevelItem(Index);
  lvFiles->insertTopLevelItem(Target, Row);
  FillRow(Row, *Job);
  SelectRow(Target);
  UpdateActions();
}

void TMainForm::actFileAddExecute() {
  std::unique_ptr<TztOpenDialog> Dialog = TMOXDialogFactory::CreateOpenDialog(this);
  if (Dialog->Execute()) AddFiles(Dialog->Files());
}

void TMainForm::actFileStartExecute() {
  if (RunWindowLauncher() && FJobs->Count() > 0) RunWindowLauncher()(*this, *FJobs);
}

void TMainForm::actFilePropertiesExecute() {
  const int Index = SelectedIndex();
  if (Index >= 0) TFilePropertiesForm::Execute(FJobs->Items(Index)->FileName(), this);
}

void TMainForm::actFileExitExecute() { close(); }

void TMainForm::actEditDeleteExecute() {
  const int Index = SelectedIndex();
  if (Index < 0) return;
  FPreview->JobRemoved(FJobs->Items(Index)->FileName());
  delete lvFiles->takeTopLevelItem(Index);
  FJobs->Remove(FJobs->Items(Index));
  lvFilesSelectionChanged();
}

void TMainForm::actEditClearExecute() {
  for (int Index = 0; Index < FJobs->Count(); ++Index) FPreview->JobRemoved(FJobs->Items(Index)->FileName());
  lvFiles->clear();
  FJobs->Clear();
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
  if (!TProfileSettingsForm::Execute(*FProfiles, Profile, ListChanged, this)) return;
  {
    // Only the step below touches the job's profile, not the combo box's change event.
    TSignalSuspension Suspended(cbProfile, "currentIndexChanged");
    const std::string Shown = Profile ? Profile->DisplayName() : std::string();
    if (ListChanged)
      FillProfileCombo(cbProfile, *FProfiles, Shown);
    else
      cbProfile->setCurrentIndex(cbProfile->findText(Q(Shown), Qt::MatchFixedString));
  }
  if (Job && Profile && Job->Profile() != Profile) {
    Job->SetProfile(Profile->Clone());
    FillRow(lvFiles->topLevelItem(Index), *Job);
  }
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

// The output box has the tool-tip colours of the current palette.
void TMainForm::ApplyPaletteColours() {
  QPalette Info = palette();
  Info.setColor(QPalette::Base, Info.color(QPalette::ToolTipBase));
  Info.setColor(QPalette::Text, Info.color(QPalette::ToolTipText));
  edtOutput->setPalette(Info);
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
