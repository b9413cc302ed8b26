// The main window in daily use: many jobs at once (multi-selection, undo), thousands of files
// without a stall, the job list across a restart, one program per session, a window that remembers
// its size, Qt's own texts translated, accessible controls, and the screenshots of all that.
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeySequence>
#include <QLocalServer>
#include <QLockFile>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <map>

#include "AppInfo.h"
#include "Concurrency.h"
#include "Fixtures.h"
#include "MOXUtils.h"
#include "GuiTestUtils.h"
#include "MainFormTestBase.h"
#include "JobQueueFile.h"
#include "MainFormActions.h"
#include "MainFrm.h"
#include "ProbePool.h"
#include "ProfileCombo.h"
#include "QtTranslations.h"
#include "SingleInstance.h"
#include "ztDialogs.h"
#include "ztPanel.h"

using namespace tessera;
using namespace tessera::gui_test;
namespace fs = std::filesystem;
namespace fx = tessera::fixtures;

namespace {

const QString kPending = QString::fromUtf8("\u2026");

class MainDaily : public TMainFormTest {
 protected:
  static bool WaitForProbes(TMainForm& Form, int TimeoutMs = 30000) {
    return TMainFormTest::WaitForProbes(Form, TimeoutMs);
  }
  // The combo item of a profile other than the start profile.
  static int OtherProfile(TMainForm& Form, const QString& Name) {
    const int Index = Form.cbProfile->findText(Name, Qt::MatchFixedString);
    EXPECT_GE(Index, 0) << Name.toStdString();
    return Index;
  }
  // Copies (hard links) of a few fixtures: Count small media files.
  std::vector<fs::path> ManyFiles(int Count) {
    const std::string_view Kinds[] = {fx::H264AacMp4.Name, fx::PcmWav.Name, fx::VfrMkv.Name, fx::TaggedMp3.Name};
    const fs::path Folder = Temp / "many";
    fs::create_directories(Folder);
    std::vector<fs::path> Files;
    for (int I = 0; I < Count; ++I) {
      const fs::path Source = fx::Path(Kinds[I % 4]);
      char Name[32];
      std::snprintf(Name, sizeof Name, "%05d", I);
      const fs::path Target = Folder / (std::string(Name) + Source.extension().string());
      std::error_code Error;
      fs::create_hard_link(Source, Target, Error);
      if (Error) fs::copy_file(Source, Target);
      Files.push_back(Target);
    }
    return Files;
  }
};

}  // namespace

TEST(MainFormSelection, ActionStatesAndMovesForSeveralRows) {
  struct {
    int Rows;
    std::vector<int> Selected;
    bool Delete, Properties, Up, Down;
  } Cases[] = {
      {5, {}, false, false, false, false},        {5, {2}, true, true, true, true},
      {5, {0, 2}, true, false, false, true},       {5, {1, 4}, true, false, true, false},
      {5, {1, 2, 3}, true, false, true, true},     {5, {0, 1, 2, 3, 4}, true, false, false, false},
  };
  for (const auto& C : Cases) {
    const TMainActionStates S = ComputeMainActionStates(C.Rows, C.Selected, true);
    EXPECT_EQ(S.EditDelete, C.Delete) << C.Selected.size();
    EXPECT_EQ(S.FileProperties, C.Properties) << C.Selected.size();
    EXPECT_EQ(S.PreviewPlay, C.Properties);
    EXPECT_EQ(S.EditMoveUp, C.Up) << C.Selected.size();
    EXPECT_EQ(S.EditMoveDown, C.Down) << C.Selected.size();
    EXPECT_TRUE(S.EditClear);
  }
  struct {
    std::vector<int> Selected;
    int Delta;
    std::vector<int> Order, Moved;
  } Moves[] = {
      {{1, 2}, -1, {1, 2, 0, 3, 4}, {0, 1}},
      {{1, 3}, +1, {0, 2, 1, 4, 3}, {2, 4}},
      {{2, 3}, +1, {0, 1, 4, 2, 3}, {3, 4}},
      {{0, 3}, -1, {0, 1, 2, 3, 4}, {0, 3}},  // the first row cannot go up: nothing moves
      {{4}, +1, {0, 1, 2, 3, 4}, {4}},
  };
  for (const auto& M : Moves) {
    std::vector<int> Order = {0, 1, 2, 3, 4};
    EXPECT_EQ(MoveRows(Order, M.Selected, M.Delta), M.Moved);
    EXPECT_EQ(Order, M.Order);
  }
}

