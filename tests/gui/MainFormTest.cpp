// The main window driven through its real widgets: adding files, per-job profile copies, the action
// states, moving and removing jobs, drag and drop, the output folder, help links, translation and
// the screenshot.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <fstream>

#include "Fixtures.h"
#include "GuiTestUtils.h"
#include "MainFormTestBase.h"
#include "MainFormActions.h"
#include "MainFrm.h"
#include "Options.h"
#include "ProfileCombo.h"
#include "ProfileGroups.h"
#include "ztDialogs.h"
#include "ztPanel.h"
#include "ztIniFiles.h"

using namespace tessera;
using namespace tessera::gui_test;
namespace fs = std::filesystem;

namespace tessera::stand_in {
// Stands in for the run window: the main window re-shows it by its class name (without namespace).
class TConvertingForm : public TztBaseForm {
  Q_OBJECT

 public:
  using TztBaseForm::TztBaseForm;
};
}  // namespace tessera::stand_in

namespace {

class MainForm : public TMainFormTest {};

TEST_F(MainForm, StartsWithTheProfilesGroupedAndTheSettingsShown) {
  auto Form = MakeForm();
  EXPECT_EQ(Form->windowTitle(), "Tessera Video Converter");
  EXPECT_EQ(Form->size(), QSize(768, 540));
  EXPECT_EQ(Form->minimumSize(), QSize(768, 540)) << "the design size is the least";
  ASSERT_GT(Form->cbProfile->count(), 10);
  // General formats, devices, audio: three groups, each sorted, separators between them.
  std::vector<std::vector<TProfileGroup>> Groups(1);
  for (int I = 0; I < Form->cbProfile->count(); ++I) {
    const TProfile* Profile = ProfileOfItem(Form->cbProfile, I);
    if (!Profile) {
      Groups.emplace_back();
      continue;
    }
    Groups.back().push_back(GroupOfProfile(*Profile));
    if (Groups.back().size() > 1 && I > 0 && ProfileOfItem(Form->cbProfile, I - 1)) {
      EXPECT_LE(Form->cbProfile->itemText(I - 1).compare(Form->cbProfile->itemText(I), Qt::CaseInsensitive), 0);
    }
  }
  ASSERT_EQ(Groups.size(), 3u);
  const TProfileGroup Order[] = {TProfileGroup::pgGeneral, TProfileGroup::pgDevice, TProfileGroup::pgAudio};
  for (size_t G = 0; G < 3; ++G)
    for (TProfileGroup Group : Groups[G]) EXPECT_EQ(Group, Order[G]) << "group " << G;
  EXPECT_EQ(Form->cbProfile->currentText(), "MP4 H.264 (.mp4)") << "first start: the common choice";
  EXPECT_EQ(Form->cbProfile->maxVisibleItems(), Form->cbProfile->count());
  EXPECT_EQ(Form->edtOutput->text().toStdString(), TOptions::Instance().OutputPath());
  EXPECT_TRUE(Form->edtOutput->isReadOnly());
  EXPECT_EQ(Form->tbPreviewProgress->maximum(), 0);
  EXPECT_EQ(Form->pnlPreview->minimumSize(), QSize(248, 186));
  for (QAction* Action : Form->tbToolbar->actions())
    if (!Action->isSeparator()) {
      EXPECT_FALSE(Action->iconText().contains(QChar(0x26))) << Action->objectName().toStdString();
    }
}

TEST_F(MainForm, LastUsedProfileIsSelectedAtStartAndStoredAtTheEnd) {
  std::string Chosen;
  {
    auto Form = MakeForm();
    ASSERT_GT(Form->cbProfile->count(), 3);
    Form->cbProfile->setCurrentIndex(3);
    Chosen = Form->cbProfile->currentText().toStdString();
  }
  EXPECT_EQ(TOptions::Instance().LastUsedProfile(), Chosen);
  {
    auto Form = MakeForm();
    EXPECT_EQ(Form->cbProfile->currentText().toStdString(), Chosen);
  }
  TOptions::Instance().SetLastUsedProfile("A Deleted Profile (.xyz)");
  auto Form = MakeForm();
  EXPECT_EQ(Form->cbProfile->currentText(), "MP4 H.264 (.mp4)") << "a profile that is gone: the start profile";
}

TEST_F(MainForm, ThreeFilesAtOnceGetCopiesOfTheCombosProfileAndTheLastIsSelected) {
  auto Form = MakeForm();
  const QString Media = QString::fromStdString(fixtures::Path("h264_aac.mp4").string());
  AnswerOpenDialog({Media, Junk("b.avi"), Junk("c.mkv")});
  Form->actFileAdd->trigger();
  ASSERT_EQ(Form->Jobs().Count(), 3);
  ASSERT_TRUE(WaitForProbes(*Form));
  const TProfile* Combo = Form->SelectedProfile();
  for (int I = 0; I < 3; ++I) {
    const TProfile* Copy = Form->Jobs().Items(I)->Profile();
    EXPECT_NE(Copy, Combo) << "each job owns its own copy";
    EXPECT_EQ(Copy->DisplayName(), Combo->DisplayName());
  }
  EXPECT_NE(Form->Jobs().Items(0)->Profile(), Form->Jobs().Items(1)->Profile());
  const QString Target = QString::fromStdString(Combo->ShortName());
  EXPECT_EQ(Row(*Form, 0), (QStringList{"h264_aac.mp4", "00:00:02", Target}));
  EXPECT_EQ(Row(*Form, 1), (QStringList{"b.avi", "00:00:00", Target})) << "unreadable files are still added";
  EXPECT_EQ(Form->SelectedIndex(), 2);
}

TEST_F(MainForm, ProfileChangesApplyToTheSelectedJobOnlyOrToFilesAddedLater) {
  auto Form = MakeForm();
  ASSERT_GT(Form->cbProfile->count(), 2);
  const std::string First = Form->cbProfile->currentText().toStdString();
  const std::string Second = Form->cbProfile->itemText(Form->cbProfile->currentIndex() == 0 ? 1 : 0).toStdString();
  AnswerOpenDialog({Junk("a.avi"), Junk("b.avi")});
  Form->actFileAdd->trigger();

  // A row is selected: only its job's copy is replaced, and its Target follows.
  Form->SelectRow(0);
  TProfile* Before = Form->Jobs().Items(1)->Profile();
  SelectProfile(*Form, Second);
  EXPECT_EQ(Form->Jobs().Items(0)->Profile()->DisplayName(), Second);
  EXPECT_EQ(Row(*Form, 0)[2].toStdString(), Form->Jobs().Items(0)->Profile()->ShortName());
  EXPECT_EQ(Form->Jobs().Items(1)->Profile(), Before);
  EXPECT_EQ(Before->DisplayName(), First);

  // Selecting a row shows its job's profile without touching the job's copy.
  TProfile* Copy = Form->Jobs().Items(1)->Profile();
  Form->SelectRow(1);
  EXPECT_EQ(Form->cbProfile->currentText().toStdString(), First);
  EXPECT_EQ(Form->Jobs().Items(1)->Profile(), Copy);
  Form->SelectRow(0);
  EXPECT_EQ(Form->cbProfile->currentText().toStdString(), Second);

  // No row selected: the change affects only files added afterwards.
  Form->SelectRow(-1);
  SelectProfile(*Form, First);
  EXPECT_EQ(Form->Jobs().Items(0)->Profile()->DisplayName(), Second);
  AnswerOpenDialog({Junk("c.avi")});
  Form->SelectRow(-1);
  Form->actFileAdd->trigger();
  EXPECT_EQ(Form->Jobs().Items(2)->Profile()->DisplayName(), First);

  // With a row selected, added files copy that row's profile.
  Form->SelectRow(0);
  AnswerOpenDialog({Junk("d.avi")});
  Form->actFileAdd->trigger();
  EXPECT_EQ(Form->Jobs().Items(3)->Profile()->DisplayName(), Second);
}

TEST(MainFormActionStates, FollowTheRowCountAndTheSelection) {
  struct {
    int Rows, Selected;
    bool Start, Clear, Delete, Up, Down, PropertiesDefault;
  } Cases[] = {
      {0, -1, false, false, false, false, false, false},
      {3, -1, true, true, false, false, false, false},
      {1, 0, true, true, true, false, false, true},
      {3, 0, true, true, true, false, true, true},
      {3, 1, true, true, true, true, true, true},
      {3, 2, true, true, true, true, false, true},
  };
  for (const auto& C : Cases) {
    const TMainActionStates S = ComputeMainActionStates(C.Rows, C.Selected, true);
    const std::string Case = std::to_string(C.Rows) + " rows, selected " + std::to_string(C.Selected);
    EXPECT_EQ(S.FileStart, C.Start) << Case;
    EXPECT_EQ(S.EditClear, C.Clear) << Case;
    EXPECT_EQ(S.EditDelete, C.Delete) << Case;
    EXPECT_EQ(S.FileProperties, C.Delete) << Case;
    EXPECT_EQ(S.PreviewPlay, C.Delete) << Case;
    EXPECT_EQ(S.EditMoveUp, C.Up) << Case;
    EXPECT_EQ(S.EditMoveDown, C.Down) << Case;
    EXPECT_EQ(S.PropertiesIsDefault, C.PropertiesDefault) << Case;
  }
  EXPECT_FALSE(ComputeMainActionStates(3, 0, false).FileStart) << "no run window to open";
}

TEST_F(MainForm, MoveDeleteAndClearKeepRowsJobsAndActionStatesInStep) {
  auto Form = MakeForm();
  AnswerOpenDialog({Junk("a.avi"), Junk("b.avi"), Junk("c.avi")});
  Form->actFileAdd->trigger();
  auto JobNames = [&] {
    QStringList Result;
    for (int I = 0; I < Form->Jobs().Count(); ++I)
      Result << QString::fromStdString(fs::path(Form->Jobs().Items(I)->FileName()).filename().string());
    return Result;
  };
  EXPECT_FALSE(Form->actEditMoveDown->isEnabled()) << "the last row cannot move down";
  EXPECT_TRUE(Form->actEditMoveUp->isEnabled());
  EXPECT_EQ(Form->pmFiles->defaultAction(), Form->actFileProperties);

  Form->actEditMoveUp->trigger();
  Form->actEditMoveUp->trigger();
  EXPECT_EQ(Names(*Form), (QStringList{"c.avi", "a.avi", "b.avi"}));
  EXPECT_EQ(JobNames(), Names(*Form));
  EXPECT_EQ(Form->SelectedIndex(), 0);
  EXPECT_FALSE(Form->actEditMoveUp->isEnabled()) << "the first row cannot move up";
  EXPECT_TRUE(Form->actEditMoveDown->isEnabled());

  Form->actEditMoveDown->trigger();
  EXPECT_EQ(Names(*Form), (QStringList{"a.avi", "c.avi", "b.avi"}));
  EXPECT_EQ(JobNames(), Names(*Form));

  Form->SelectRow(0);
  Form->lvFiles->setFocus();
  QTest::keyClick(Form->lvFiles, Qt::Key_Delete);
  EXPECT_EQ(Names(*Form), (QStringList{"c.avi", "b.avi"})) << "the Delete key removes the selected job";
  EXPECT_EQ(JobNames(), Names(*Form));

  Form->SelectRow(-1);
  EXPECT_FALSE(Form->actEditDelete->isEnabled());
  EXPECT_FALSE(Form->actFileProperties->isEnabled());
  EXPECT_FALSE(Form->actPreviewPlay->isEnabled());
  EXPECT_FALSE(Form->actEditMoveUp->isEnabled());
  EXPECT_FALSE(Form->actEditMoveDown->isEnabled());
  EXPECT_TRUE(Form->actEditClear->isEnabled());
  EXPECT_EQ(Form->pmFiles->defaultAction(), Form->actFileAdd);

  Form->actEditClear->trigger();
  EXPECT_EQ(Form->Jobs().Count(), 0);
  EXPECT_EQ(Form->lvFiles->topLevelItemCount(), 0);
  EXPECT_FALSE(Form->actEditClear->isEnabled());
  EXPECT_FALSE(Form->actFileStart->isEnabled());
}

TEST_F(MainForm, StartConvertWaitsForARunWindowAndHandsItTheJobList) {
  auto Form = MakeForm();
  AnswerOpenDialog({Junk("a.avi")});
  Form->actFileAdd->trigger();
  EXPECT_FALSE(Form->actFileStart->isEnabled());
  EXPECT_FALSE(Form->actFileStart->toolTip().isEmpty()) << "the hint says why";
  TToBeConvertedFileList* Handed = nullptr;
  const QMetaObject::Connection RunWindow = QObject::connect(
      Form.get(), &TMainForm::RunWindowRequested, Form.get(), [&](TToBeConvertedFileList& Jobs) { Handed = &Jobs; });
  QCoreApplication::processEvents();
  EXPECT_TRUE(Form->actFileStart->isEnabled()) << "connecting the run window enables Start Convert";
  Form->show();
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  QTest::keyClick(Form->lvFiles, Qt::Key_F5);
  EXPECT_EQ(Handed, &Form->Jobs());
  QObject::disconnect(RunWindow);
  QCoreApplication::processEvents();
  EXPECT_FALSE(Form->actFileStart->isEnabled());
}

TEST_F(MainForm, DroppedFoldersAddTheirMediaFilesRecursivelyInNameOrder) {
  auto Form = MakeForm();
  const fs::path Folder = Sources / "drop";
  for (const char* Name : {"b.mp4", "a.MKV", "readme.txt", "sub/c.avi"}) {
    fs::create_directories((Folder / Name).parent_path());
    std::ofstream(Folder / Name) << "x";
  }
  Form->show();
  QMimeData Data;
  Data.setUrls({QUrl::fromLocalFile(QString::fromStdString(Folder.string())), QUrl::fromLocalFile(Junk("z.wav"))});
  QWidget* Viewport = Form->lvFiles->viewport();
  QDragEnterEvent Enter(QPoint(10, 10), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Viewport, &Enter);
  EXPECT_TRUE(Enter.isAccepted());
  QDropEvent Drop(QPointF(10, 10), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Viewport, &Drop);
  EXPECT_EQ(Names(*Form), (QStringList{"a.MKV", "b.mp4", "c.avi", "z.wav"}));
  EXPECT_EQ(Form->SelectedIndex(), 3);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor is gone afterwards";
}

TEST_F(MainForm, DoubleClickAddsWithoutASelection) {
  auto Form = MakeForm();
  Form->show();
  int Asked = 0;
  TztOpenDialog::SetOpenDialogHook([&](const TztOpenDialog& Dialog, QStringList&) {
    ++Asked;
    EXPECT_TRUE(Dialog.Options() & ofAllowMultiSelect);
    EXPECT_TRUE(Dialog.Filter().startsWith("Video/Audio/Picture Files|"));
    return false;
  });
  QTest::mouseDClick(Form->lvFiles->viewport(), Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_EQ(Asked, 1);
  EXPECT_EQ(Form->Jobs().Count(), 0) << "a cancelled dialog adds nothing";
}

TEST_F(MainForm, OutputFolderIsChosenStoredWithASeparatorAndOpened) {
  auto Form = MakeForm();
  const fs::path Chosen = Temp / "out" / "new";
  SetSelectFolderHook([&](const TSelectFolderRequest& Request, QString& Folder) {
    EXPECT_EQ(Request.Caption, "Please select a output folder:");
    EXPECT_EQ(Request.Folder.toStdString(), TOptions::Instance().OutputPath());
    Folder = QString::fromStdString(Chosen.string());
    return true;
  });
  Form->edtOutputButtonClick();
  SetSelectFolderHook(nullptr);
  EXPECT_EQ(TOptions::Instance().OutputPath(), Chosen.string() + "/");
  EXPECT_EQ(Form->edtOutput->text().toStdString(), Chosen.string() + "/");
  EXPECT_TRUE(fs::is_directory(Chosen)) << "reading the setting back creates the folder";

  Form->btnOpen->click();
  ASSERT_EQ(Shell->Opened.size(), 1u);
  EXPECT_EQ(Shell->Opened[0], Chosen.string() + "/");
}

TEST_F(MainForm, HelpTopicsAndTheHomePageGoThroughTheShell) {
  auto Form = MakeForm();
  Form->actHelpVisitProductHomePage->trigger();
  Form->actHelpHelp->trigger();
  Form->actHelpQuickStartGuide->trigger();
  ASSERT_EQ(Shell->Opened.size(), 3u);
  EXPECT_EQ(Shell->Opened[0].rfind("http", 0), 0u);
  EXPECT_NE(Shell->Opened[1].find("about.htm"), std::string::npos);
  EXPECT_NE(Shell->Opened[2].find("GettingStarted.htm"), std::string::npos);
}

TEST_F(MainForm, HiddenConversionWindowComesBackWhenTheMainWindowMoves) {
  auto Form = MakeForm();
  Form->show();
  auto* Run = new stand_in::TConvertingForm(Form.get());
  Run->hide();
  Form->move(Form->pos() + QPoint(5, 5));
  QApplication::processEvents();
  EXPECT_TRUE(Run->isVisible());
}

// Every captioned control has a German text, and switching back restores the English one.
TEST_F(MainForm, TranslatesCompletelyIntoGermanAndBack) {
  auto Form = MakeForm();
  auto Captions = [&] {
    std::map<std::string, QString> Result;
    for (QObject* Object : Form->findChildren<QObject*>()) {
      const std::string Name = Object->objectName().toStdString();
      if (Name.empty() || Name.rfind("qt_", 0) == 0) continue;
      if (auto* Action = qobject_cast<QAction*>(Object)) Result[Name] = Action->text();
      else if (auto* Menu = qobject_cast<QMenu*>(Object)) Result[Name] = Menu->title();
      else if (auto* Label = qobject_cast<QLabel*>(Object)) Result[Name] = Label->text();
      else if (auto* Check = qobject_cast<QCheckBox*>(Object)) Result[Name] = Check->text();
      else if (auto* Button = qobject_cast<QPushButton*>(Object)) Result[Name] = Button->text();
    }
    Result["lvFiles"] = Form->lvFiles->headerItem()->text(1);
    Result["MainForm"] = Form->windowTitle();
    return Result;
  };
  const auto English = Captions();
  SwitchLanguage("German.lng");
  const auto InGerman = Captions();
  for (const auto& [Name, Text] : English) {
    // No words, or the same word in German.
    if (Name == "lblPreviewPosition" || Name == "lblPreviewMessage" || Name == "pmFiles" || Name == "MainForm" ||
        Name == "actPreviewPause")
      continue;
    EXPECT_NE(InGerman.at(Name), Text) << Name << " stays English";
  }
  EXPECT_EQ(InGerman.at("lvFiles"), "Dauer");
  EXPECT_EQ(InGerman.at("btnSettings"), "Einstellungen...");
  SwitchLanguage("English.lng");
  EXPECT_EQ(Captions(), English);
}

TEST_F(MainForm, FollowsADarkPalette) {
  auto Form = MakeForm();
  const QPalette Light = QApplication::palette();
  QPalette Dark(QColor(0x30, 0x30, 0x30), QColor(0x20, 0x20, 0x20));
  Dark.setColor(QPalette::ToolTipBase, QColor(0x40, 0x40, 0x20));
  Dark.setColor(QPalette::ToolTipText, Qt::white);
  Dark.setColor(QPalette::Link, QColor(0x80, 0xB0, 0xFF));
  QApplication::setPalette(Dark);
  QApplication::processEvents();
  // The read-only output box takes the window's colours: no light tool-tip yellow on a dark desktop.
  EXPECT_EQ(Form->edtOutput->palette().color(QPalette::Base), Dark.color(QPalette::Window));
  EXPECT_EQ(Form->edtOutput->palette().color(QPalette::Text), Dark.color(QPalette::WindowText));
  EXPECT_EQ(Form->lblQuickStartGuide->palette().color(Form->lblQuickStartGuide->foregroundRole()), QColor(0x80, 0xB0, 0xFF));
  Form->show();
  RenderToPng(*Form, "main-window-dark");
  QApplication::setPalette(Light);
}

class MainFormShot : public MainForm, public ::testing::WithParamInterface<const char*> {};

// Renders the window with a few jobs; fails when the picture is blank or a control lies outside the
// window. The PNGs land in <build>/gui-shots/.
TEST_P(MainFormShot, RendersEveryControlInsideTheWindow) {
  const std::string Language = GetParam();
  if (Language != "English") SwitchLanguage(Language + ".lng");
  auto Form = MakeForm();
  AnswerOpenDialog({QString::fromStdString(fixtures::Path("h264_aac.mp4").string()), Junk("holiday.avi"),
                    Junk("interview.mkv")});
  Form->actFileAdd->trigger();
  Form->show();
  QApplication::processEvents();
  const char* Scale = getenv("QT_SCALE_FACTOR");
  const QImage Image = RenderToPng(*Form, "main-window-" + Language + "-scale" + (Scale ? Scale : "1"));
  ASSERT_FALSE(Image.isNull());
  QSet<QRgb> Colours;
  for (int Y = 0; Y < Image.height(); Y += 4)
    for (int X = 0; X < Image.width(); X += 4) Colours.insert(Image.pixel(X, Y));
  EXPECT_GT(Colours.size(), 50) << "the window looks blank";
  const QRect Window = Form->rect();
  for (QWidget* Child : Form->findChildren<QWidget*>()) {
    if (!Child->isVisible() || Child->objectName().isEmpty() || Child->isWindow()) continue;
    const QRect Area(Child->mapTo(Form.get(), QPoint(0, 0)), Child->size());
    EXPECT_TRUE(Window.contains(Area)) << Child->objectName().toStdString() << " lies outside the window";
    EXPECT_GT(Area.width(), 0);
  }
  // The preview pane is black, the job list shows its rows.
  const QPoint Preview = Form->pnlPreview->mapTo(Form.get(), Form->pnlPreview->rect().center());
  const qreal Ratio = Image.devicePixelRatio();
  EXPECT_EQ(QColor(Image.pixel(int(Preview.x() * Ratio), int(Preview.y() * Ratio))), QColor(Qt::black));
}

INSTANTIATE_TEST_SUITE_P(Languages, MainFormShot, ::testing::Values("English", "German"));

}  // namespace

#include "MainFormTest.moc"