// Five jobs: a profile for three of them, Delete of two, undo; Clear and undo; undo ends with the
// next change.
TEST_F(MainDaily, ProfileDeleteAndUndoActOnTheSelectedRows) {
  auto Form = MakeForm();
  Form->show();
  QStringList Files;
  for (const char* Name : {"a.avi", "b.avi", "c.avi", "d.avi", "e.avi"}) Files << Junk(Name);
  Form->AddFiles(Files);
  ASSERT_EQ(Form->Jobs().Count(), 5);
  const std::string Start = Form->cbProfile->currentText().toStdString();
  EXPECT_EQ(Start, "MP4 H.264 (.mp4)");

  Form->SelectRows({0, 2, 4});
  EXPECT_EQ(Form->SelectedRows(), (std::vector<int>{0, 2, 4}));
  EXPECT_FALSE(Form->actFileProperties->isEnabled()) << "one row only";
  Form->cbProfile->setCurrentIndex(OtherProfile(*Form, "MP3 (.mp3)"));
  std::vector<TProfile*> Copies;
  for (int I = 0; I < 5; ++I) {
    const bool Chosen = I % 2 == 0;
    EXPECT_EQ(Form->Jobs().Items(I)->Profile()->DisplayName(), Chosen ? "MP3 (.mp3)" : Start) << I;
    EXPECT_EQ(Form->lvFiles->topLevelItem(I)->text(2).toStdString(), Form->Jobs().Items(I)->Profile()->ShortName());
    Copies.push_back(Form->Jobs().Items(I)->Profile());
  }
  EXPECT_NE(Copies[0], Copies[2]) << "each job its own copy";

  Form->SelectRows({1, 3});
  QApplication::setActiveWindow(Form.get());
  Form->lvFiles->setFocus();
  QTest::keyClick(Form->lvFiles, Qt::Key_Delete);
  EXPECT_EQ(Names(*Form), (QStringList{"a.avi", "c.avi", "e.avi"}));
  EXPECT_TRUE(Form->actEditUndo->isEnabled());
  EXPECT_TRUE(Form->stbMain->currentMessage().contains("2 job(s) removed")) << Form->stbMain->currentMessage().toStdString();
  QTest::keyClick(Form->lvFiles, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Names(*Form), (QStringList{"a.avi", "b.avi", "c.avi", "d.avi", "e.avi"}));
  for (int I = 0; I < 5; ++I) EXPECT_EQ(Form->Jobs().Items(I)->Profile(), Copies[size_t(I)]) << "the same jobs back";
  EXPECT_EQ(Form->SelectedRows(), (std::vector<int>{1, 3}));
  EXPECT_FALSE(Form->actEditUndo->isEnabled());

  Form->actEditClear->trigger();
  EXPECT_EQ(Form->lvFiles->topLevelItemCount(), 0);
  Form->actEditUndo->trigger();
  EXPECT_EQ(Form->Jobs().Count(), 5);
  EXPECT_EQ(Form->lvFiles->topLevelItemCount(), 5);

  // Move Up takes the selected block one place; the next change ends the undo.
  Form->SelectRows({2, 3});
  Form->actEditDelete->trigger();
  Form->SelectRows({1, 2});
  Form->actEditMoveUp->trigger();
  EXPECT_EQ(Names(*Form), (QStringList{"b.avi", "e.avi", "a.avi"}));
  EXPECT_EQ(Form->SelectedRows(), (std::vector<int>{0, 1}));
  EXPECT_FALSE(Form->CanUndo());
  EXPECT_FALSE(Form->actEditUndo->isEnabled());
}

// Ctrl+A selects every row while the list has the focus; elsewhere it still adds files.
TEST_F(MainDaily, CtrlASelectsAllInTheListAndAddsElsewhere) {
  auto Form = MakeForm();
  Form->show();
  QApplication::setActiveWindow(Form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  Form->AddFiles({Junk("a.avi"), Junk("b.avi"), Junk("c.avi")});
  int Asked = 0;
  TztOpenDialog::SetOpenDialogHook([&](const TztOpenDialog&, QStringList&) {
    ++Asked;
    return false;
  });
  Form->lvFiles->setFocus();
  QTest::keyClick(Form->lvFiles, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Form->SelectedRows(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Asked, 0);
  Form->cbProfile->setFocus();
  QTest::keyClick(Form->cbProfile, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Asked, 1);
}

// 2,000 files: every row at once with "…", the window's event loop serves a 50 ms timer while the
// pool reads the durations, and each duration equals what one probe on one thread finds.
TEST_F(MainDaily, TwoThousandFilesAppearAtOnceAndTheWindowKeepsAnswering) {
  const std::vector<fs::path> Files = ManyFiles(2000);
  std::map<std::string, int64_t> Serial;
  for (const auto& Kind : {fx::H264AacMp4.Name, fx::PcmWav.Name, fx::VfrMkv.Name, fx::TaggedMp3.Name})
    Serial[fs::path(Kind).extension().string()] = TProbePool::ProbeDuration("", fx::Path(Kind).string());
  auto Form = MakeForm();
  Form->show();
  QElapsedTimer Adding;
  Adding.start();
  Form->AddFiles({QString::fromStdString((Temp / "many").string())});
  const qint64 AddMs = Adding.elapsed();
  ASSERT_EQ(Form->lvFiles->topLevelItemCount(), 2000) << "every row at once";
  RecordProperty("add_ms", int(AddMs));
  std::printf("2,000 files added in %lld ms\n", static_cast<long long>(AddMs));
  int StillPending = 0;
  for (int I = 0; I < 2000; ++I) StillPending += Form->lvFiles->topLevelItem(I)->text(1) == kPending;
  EXPECT_GT(StillPending, 0) << "the durations come later";

  QElapsedTimer Clock;
  Clock.start();
  qint64 Last = 0, LongestGap = 0;
  QTimer Tick;
  QObject::connect(&Tick, &QTimer::timeout, [&] {
    LongestGap = std::max(LongestGap, Clock.elapsed() - Last);
    Last = Clock.elapsed();
  });
  Tick.start(50);
  ASSERT_TRUE(WaitForProbes(*Form, 60000));
  Tick.stop();
  EXPECT_LT(LongestGap, 400) << "the 50 ms timer waited " << LongestGap << " ms while probing";
  RecordProperty("longest_gap_ms", int(LongestGap));
  std::printf("longest wait of a 50 ms timer while probing: %lld ms\n", static_cast<long long>(LongestGap));
  RenderToPng(*Form, "main-window-2000-rows");
  for (int I = 0; I < 2000; ++I) {
    const TToBeConvertedFile* Job = Form->Jobs().Items(I);
    ASSERT_TRUE(Job->Probed());
    EXPECT_EQ(Job->Duration, Serial[fs::path(Job->FileName()).extension().string()]) << Job->FileName();
  }
  EXPECT_EQ(Form->lvFiles->topLevelItem(0)->text(1), "00:00:02");
}

// Clear stops the reading of what it removed: no probing on for rows that are gone, and the status
// bar does not count them; Undo reads them again.
TEST_F(MainDaily, ClearStopsTheProbesOfWhatItRemoved) {
  ManyFiles(400);
  auto Form = MakeForm();
  Form->AddFiles({QString::fromStdString((Temp / "many").string())});
  ASSERT_EQ(Form->lvFiles->topLevelItemCount(), 400);
  Form->actEditClear->trigger();
  EXPECT_LE(Form->ProbesPending(), size_t(MachineCores())) << "at most the probes under way";
  EXPECT_FALSE(Form->stbMain->currentMessage().contains("Reading")) << Form->stbMain->currentMessage().toStdString();
  Form->actEditUndo->trigger();
  ASSERT_EQ(Form->lvFiles->topLevelItemCount(), 400);
  ASSERT_TRUE(WaitForProbes(*Form, 60000));
  for (int I = 0; I < 400; ++I) EXPECT_TRUE(Form->Jobs().Items(I)->Probed()) << I;
}

// A folder with one file of each kind a user meets adds every media file; what it leaves out is
// counted in the status bar.
TEST_F(MainDaily, AFolderAddsEveryMediaTypeAndTheStatusBarCountsTheRest) {
  const fs::path Folder = Sources / "mixed";
  fs::create_directories(Folder);
  for (const char* Name : {"plain.mp4", "clip.webm", "cam.MTS", "phone.m4v", "voice.Opus", "film.Mp4", "notes.txt",
                           "cover.psd"})
    std::ofstream(Folder / Name) << "x";
  auto Form = MakeForm();
  Form->show();
  // A pipe given by name is no file to convert: it would hold a probe for ever.
  ASSERT_EQ(mkfifo((Sources / "pipe.mp4").c_str(), 0600), 0);
  QMimeData Data;
  Data.setUrls({QUrl::fromLocalFile(QString::fromStdString(Folder.string())),
                QUrl::fromLocalFile(QString::fromStdString((Sources / "pipe.mp4").string()))});
  QDragEnterEvent Enter(QPoint(10, 10), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Form->lvFiles->viewport(), &Enter);
  QDropEvent Drop(QPointF(10, 10), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Form->lvFiles->viewport(), &Drop);
  EXPECT_EQ(Names(*Form), (QStringList{"cam.MTS", "clip.webm", "film.Mp4", "phone.m4v", "plain.mp4", "voice.Opus"}));
  EXPECT_TRUE(Form->stbMain->currentMessage().startsWith(
      "6 file(s) added, 3 left out: 2 not a media type, 1 not a regular file"))
      << Form->stbMain->currentMessage().toStdString();
}

// Three jobs with different profiles survive a restart; a source removed meanwhile comes back with
// its reason; a converted job does not come back.
TEST_F(MainDaily, TheJobListSurvivesARestart) {
  const QString Gone = Junk("gone.avi");
  {
    auto Form = MakeForm();
    Form->AddFiles({QString::fromStdString(fx::Path(fx::H264AacMp4.Name).string()), Gone, Junk("third.mkv")});
    Form->SelectRow(1);
    Form->cbProfile->setCurrentIndex(OtherProfile(*Form, "MP3 (.mp3)"));
    Form->SelectRow(2);
    Form->cbProfile->setCurrentIndex(OtherProfile(*Form, "WebM VP9 (.webm)"));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(TAppInfo::GetQueueFile()); }, 5000)) << "written soon after a change";
    Form->AddFiles({Junk("converted.avi")});
    Form->Jobs().Items(3)->MarkConverted();
  }  // closing writes the rest
  EXPECT_EQ(TAppInfo::GetQueueFile(), Temp / "state" / "Tessera Video Converter" / "queue.xml");
  fs::remove(Gone.toStdString());
  auto Form = MakeForm();
  ASSERT_EQ(Names(*Form), (QStringList{"h264_aac.mp4", "gone.avi", "third.mkv"}));
  EXPECT_EQ(Form->Jobs().Items(0)->Profile()->DisplayName(), "MP4 H.264 (.mp4)");
  EXPECT_EQ(Form->Jobs().Items(1)->Profile()->DisplayName(), "MP3 (.mp3)");
  EXPECT_EQ(Form->Jobs().Items(2)->Profile()->DisplayName(), "WebM VP9 (.webm)");
  EXPECT_EQ(Form->Jobs().Items(1)->Problem, "The source file is gone.");
  EXPECT_TRUE(Form->lvFiles->topLevelItem(1)->toolTip(0).endsWith("The source file is gone."));
  EXPECT_TRUE(Form->Jobs().Items(0)->Problem.empty());
  ASSERT_TRUE(WaitForProbes(*Form));
  EXPECT_EQ(Form->lvFiles->topLevelItem(0)->text(1), "00:00:02");
  // A file that cannot be read is left alone and reported; the list starts empty.
  Form.reset();
  std::ofstream(TAppInfo::GetQueueFile()) << "<TJobQueue><broken";
  Form = MakeForm();
  EXPECT_EQ(Form->lvFiles->topLevelItemCount(), 0);
  EXPECT_TRUE(Form->stbMain->currentMessage().startsWith("The saved job list could not be read"));
  std::ifstream Kept(TAppInfo::GetQueueFile());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(Kept), {}), "<TJobQueue><broken") << "not overwritten";
  // The next change writes the list, and the unreadable file is kept beside it.
  Form->AddFiles({Junk("new.avi")});
  Form->SaveQueue();
  std::ifstream Aside(TAppInfo::GetQueueFile().string() + ".unreadable");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(Aside), {}), "<TJobQueue><broken");
  EXPECT_EQ(TJobQueueFile::Load(TAppInfo::GetQueueFile()).size(), 1u);
}

// The unreadable list is never overwritten: while it cannot be put aside, the list is not written.
TEST_F(MainDaily, AnUnreadableQueueThatCannotBePutAsideIsNotOverwritten) {
  fs::create_directories(TAppInfo::GetQueueFile().parent_path());
  std::ofstream(TAppInfo::GetQueueFile()) << "<TJobQueue><broken";
  const fs::path Aside = TAppInfo::GetQueueFile().string() + ".unreadable";
  fs::create_directories(Aside / "in the way");
  auto Form = MakeForm();
  Form->AddFiles({Junk("new.avi")});
  Form->SaveQueue();
  std::ifstream Kept(TAppInfo::GetQueueFile());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(Kept), {}), "<TJobQueue><broken");
  EXPECT_TRUE(Form->stbMain->currentMessage().startsWith("The job list could not be saved")) << Form->stbMain->currentMessage().toStdString();
  // Once the way is free, the next save puts it aside and writes the list.
  fs::remove_all(Aside);
  Form->SaveQueue();
  std::ifstream Moved(Aside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(Moved), {}), "<TJobQueue><broken");
  EXPECT_EQ(TJobQueueFile::Load(TAppInfo::GetQueueFile()).size(), 1u);
}

// A second start hands its files to the first and ends (two processes, a private socket name).
TEST_F(MainDaily, ASecondStartHandsItsFilesToTheFirst) {
  const QString Name = QString("tessera-test-%1-%2").arg(::getpid()).arg(QDateTime::currentMSecsSinceEpoch());
  QStringList Received;
  int Deliveries = 0;
  TSingleInstance First([&](const QStringList& Files) {
    Received = Files;
    ++Deliveries;
  });
  ASSERT_TRUE(First.Listen(Name));
  TSingleInstance Other(nullptr);
  EXPECT_FALSE(Other.Listen(Name)) << "one listener per name";

  Junk("a.mp4");
  QProcess Second;
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert("TESSERA_INSTANCE_NAME", Name);
  Env.insert("QT_QPA_PLATFORM", "offscreen");
  Second.setProcessEnvironment(Env);
  Second.setWorkingDirectory(QString::fromStdString(Sources.string()));
  // Any name a file can have arrives as it is, a line break or a per cent sign included.
  const QString Odd = "/elsewhere/two\nlines 100%0A.mkv";
  Second.start(QString::fromStdString((BinFolder() / "tessera").string()), {"a.mp4", "/elsewhere/b.mkv", Odd});
  ASSERT_TRUE(Second.waitForStarted(5000));
  ASSERT_TRUE(WaitFor([&] { return Second.state() == QProcess::NotRunning; }, 20000));
  EXPECT_EQ(Second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Second.exitCode(), 0) << Second.readAllStandardError().toStdString();
  EXPECT_EQ(Deliveries, 1);
  EXPECT_EQ(Received, (QStringList{QString::fromStdString((Sources / "a.mp4").string()), "/elsewhere/b.mkv", Odd}));

  // The running window takes them like an add and comes to the front.
  auto Form = MakeForm();
  Form->show();
  Form->FilesFromAnotherStart({QString::fromStdString((Sources / "a.mp4").string())});
  EXPECT_EQ(Names(*Form), QStringList{"a.mp4"});
  // A socket left by a program that crashed is taken over.
  {
    TSingleInstance Gone(nullptr);
    ASSERT_TRUE(Gone.Listen(Name + "-stale"));
  }
  EXPECT_FALSE(TSingleInstance::SendToRunning(Name + "-stale", {"x"}, 500));
  TSingleInstance Next(nullptr);
  EXPECT_TRUE(Next.Listen(Name + "-stale"));
}

// Two starts at the same moment: the later one waits while the earlier checks and listens, then
// finds it listening, rather than taking its socket away so that both run.
TEST_F(MainDaily, TwoStartsAtOnceLeaveOneListening) {
  const QString Name = QString::fromStdString((Sources / "instance").string());
  std::atomic<bool> Locked{false}, Listening{false}, Done{false};
  std::thread Earlier([&] {
    QLockFile Lock(Name + ".lock");
    EXPECT_TRUE(Lock.tryLock(1000));
    Locked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // between its check and its listen
    QLocalServer Server;
    Listening = Server.listen(Name);
    Lock.unlock();
    while (!Done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  while (!Locked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  TSingleInstance Later(nullptr);
  EXPECT_FALSE(Later.Listen(Name));
  EXPECT_TRUE(Listening);
  EXPECT_TRUE(QFileInfo::exists(Name)) << "the earlier start's socket is still there";
  Done = true;
  Earlier.join();
}

// Size, position, splitter and column widths come back; the columns fill the list's width.
TEST_F(MainDaily, TheWindowRemembersItsGeometryAndColumnsFillTheWidth) {
  {
    auto Form = MakeForm();
    Form->show();
    Form->resize(1100, 760);
    Form->lvFiles->setColumnWidth(1, 140);
    Form->splMain->setSizes({700, 380});
    QApplication::processEvents();
    Form->close();
  }
  auto Form = MakeForm();
  Form->show();
  QApplication::processEvents();
  EXPECT_EQ(Form->size(), QSize(1100, 760));
  EXPECT_EQ(Form->lvFiles->columnWidth(1), 140);
  EXPECT_NEAR(Form->splMain->sizes().at(1), 380, 8);
  const QHeaderView* Header = Form->lvFiles->header();
  EXPECT_EQ(Header->sectionSize(0) + Header->sectionSize(1) + Header->sectionSize(2), Header->viewport()->width());
  Form->resize(1600, 1000);
  QApplication::processEvents();
  EXPECT_EQ(Header->sectionSize(0) + Header->sectionSize(1) + Header->sectionSize(2), Header->viewport()->width());
  EXPECT_GT(Form->pnlPreview->width(), 248);
}

// Qt's own texts follow the program's language: key names, file dialog captions.
TEST_F(MainDaily, QtsOwnTextsFollowTheLanguage) {
  EXPECT_EQ(LanguageCodeOfLangID(0x07), "de");
  EXPECT_EQ(LanguageCodeOfLangID(0x040C), "fr");
  EXPECT_EQ(LanguageCodeOfLangID(0x3FF), "");
  TQtTranslations QtTexts;
  EXPECT_EQ(QtTexts.Installed(), "");
  EXPECT_EQ(QKeySequence("Ctrl+A").toString(QKeySequence::NativeText), "Ctrl+A");
  SwitchLanguage("German.lng");
  EXPECT_EQ(QtTexts.Installed(), "de");
  EXPECT_EQ(QKeySequence("Ctrl+A").toString(QKeySequence::NativeText), "Strg+A");
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), "Datei&name:");
  SwitchLanguage("French.lng");
  EXPECT_EQ(QtTexts.Installed(), "fr");
  EXPECT_NE(QCoreApplication::translate("QFileDialog", "File &name:"), "File &name:");
  SwitchLanguage("English.lng");
  EXPECT_EQ(QKeySequence("Ctrl+A").toString(QKeySequence::NativeText), "Ctrl+A");
}

// Icon-only buttons have names for screen readers and are reached by Tab, the output folder
// chooser among them.
TEST_F(MainDaily, IconOnlyButtonsAreNamedAndReachedByTab) {
  auto Form = MakeForm();
  Form->show();
  QApplication::setActiveWindow(Form.get());
  for (QToolButton* Button : {Form->btnSelectOutputFolder, Form->itmPreviewPlayPauseResume}) {
    QAccessibleInterface* Access = QAccessible::queryAccessibleInterface(Button);
    ASSERT_NE(Access, nullptr);
    EXPECT_FALSE(Access->text(QAccessible::Name).isEmpty()) << Button->objectName().toStdString();
    EXPECT_TRUE(Button->focusPolicy() & Qt::TabFocus) << Button->objectName().toStdString();
  }
  // (Qt drops the "..." of a button's caption once accessibility is active.)
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(Form->btnSelectOutputFolder)
                  ->text(QAccessible::Name)
                  .startsWith("Choose Output Folder"));
  EXPECT_TRUE(Form->edtOutput->actions().isEmpty()) << "no chooser hidden inside the read-only box";
  // Tab from the list reaches the chooser and the preview's Play button (enabled with a row).
  Form->AddFiles({Junk("a.avi")});
  ASSERT_TRUE(Form->itmPreviewPlayPauseResume->isEnabled());
  QSet<QWidget*> Reached;
  QWidget* At = Form->lvFiles;
  for (int I = 0; I < 200 && At->nextInFocusChain() != Form->lvFiles; ++I) {
    At = At->nextInFocusChain();
    if (At->isVisible() && At->isEnabled() && (At->focusPolicy() & Qt::TabFocus)) Reached.insert(At);
  }
  EXPECT_TRUE(Reached.contains(Form->btnSelectOutputFolder));
  EXPECT_TRUE(Reached.contains(Form->itmPreviewPlayPauseResume));
}

// The screenshots: empty, with rows, resized to 1600x1000, light and dark, in the language given.
class MainDailyShot : public MainDaily, public ::testing::WithParamInterface<const char*> {};

TEST_P(MainDailyShot, EmptyFullResizedLightAndDark) {
  const std::string Language = GetParam();
  if (Language != "English") SwitchLanguage(Language + ".lng");
  const char* Scale = getenv("QT_SCALE_FACTOR");
  const std::string Suffix = "-" + Language + "-scale" + (Scale ? Scale : "1");
  auto Form = MakeForm();
  Form->show();
  QApplication::processEvents();
  RenderToPng(*Form, "main-empty" + Suffix);
  EXPECT_EQ(Form->cbProfile->currentText(), "MP4 H.264 (.mp4)");

  ManyFiles(40);
  Form->AddFiles({QString::fromStdString((Temp / "many").string()), Junk("notes.txt")});
  ASSERT_TRUE(WaitForProbes(*Form));
  Form->resize(1600, 1000);
  QApplication::processEvents();
  const QImage Big = RenderToPng(*Form, "main-1600x1000" + Suffix);
  EXPECT_EQ(Big.size(), QSize(1600, 1000) * Big.devicePixelRatio());
  const QRect Window = Form->rect();
  for (QWidget* Child : Form->findChildren<QWidget*>()) {
    if (!Child->isVisible() || Child->objectName().isEmpty() || Child->isWindow()) continue;
    const QRect Area(Child->mapTo(Form.get(), QPoint(0, 0)), Child->size());
    EXPECT_TRUE(Window.contains(Area)) << Child->objectName().toStdString() << " lies outside the window";
  }
  EXPECT_GT(Form->lvFiles->width(), 900) << "the list grows with the window";

  const QPalette Light = QApplication::palette();
  QPalette Dark(QColor(0x35, 0x35, 0x35), QColor(0x2A, 0x2A, 0x2A));
  Dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
  Dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
  Dark.setColor(QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
  Dark.setColor(QPalette::ButtonText, QColor(0xE0, 0xE0, 0xE0));
  Dark.setColor(QPalette::Link, QColor(0x80, 0xB0, 0xFF));
  QApplication::setPalette(Dark);
  QApplication::processEvents();
  const QImage Shot = RenderToPng(*Form, "main-dark" + Suffix);
  // The output box is as dark as the window around it (most of its pixels: the text is light).
  const qreal Ratio = Shot.devicePixelRatio();
  const QRect Box(Form->edtOutput->mapTo(Form.get(), QPoint(0, 0)) * Ratio, Form->edtOutput->size() * Ratio);
  std::vector<int> Lightness;
  for (int Y = Box.top(); Y <= Box.bottom(); Y += 2)
    for (int X = Box.left(); X <= Box.right(); X += 2) Lightness.push_back(QColor(Shot.pixel(X, Y)).lightness());
  std::nth_element(Lightness.begin(), Lightness.begin() + Lightness.size() / 2, Lightness.end());
  EXPECT_LT(Lightness[Lightness.size() / 2], 100);
  QApplication::setPalette(Light);
}

INSTANTIATE_TEST_SUITE_P(Languages, MainDailyShot, ::testing::Values("English", "German"));

// After a run, the jobs it converted leave the saved list.
TEST_F(MainDaily, ARunsConvertedJobsLeaveTheSavedList) {
  auto Form = MakeForm();
  Form->AddFiles({Junk("done.avi"), Junk("failed.avi")});
  Form->SaveQueue();
  ASSERT_EQ(TJobQueueFile::Load(TAppInfo::GetQueueFile()).size(), 2u);
  QObject::connect(Form.get(), &TMainForm::RunWindowRequested, Form.get(),
                   [](TToBeConvertedFileList& Jobs) { Jobs.Items(0)->MarkConverted(); });
  QCoreApplication::processEvents();  // Start Convert follows the connection from the event loop
  Form->actFileStart->trigger();
  ASSERT_TRUE(WaitFor([&] { return TJobQueueFile::Load(TAppInfo::GetQueueFile()).size() == 1; }, 5000));
  EXPECT_EQ(TJobQueueFile::Load(TAppInfo::GetQueueFile()).front().FileName, (Sources / "failed.avi").string());
}

// A file no probe can read is marked as its row is filled in (the warning and the reason), where it
// looked like a job of no length before; a readable one is not.
TEST_F(MainDaily, AnUnreadableFileIsMarkedWithItsReason) {
  auto Form = MakeForm();
  Form->show();
  Form->AddFiles({QString::fromStdString(fx::Path(fx::PcmWav.Name).string()), Junk("notes.avi")});
  ASSERT_TRUE(WaitForProbes(*Form));
  QTreeWidgetItem* Good = Form->lvFiles->topLevelItem(0);
  QTreeWidgetItem* Bad = Form->lvFiles->topLevelItem(1);
  EXPECT_TRUE(Good->icon(0).isNull());
  EXPECT_EQ(Form->Jobs().Items(0)->Problem, "");
  EXPECT_FALSE(Bad->icon(0).isNull());
  EXPECT_NE(Form->Jobs().Items(1)->Problem, "");
  EXPECT_TRUE(Bad->toolTip(0).endsWith(QString::fromStdString("\n" + Form->Jobs().Items(1)->Problem)))
      << Bad->toolTip(0).toStdString();
  EXPECT_NE(Bad->toolTip(0).indexOf("notes.avi: "), -1) << Bad->toolTip(0).toStdString();
}

// Deleting, undoing and moving more rows than are changed one by one (the view changes them in one
// go): the rows, the jobs and the selection stay in step, and durations read meanwhile land on
// their own rows.
TEST_F(MainDaily, ManyRowsDeletedRestoredAndMovedInOneGoStayInStep) {
  ManyFiles(300);
  auto Form = MakeForm();
  Form->show();
  Form->AddFiles({QString::fromStdString((Temp / "many").string())});
  auto Names = [&] {
    std::vector<std::string> Rows;
    for (int I = 0; I < Form->lvFiles->topLevelItemCount(); ++I) {
      const std::string Row = Form->lvFiles->topLevelItem(I)->text(0).toStdString();
      EXPECT_EQ(Row, fs::path(Form->Jobs().Items(I)->FileName()).filename().string()) << "row " << I;
      Rows.push_back(Row.substr(0, 5));
    }
    EXPECT_EQ(int(Rows.size()), Form->Jobs().Count());
    return Rows;
  };
  std::vector<std::string> Start = Names();
  ASSERT_EQ(Start.size(), 300u);

  std::vector<int> EveryThird;
  for (int I = 0; I < 300; I += 3) EveryThird.push_back(I);
  Form->SelectRows(EveryThird);
  ASSERT_EQ(Form->SelectedRows(), EveryThird);
  Form->actEditDelete->trigger();
  std::vector<std::string> Left;
  for (int I = 0; I < 300; ++I)
    if (I % 3 != 0) Left.push_back(Start[size_t(I)]);
  EXPECT_EQ(Names(), Left);
  EXPECT_TRUE(Form->SelectedRows().empty());

  Form->actEditUndo->trigger();
  EXPECT_EQ(Names(), Start) << "every job back where it was";
  EXPECT_EQ(Form->SelectedRows(), EveryThird) << "the restored rows selected";

  // Up by one: each selected row swaps with the one above it.
  std::vector<int> Moving;
  for (int I = 1; I < 300; I += 3) Moving.push_back(I);
  Form->SelectRows(Moving);
  Form->actEditMoveUp->trigger();
  std::vector<std::string> Expected = Start;
  for (int I : Moving) std::swap(Expected[size_t(I)], Expected[size_t(I - 1)]);
  EXPECT_EQ(Names(), Expected);
  std::vector<int> MovedTo;
  for (int I : Moving) MovedTo.push_back(I - 1);
  EXPECT_EQ(Form->SelectedRows(), MovedTo);

  ASSERT_TRUE(WaitForProbes(*Form, 60000));
  for (int I = 0; I < 300; ++I) {
    const TToBeConvertedFile* Job = Form->Jobs().Items(I);
    ASSERT_TRUE(Job->Probed()) << I;
    EXPECT_EQ(Form->lvFiles->topLevelItem(I)->text(1).toStdString(), TMOXUtils::FormatDuration(Job->Duration)) << I;
  }
  Form->actEditClear->trigger();
  EXPECT_EQ(Form->lvFiles->topLevelItemCount(), 0);
  Form->actEditUndo->trigger();
  EXPECT_EQ(Names(), Expected);
}
