// The run window driven through its real widgets: bar and states with a scripted converter (the
// edge cases of the bar, pause and cancel, minimising, every job refused, the end of the run), a
// real run in worker processes with an outcome for every job and its log, the previewer beside the
// window and never over a question, and the screenshots.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QThread>
#include <QTreeWidget>
#include <QClipboard>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "ConvertingFrm.h"
#include "DesktopSession.h"
#include "FixtureWriter.h"
#include "JobLogFrm.h"
#include "GuiTestUtils.h"
#include "MainFrm.h"
#include "Options.h"
#include "QtMainThread.h"

using namespace tessera;
using namespace tessera::gui_test;
namespace fs = std::filesystem;

namespace {

// Records the calls; the test sends the events through the handlers the run attached.
class TScriptedConverter : public IRunConverter {
 public:
  explicit TScriptedConverter(std::vector<std::string>& Calls) : Calls(Calls) {}
  bool LoadAVLib(const std::string&) override { return true; }
  int AddInput(const std::string&, const TInputOptions&) override { return Tasks++; }
  bool AddOutput(int, const std::string&, const TOutputOptions&) override { return true; }
  void RemoveTask(int) override { --Tasks; }
  void StartConvert(int Count) override { Calls.push_back("StartConvert " + std::to_string(Count)); }
  void Pause() override { Calls.push_back("Pause"); }
  void Resume() override { Calls.push_back("Resume"); }
  void Stop(bool) override { Calls.push_back("Stop"); }
  void ClearTasks() override { Calls.push_back("ClearTasks"); }
  std::string LastErrMsg() const override { return ""; }
  void SetEvents(TProgressHandler P, TTerminateHandler T) override {
    Progress = std::move(P);
    Terminate = std::move(T);
  }
  std::vector<std::string>& Calls;
  TProgressHandler Progress;
  TTerminateHandler Terminate;
  int Tasks = 0;
};

class TRecordingInhibitor : public ISleepInhibitor {
 public:
  void Take(const std::string&) override { Log.push_back("take"); }
  void Release() override { Log.push_back("release"); }
  std::vector<std::string> Log;
};

class TRecordingNotifier : public IDesktopNotifier {
 public:
  void Notify(const std::string& Summary, const std::string& Body) override { Log.push_back(Summary + ": " + Body); }
  std::vector<std::string> Log;
};

// Records folder openings and session ends, from any thread.
class TEndShell : public IztShell {
 public:
  bool Open(const std::string& Target, const fs::path&) override { return Add("open " + Target); }
  bool ExitSession(int Kind) override { return Add("exit " + std::to_string(Kind)); }
  std::vector<std::string> Log() {
    std::lock_guard Lock(Mutex);
    return Entries;
  }

 private:
  bool Add(const std::string& Entry) {
    std::lock_guard Lock(Mutex);
    Entries.push_back(Entry);
    return true;
  }
  std::mutex Mutex;
  std::vector<std::string> Entries;
};

std::unique_ptr<TProfile> AviProfile(const std::string& VideoCodec = "mpeg4") {
  auto P = std::make_unique<TProfile>();
  P->SetName("Test AVI");
  P->SetFormat("avi");
  P->SetFileExt("avi");
  P->SetVideoCodec(VideoCodec);
  P->SetAudioCodec("pcm_s16le");
  return P;
}

void WriteTone(const fs::path& File, int Seconds) {
  fixtures::TMediaRecipe Recipe;
  Recipe.Muxer = "wav";
  Recipe.HasAudio = true;
  Recipe.Audio.Encoder = "pcm_s16le";
  Recipe.Audio.Samples = int64_t(44100) * Seconds;
  ASSERT_EQ(fixtures::WriteMedia(File, Recipe), "");
}

class ConvertingForm : public TGuiTest {
 protected:
  void SetUp() override {
    TGuiTest::SetUp();
    // The program's hand-over to the main thread (the in-process preview arrives through it).
    static std::unique_ptr<TQtMainThreadDispatcher> Dispatcher = TQtMainThreadDispatcher::Install();
    OldInhibitor = SetSleepInhibitor(Inhibitor);
    OldNotifier = SetDesktopNotifier(Notifier);
    SetShell(EndShell);
    Sources = Temp / "sources";
    fs::create_directories(Sources);
    TOptions::Instance().SetOutputPath((Temp / "out").string());
    Jobs = std::make_unique<TToBeConvertedFileList>("");
  }
  void TearDown() override {
    Jobs.reset();
    SetSleepInhibitor(OldInhibitor);
    SetDesktopNotifier(OldNotifier);
    TGuiTest::TearDown();
  }

  // A window on a scripted converter over tones of the given lengths (seconds).
  std::unique_ptr<TConvertingForm> ScriptedForm(const std::vector<int>& Seconds, QWidget* Owner = nullptr) {
    for (size_t i = 0; i < Seconds.size(); ++i) {
      const fs::path File = Sources / ("tone" + std::to_string(i) + ".wav");
      WriteTone(File, Seconds[i]);
      Jobs->Add(File.string(), AviProfile());
    }
    TConvertingFormSetup Setup;
    auto Converter = std::make_unique<TScriptedConverter>(Calls);
    Scripted = Converter.get();
    Setup.Converter = std::move(Converter);
    Setup.StopSettleMs = 0;
    return std::make_unique<TConvertingForm>(*Jobs, Owner, std::move(Setup));
  }

  static QString State(TConvertingForm& Form, int Row) { return Form.lvFiles->topLevelItem(Row)->text(3); }
  static QString Tip(TConvertingForm& Form, int Row) { return Form.lvFiles->topLevelItem(Row)->toolTip(3); }
  // A failed row: an icon in its State column and a background that is neither the base colour
  // nor unset.
  static bool Marked(TConvertingForm& Form, int Row) {
    QTreeWidgetItem* Item = Form.lvFiles->topLevelItem(Row);
    const QColor Base = Form.lvFiles->palette().color(QPalette::Base);
    return !Item->icon(3).isNull() && Item->background(0).style() != Qt::NoBrush && Item->background(0).color() != Base;
  }

  fs::path Sources;
  std::unique_ptr<TToBeConvertedFileList> Jobs;
  std::vector<std::string> Calls;
  TScriptedConverter* Scripted = nullptr;
  std::shared_ptr<TRecordingInhibitor> Inhibitor = std::make_shared<TRecordingInhibitor>();
  std::shared_ptr<TRecordingNotifier> Notifier = std::make_shared<TRecordingNotifier>();
  std::shared_ptr<TEndShell> EndShell = std::make_shared<TEndShell>();
  std::shared_ptr<ISleepInhibitor> OldInhibitor;
  std::shared_ptr<IDesktopNotifier> OldNotifier;
};

TEST_F(ConvertingForm, RowsBarAndEndOfRun) {
  TOptions::Instance().SetSimultaneousConversions(1);
  auto Form = ScriptedForm({2, 4});
  ASSERT_EQ(Form->lvFiles->topLevelItemCount(), 2);
  EXPECT_EQ(Form->lvFiles->topLevelItem(0)->text(1), "00:00:02");
  EXPECT_EQ(State(*Form, 0), "Wait");
  EXPECT_EQ(Form->pbOverall->maximum(), 575);  // one unit per pixel of its designed width
  EXPECT_TRUE(Form->lblTime->text().contains("--:--"));

  Form->show();
  ASSERT_TRUE(WaitFor([&] { return std::count(Calls.begin(), Calls.end(), "StartConvert 1") == 1; }));
  EXPECT_EQ(Inhibitor->Log, std::vector<std::string>{"take"});
  const int Max = Form->pbOverall->maximum();
  struct Step {
    int Index, Current, Total;
    const char* State;
    int Position;
  };
  const Step Steps[] = {
      {0, 1000, 2000, "50%", Max / 6},
      {0, 3000, 2000, "50%", Max / 6},  // beyond its total: where it was (never back)
      {1, 10, -1, "n/a", Max / 6},      // unknown output duration
  };
  for (const Step& S : Steps) {
    Scripted->Progress(S.Index, S.Current, S.Total);
    EXPECT_TRUE(State(*Form, S.Index).startsWith(S.State)) << S.State;
    EXPECT_EQ(Form->pbOverall->value(), S.Position) << S.State;
  }
  Scripted->Terminate(0, true, false, "");
  EXPECT_EQ(State(*Form, 0), "Finish");
  EXPECT_EQ(Form->pbOverall->value(), Max / 3);  // 2 s of 6 s
  Scripted->Terminate(1, false, true, "Encoder refused the frame size");
  EXPECT_EQ(State(*Form, 1), "Error");
  EXPECT_EQ(Form->lvFiles->topLevelItem(1)->toolTip(0), "Encoder refused the frame size");
  EXPECT_TRUE(Marked(*Form, 1));
  EXPECT_FALSE(Marked(*Form, 0));
  EXPECT_FALSE(Form->lblSummary->isVisible());

  // The end: Exit instead of Cancel, the boxes as they are now, no question when closing.
  Form->cbOpenOutput->click();
  Form->cbShutDown->click();
  EXPECT_TRUE(TOptions::Instance().OpenOutputFolderAfterConversion());
  EXPECT_TRUE(TOptions::Instance().ShutDownComputerAfterConversion());
  Scripted->Terminate(-1, true, false, "");
  EXPECT_TRUE(Form->btnPauseResume->isHidden());
  EXPECT_EQ(Form->btnCancel->text(), "Exit");
  Form->WaitEndActions();
  EXPECT_EQ(EndShell->Log(), (std::vector<std::string>{"open " + TOptions::Instance().OutputPath(), "exit 1"}));
  EXPECT_EQ(Inhibitor->Log, (std::vector<std::string>{"take", "release"}));
  // The bar full although a job failed, the time without an estimate, the summary.
  EXPECT_EQ(Form->pbOverall->value(), Max);
  EXPECT_TRUE(Form->lblTime->text().startsWith("Elapsed ")) << Form->lblTime->text().toStdString();
  EXPECT_FALSE(Form->lblTime->text().contains("left"));
  EXPECT_TRUE(Form->lblSummary->isVisible());
  EXPECT_EQ(Form->lblSummary->text(), "Converted: 1, failed: 1");
  // The tint follows the palette: a dark one gives a dark tint.
  const QPalette Old = QApplication::palette();
  QPalette Dark(QColor(0x30, 0x30, 0x30), QColor(0x20, 0x20, 0x20));
  QApplication::setPalette(Dark);
  QCoreApplication::processEvents();
  EXPECT_LT(Form->lvFiles->topLevelItem(1)->background(0).color().lightness(), 100);
  QApplication::setPalette(Old);
  QCoreApplication::processEvents();
  EXPECT_GT(Form->lvFiles->topLevelItem(1)->background(0).color().lightness(), 150);
  Form->btnCancel->click();
  EXPECT_TRUE(Boxes.empty());
  EXPECT_FALSE(Form->isVisible());
}

// The system refuses to open the folder and to shut down: each refusal is shown with its reason.
class TRefusingShell : public IztShell {
 public:
  bool Open(const std::string&, const fs::path&) override {
    SetShellError("no file manager is installed");
    return false;
  }
  bool ExitSession(int) override {
    SetShellError("Access denied");
    return false;
  }
};

// A list that takes a while to set up says how far it is before the window shows (here every job
// is "a while"); a quick one says nothing.
TEST_F(ConvertingForm, ALongSetUpSaysHowFarItIs) {
  for (int i = 0; i < 3; ++i) {
    const fs::path File = Sources / ("tone" + std::to_string(i) + ".wav");
    WriteTone(File, 1);
    Jobs->Add(File.string(), AviProfile());
  }
  for (const int EveryMs : {0, 1000}) {
    TConvertingFormSetup Setup;
    Setup.Converter = std::make_unique<TScriptedConverter>(Calls);
    Setup.StopSettleMs = 0;
    Setup.SetUpProgressEveryMs = EveryMs;
    TConvertingForm Form(*Jobs, nullptr, std::move(Setup));
    EXPECT_EQ(Form.lvFiles->topLevelItemCount(), 3);
    EXPECT_EQ(Form.SetUpCaption(), EveryMs == 0 ? QString("Preparing: 3 of 3 files") : QString()) << EveryMs;
  }
}

TEST_F(ConvertingForm, RefusedEndActionsAreShownWithTheirReason) {
  SetShell(std::make_shared<TRefusingShell>());
  TOptions::Instance().SetOpenOutputFolderAfterConversion(true);
  TOptions::Instance().SetShutDownComputerAfterConversion(true);
  auto Form = ScriptedForm({1});
  Form->show();
  ASSERT_TRUE(WaitFor([&] { return Form->Run().Started(); }));
  Scripted->Terminate(0, true, false, "");
  Scripted->Terminate(-1, true, false, "");
  ASSERT_TRUE(WaitFor([&] { return Boxes.size() == 2; }));
  EXPECT_EQ(Boxes[0].Text.toStdString(),
            "The folder " + TOptions::Instance().OutputPath() + " could not be opened: no file manager is installed");
  EXPECT_EQ(Boxes[1].Text, "The computer could not be shut down: Access denied");
  EXPECT_EQ(Boxes[0].Owner, Form.get());
  SetShell(EndShell);
}

TEST_F(ConvertingForm, CancelAsksAndPausesMeanwhile) {
  auto Form = ScriptedForm({1});
  Form->show();
  ASSERT_TRUE(WaitFor([&] { return Form->Run().Started(); }));

  // Running, answered No: paused for the question, resumed after it, still open.
  Answer = false;
  Form->btnCancel->click();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, "Are you sure you want to cancel convert files?");
  EXPECT_EQ(Boxes[0].DefaultButton, 1);
  EXPECT_TRUE(Form->isVisible());
  EXPECT_FALSE(Form->Run().Paused());

  // Paused by the user, answered No: stays paused, the button still offers Resume.
  Form->btnPauseResume->click();
  EXPECT_EQ(Form->btnPauseResume->text(), "Resume");
  Calls.clear();
  Form->btnCancel->click();
  EXPECT_TRUE(Form->Run().Paused());
  EXPECT_EQ(Form->btnPauseResume->text(), "Resume");
  EXPECT_TRUE(Calls.empty());  // neither paused nor resumed again

  // Yes: closes, the run stays paused until the window is destroyed.
  Answer = true;
  Form->btnCancel->click();
  EXPECT_FALSE(Form->isVisible());
  EXPECT_TRUE(Form->Run().Paused());
  Calls.clear();
  Form.reset();
  EXPECT_EQ(Calls, (std::vector<std::string>{"Stop", "ClearTasks"}));
  EXPECT_EQ(Inhibitor->Log, (std::vector<std::string>{"take", "release"}));
}

// With the previewer open the cancel question is a real box in front of every window of the
// program: kept on top, not overlapped by the previewer (which sits beside the run window), focused.
TEST_F(ConvertingForm, TheCancelQuestionIsInFrontOfThePreviewer) {
  auto Form = ScriptedForm({5});
  Form->show();
  ASSERT_TRUE(WaitFor([&] { return Form->Run().Started(); }));
  Form->OpenPreview(0);
  ASSERT_NE(Form->Previewer(), nullptr);
  QImage Picture(320, 180, QImage::Format_RGB32);
  Picture.fill(Qt::darkCyan);
  Form->Previewer()->PreviewImage(Picture, 1, 1500000);
  TPreviewer* Previewer = Form->Previewer();
  ASSERT_TRUE(Previewer->isVisible());
  EXPECT_EQ(Previewer->windowTitle(), "tone0.wav - 00:00:01.500");
  EXPECT_FALSE(Previewer->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(Previewer->frameGeometry().intersects(Form->frameGeometry())) << "the previewer covers the run window";

  TMsgBoxUtils::SetMsgBoxHandler(nullptr);  // the real box
  bool Looked = false;
  QTimer::singleShot(100, [&] {
    auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(Box, nullptr);
    Looked = true;
    EXPECT_EQ(Box->text(), "Are you sure you want to cancel convert files?");
    EXPECT_TRUE(Box->windowFlags() & Qt::WindowStaysOnTopHint);
    const QRect Rect = Box->frameGeometry();
    for (QWidget* Window : QApplication::topLevelWidgets()) {
      if (Window == Box || !Window->isVisible() || !Window->frameGeometry().intersects(Rect)) continue;
      EXPECT_NE(Window, Previewer) << "the previewer overlaps the question";
      EXPECT_FALSE(Window->windowFlags() & Qt::WindowStaysOnTopHint) << Window->objectName().toStdString();
    }
    EXPECT_EQ(QApplication::activeWindow(), Box);
    EXPECT_TRUE(Box->isAncestorOf(QApplication::focusWidget()));
    Box->button(QMessageBox::No)->click();
  });
  Form->btnCancel->click();
  EXPECT_TRUE(Looked);
  EXPECT_TRUE(Form->isVisible());
  EXPECT_FALSE(Form->Run().Paused());
}

// Where the previewer goes: beside the run window where there is room, else the screen corner
// farthest from it; always on the screen.
TEST(Previewer, PlaceBesideItsOwner) {
  const QSize Size(320, 180);
  struct Case {
    const char* Name;
    QRect Screen, Owner;
    QPoint At;
  } Cases[] = {
      {"right", {0, 0, 1920, 1080}, {100, 100, 600, 340}, {708, 100}},
      {"left", {0, 0, 1024, 768}, {500, 100, 500, 340}, {172, 100}},
      {"below", {0, 0, 800, 600}, {100, 0, 600, 340}, {100, 348}},
      {"above", {0, 0, 800, 600}, {100, 300, 600, 300}, {100, 112}},
      {"corner", {0, 0, 700, 500}, {20, 20, 600, 340}, {380, 320}},
  };
  for (const Case& C : Cases) {
    const QPoint At = TPreviewer::PlaceBeside(C.Owner, Size, C.Screen);
    EXPECT_EQ(At, C.At) << C.Name << ": " << At.x() << "," << At.y();
    EXPECT_TRUE(C.Screen.contains(QRect(At, Size))) << C.Name;
  }
}

// A stopped run: the running job "Stopped" with its incomplete file as the tooltip, the waiting
// one "Not started", and the summary counts both.
TEST_F(ConvertingForm, StoppedRowsAndTheirSummary) {
  TOptions::Instance().SetSimultaneousConversions(1);
  auto Form = ScriptedForm({2, 2});
  Form->show();
  ASSERT_TRUE(WaitFor([&] { return Form->Run().Started(); }));
  Scripted->Progress(0, 1000, 2000);
  std::ofstream(Form->Run().Rows()[0].TemporaryFile, std::ios::binary) << "cut short";
  Form->Run().Stop();
  Scripted->Terminate(0, false, false, "");
  Scripted->Terminate(1, false, false, "");
  Scripted->Terminate(-1, false, false, "");
  EXPECT_EQ(State(*Form, 0), "Stopped");
  EXPECT_EQ(Tip(*Form, 0).toStdString(), Form->Run().Rows()[0].IncompleteFile);
  EXPECT_FALSE(Tip(*Form, 0).isEmpty());
  EXPECT_EQ(State(*Form, 1), "Not started");
  EXPECT_FALSE(Marked(*Form, 0));
  EXPECT_EQ(Form->lblSummary->text(), "Converted: 0, stopped: 1, not started: 1");
}

// Thousands of jobs that fail one after another (a full output disk): each failure marks its own
// row only, so the window's work stays in proportion to the rows, and every failed row is marked.
TEST_F(ConvertingForm, EachFailureMarksOnlyItsOwnRow) {
  TOptions::Instance().SetSimultaneousConversions(1);
  const int Count = 400;
  WriteTone(Sources / "tone.wav", 1);
  for (int i = 0; i < Count; ++i) {
    const fs::path File = Sources / ("tone" + std::to_string(i) + ".wav");
    fs::create_hard_link(Sources / "tone.wav", File);
    Jobs->Add(File.string(), AviProfile());
  }
  TConvertingFormSetup Setup;
  auto Converter = std::make_unique<TScriptedConverter>(Calls);
  Scripted = Converter.get();
  Setup.Converter = std::move(Converter);
  Setup.StopSettleMs = 0;
  TConvertingForm Form(*Jobs, nullptr, std::move(Setup));
  Form.show();
  ASSERT_TRUE(WaitFor([&] { return Form.Run().Started(); }));
  int Changes = 0;
  QObject::connect(Form.lvFiles->model(), &QAbstractItemModel::dataChanged, [&] { ++Changes; });
  for (int i = 0; i < Count; ++i) Scripted->Terminate(i, false, true, "No space left on device");
  // A row's own change is a dozen or so (state, tooltips, icon, tints); marking every failed row
  // again at each failure made it Count * Count / 2 * 5.
  EXPECT_LT(Changes, Count * 20);
  for (int i = 0; i < Count; ++i) ASSERT_TRUE(Marked(Form, i)) << i;
  Scripted->Terminate(-1, false, false, "");
  EXPECT_EQ(Form.lblSummary->text(), "Converted: 0, failed: 400");
  for (int i = 0; i < Count; ++i) ASSERT_TRUE(Marked(Form, i)) << i;
}

TEST_F(ConvertingForm, SessionEndAsksOnce) {
  auto Form = ScriptedForm({1});
  Form->show();
  ASSERT_TRUE(WaitFor([&] { return Form->Run().Started(); }));
  Answer = false;
  EXPECT_FALSE(Form->QueryEndSession());
  Answer = true;
  EXPECT_TRUE(Form->QueryEndSession());
  EXPECT_EQ(Boxes.size(), 2u);
  Form->close();  // the session closes the window: no second question
  EXPECT_EQ(Boxes.size(), 2u);
  EXPECT_FALSE(Form->isVisible());
}

// Every job refused: a row for each with its reason, and the run ends like any other.
TEST_F(ConvertingForm, EveryJobRefusedEndsWithTheSummary) {
  Jobs->Add((Sources / "missing.avi").string(), AviProfile());
  std::ofstream(Sources / "notes.mp4") << "not a media file";
  Jobs->Add((Sources / "notes.mp4").string(), AviProfile());
  TConvertingFormSetup Setup;
  Setup.Converter = std::make_unique<TScriptedConverter>(Calls);
  Setup.StopSettleMs = 0;
  TConvertingForm Form(*Jobs, nullptr, std::move(Setup));
  Form.show();
  ASSERT_TRUE(WaitFor([&] { return Form.Ended(); }));
  ASSERT_EQ(Form.lvFiles->topLevelItemCount(), 2);
  EXPECT_EQ(Form.lvFiles->topLevelItem(0)->text(0), "missing.avi");
  EXPECT_EQ(Form.lvFiles->topLevelItem(1)->text(0), "notes.mp4");
  for (int Row = 0; Row < 2; ++Row) {
    EXPECT_EQ(State(Form, Row), "Skipped");
    EXPECT_FALSE(Tip(Form, Row).isEmpty());
  }
  EXPECT_TRUE(Form.btnPauseResume->isHidden());
  EXPECT_EQ(Form.btnCancel->text(), "Exit");
  EXPECT_EQ(Form.lblSummary->text(), "Converted: 0, skipped: 2");
  EXPECT_EQ(Form.pbOverall->value(), Form.pbOverall->maximum());
  EXPECT_TRUE(Inhibitor->Log.empty());  // nothing to convert, nothing to keep awake for
  EXPECT_EQ(std::count(Calls.begin(), Calls.end(), "StartConvert 1"), 0);
  Form.btnCancel->click();
  EXPECT_TRUE(Boxes.empty());  // ended: no question
  EXPECT_FALSE(Form.isVisible());
}

TEST_F(ConvertingForm, MinimisingHidesItUntilTheMainWindowIsRestored) {
  TMainForm Main;
  TztBaseForm::SetMainForm(&Main);
  Main.show();
  auto Form = ScriptedForm({1}, &Main);
  Form->show();
  ASSERT_TRUE(WaitFor([&] { return Form->Run().Started(); }));
  Form->setWindowState(Qt::WindowMinimized);
  ASSERT_TRUE(WaitFor([&] { return !Form->isVisible(); }));
  EXPECT_TRUE(Main.windowState() & Qt::WindowMinimized);
  Main.setWindowState(Qt::WindowNoState);
  ASSERT_TRUE(WaitFor([&] { return Form->isVisible(); }));
  Form.reset();
  TztBaseForm::SetMainForm(nullptr);
}

std::string ReadText(const fs::path& File) {
  std::ifstream In(File);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// A real run in worker processes with an outcome of each kind: a file that is no media file, one
// whose encoder refuses its frame size (the library says why), a sound-only file in a picture-only
// profile, and a good one.
TEST_F(ConvertingForm, RealRunGivesEveryJobARowAnOutcomeAndALog) {
  TOptions::Instance().SetRunInSeparateProcess(true);
  TOptions::Instance().SetSimultaneousConversions(0);
  std::ofstream(Sources / "broken.mp4") << "no media here";
  ASSERT_EQ(fixtures::WriteMedia(Sources / "odd.mp4", fixtures::H264AacClip(160, 120, 1)), "");
  WriteTone(Sources / "tone.wav", 1);
  ASSERT_EQ(fixtures::WriteMedia(Sources / "good.mp4", fixtures::H264AacClip(160, 120, 1)), "");
  auto Gif = std::make_unique<TProfile>();
  Gif->SetName("Test GIF");
  Gif->SetFormat("gif");
  Gif->SetFileExt("gif");
  Gif->SetVideoCodec("gif");
  Jobs->Add((Sources / "broken.mp4").string(), AviProfile());
  Jobs->Add((Sources / "odd.mp4").string(), AviProfile("h263"));  // H.263 takes only its own sizes
  Jobs->Add((Sources / "tone.wav").string(), std::move(Gif));
  Jobs->Add((Sources / "good.mp4").string(), AviProfile());
  TConvertingFormSetup Setup;
  Setup.WorkerProgram = (BinFolder() / "tessera-cli").string();
  Setup.StopSettleMs = 0;
  TConvertingForm Form(*Jobs, nullptr, std::move(Setup));
  ASSERT_EQ(Form.lvFiles->topLevelItemCount(), 4);
  Form.show();
  QWidget Elsewhere;  // the user looks at another window when the run ends
  Elsewhere.show();
  Elsewhere.activateWindow();
  ASSERT_TRUE(WaitFor([&] { return Form.btnCancel->text() == "Exit"; }, 60000));
  const char* States[] = {"Skipped", "Error", "Skipped", "Finish"};
  for (int Row = 0; Row < 4; ++Row) EXPECT_EQ(State(Form, Row), States[Row]) << Row;
  EXPECT_FALSE(Tip(Form, 0).isEmpty());
  EXPECT_FALSE(Tip(Form, 1).isEmpty());
  EXPECT_TRUE(Tip(Form, 2).contains("has no video stream")) << Tip(Form, 2).toStdString();
  EXPECT_TRUE(Tip(Form, 3).isEmpty());
  EXPECT_TRUE(Marked(Form, 1));
  EXPECT_EQ(Form.lblSummary->text(), "Converted: 1, failed: 1, skipped: 2");
  EXPECT_EQ(Form.pbOverall->value(), Form.pbOverall->maximum());
  EXPECT_FALSE(Form.lblTime->text().contains("left")) << Form.lblTime->text().toStdString();
  EXPECT_EQ(Inhibitor->Log, (std::vector<std::string>{"take", "release"}));
  if (!Form.isActiveWindow()) {
    EXPECT_EQ(Notifier->Log, std::vector<std::string>{"Conversion finished: Converted: 1, failed: 1, skipped: 2"});
  }
  EXPECT_TRUE(fs::exists(Temp / "out" / "good.avi"));

  // A log per job in the state folder; the failed one holds the library's reason.
  const fs::path Logs = Temp / "state" / "Tessera Video Converter" / "logs";
  std::vector<fs::path> Files;
  for (const auto& E : fs::directory_iterator(Logs)) Files.push_back(E.path());
  EXPECT_EQ(Files.size(), 4u);
  const TRunRow& Failed = Form.Run().Rows()[0];
  ASSERT_EQ(Failed.Name, "odd.mp4");
  const std::string FailedLog = ReadText(Failed.LogFile);
  EXPECT_NE(FailedLog.find("Source: " + (Sources / "odd.mp4").string()), std::string::npos) << FailedLog;
  EXPECT_NE(FailedLog.find("[error] [h263 @"), std::string::npos) << FailedLog;  // the library's own words
  EXPECT_NE(FailedLog.find("Error"), std::string::npos) << FailedLog;
  EXPECT_NE(ReadText(Form.Run().Skipped()[1].LogFile).find("Skipped: "), std::string::npos);
  EXPECT_NE(ReadText(Form.Run().Rows()[1].LogFile).find("Finish"), std::string::npos);

  // Double-clicking the failed row opens its log; a finished row opens nothing.
  auto LogWindows = [] {
    std::vector<TJobLogForm*> Found;
    for (QWidget* W : QApplication::topLevelWidgets())
      if (auto* L = qobject_cast<TJobLogForm*>(W); L && L->isVisible()) Found.push_back(L);
    return Found;
  };
  emit Form.lvFiles->itemDoubleClicked(Form.lvFiles->topLevelItem(3), 0);
  EXPECT_TRUE(LogWindows().empty());
  emit Form.lvFiles->itemDoubleClicked(Form.lvFiles->topLevelItem(1), 0);
  ASSERT_EQ(LogWindows().size(), 1u);
  TJobLogForm* Log = LogWindows()[0];
  EXPECT_EQ(Log->windowTitle(), "Log of odd.mp4");
  EXPECT_EQ(Log->mmLog->toPlainText().toStdString(), FailedLog);
  EXPECT_TRUE(Log->mmLog->isReadOnly());
  Log->btnCopy->click();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), FailedLog);
  Log->btnOpenFolder->click();
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> Calls = EndShell->Log();
    return !Calls.empty() && Calls.back() == "open " + Logs.string() + "/";
  }));
  Log->close();
}

// The file manager may take seconds to answer (or refuse): the log window asks off its thread,
// keeps answering meanwhile, and shows a refusal with its reason once the answer comes.
class TSlowRefusingShell : public IztShell {
 public:
  bool Open(const std::string&, const fs::path&) override {
    std::unique_lock Lock(Mutex);
    ++Asked;
    Answered.wait(Lock, [this] { return Released; });
    SetShellError("no file manager is installed");
    return false;
  }
  bool ExitSession(int) override { return false; }
  void Release() {
    std::lock_guard Lock(Mutex);
    Released = true;
    Answered.notify_all();
  }
  int Calls() {
    std::lock_guard Lock(Mutex);
    return Asked;
  }

 private:
  std::mutex Mutex;
  std::condition_variable Answered;
  bool Released = false;
  int Asked = 0;
};

TEST_F(ConvertingForm, TheLogWindowOpensItsFolderWithoutStallingTheWindow) {
  auto Slow = std::make_shared<TSlowRefusingShell>();
  SetShell(Slow);
  const fs::path LogFile = Temp / "logs" / "job.log";
  fs::create_directories(LogFile.parent_path());
  std::ofstream(LogFile) << "Source: x\n";
  {
    TJobLogForm Log(LogFile, "x.mp4", nullptr);
    Log.show();
    Log.btnOpenFolder->click();
    ASSERT_TRUE(WaitFor([&] { return Slow->Calls() == 1; }));
    EXPECT_FALSE(Log.btnOpenFolder->isEnabled()) << "one request at a time";
    int Ticks = 0;
    QTimer Tick;
    QObject::connect(&Tick, &QTimer::timeout, [&] { ++Ticks; });
    Tick.start(10);
    ASSERT_TRUE(WaitFor([&] { return Ticks >= 5; }, 5000)) << "the window's thread kept serving events";
    EXPECT_TRUE(Boxes.empty());
    Slow->Release();
    ASSERT_TRUE(WaitFor([&] { return !Boxes.empty(); }));
    EXPECT_EQ(Boxes[0].Text.toStdString(),
              "The folder " + LogFile.parent_path().string() + "/ could not be opened: no file manager is installed");
    EXPECT_EQ(Boxes[0].Owner, &Log);
    EXPECT_TRUE(Log.btnOpenFolder->isEnabled());
  }
  // Closed while the system has not answered: the window waits for the request, nothing is shown.
  auto Stuck = std::make_shared<TSlowRefusingShell>();
  SetShell(Stuck);
  Boxes.clear();
  auto Log = std::make_unique<TJobLogForm>(LogFile, "x.mp4", nullptr);
  Log->btnOpenFolder->click();
  ASSERT_TRUE(WaitFor([&] { return Stuck->Calls() == 1; }));
  std::thread Answer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Stuck->Release();
  });
  Log.reset();
  Answer.join();
  WaitFor([] { return false; }, 50);
  EXPECT_TRUE(Boxes.empty());
  SetShell(EndShell);
}

// The previewer, opened as the run starts, shows pictures of the running task and closes with it:
// in this process (the component's bitmaps, the encoded size) and in worker processes (pictures
// scaled to fit the previewer's size).
struct TPreviewCase {
  const char* Name;
  bool Workers;
};
void PrintTo(const TPreviewCase& Case, std::ostream* Out) { *Out << Case.Name; }

class ConvertingFormPreview : public ConvertingForm, public ::testing::WithParamInterface<TPreviewCase> {};

// Share of sampled pixels that are not dark.
double LitShare(const QImage& Picture) {
  int Lit = 0, All = 0;
  for (int Y = 0; Y < Picture.height(); Y += 4)
    for (int X = 0; X < Picture.width(); X += 4, ++All) Lit += qGray(Picture.pixel(X, Y)) > 40 ? 1 : 0;
  return All ? double(Lit) / All : 0;
}

TEST_P(ConvertingFormPreview, ShowsEncodedPicturesOfTheRunningTask) {
  TOptions::Instance().SetRunInSeparateProcess(GetParam().Workers);
  TOptions::Instance().SetSimultaneousConversions(1);
  TOptions::Instance().SetCodecThreadsPerConversion(1);
  ASSERT_EQ(fixtures::WriteMedia(Sources / "long.mp4", fixtures::H264AacClip(640, 360, 8)), "");
  Jobs->Add((Sources / "long.mp4").string(), AviProfile());
  TConvertingFormSetup Setup;
  Setup.WorkerProgram = (BinFolder() / "tessera-cli").string();
  Setup.StopSettleMs = 0;
  TConvertingForm Form(*Jobs, nullptr, std::move(Setup));
  Form.show();
  ASSERT_TRUE(WaitFor([&] { return Form.Run().Started(); }));
  Form.OpenPreview(0);  // before the task has made its first picture
  ASSERT_NE(Form.Previewer(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return !Form.Previewer() || !Form.Previewer()->Picture().isNull(); }, 30000));
  ASSERT_NE(Form.Previewer(), nullptr) << "the task ended before a picture was shown";
  const QImage Picture = Form.Previewer()->Picture();
  EXPECT_TRUE(Form.Previewer()->isVisible());
  EXPECT_EQ(Form.Previewer()->size(), Picture.deviceIndependentSize().toSize());
  if (GetParam().Workers) {
    // 640x360 fitted into the previewer's size, in device pixels on a scaled screen.
    EXPECT_EQ(Picture.deviceIndependentSize().toSize(), QSize(320, 180));
    EXPECT_EQ(Picture.size(), QSize(320, 180) * Form.devicePixelRatioF());
  } else {
    EXPECT_EQ(Picture.size(), QSize(640, 360));
  }
  EXPECT_GT(LitShare(Picture), 0.1) << "the previewed picture is black";
  // More pictures follow while the task runs.
  const int First = Form.Previewer()->FrameNumber();
  ASSERT_TRUE(WaitFor([&] { return !Form.Previewer() || Form.Previewer()->FrameNumber() != First; }, 30000));
  EXPECT_NE(Form.Previewer(), nullptr) << "the task ended before a second picture was shown";
  // The previewer closes with its task.
  ASSERT_TRUE(WaitFor([&] { return Form.btnCancel->text() == "Exit"; }, 60000));
  EXPECT_EQ(Form.Previewer(), nullptr);
  EXPECT_EQ(State(Form, 0), "Finish");
}

INSTANTIATE_TEST_SUITE_P(Converters, ConvertingFormPreview,
                         ::testing::Values(TPreviewCase{"InProcess", false}, TPreviewCase{"Workers", true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

QPalette DarkPalette() {
  QPalette Dark(QColor(0x30, 0x30, 0x30), QColor(0x20, 0x20, 0x20));
  for (auto Role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) Dark.setColor(Role, QColor(0xE0, 0xE0, 0xE0));
  return Dark;
}

// The window mid-run, for a look: English and German, light and dark.
class ConvertingFormShot : public ConvertingForm, public ::testing::WithParamInterface<const char*> {};

TEST_P(ConvertingFormShot, MidRun) {
  SwitchLanguage(std::string(GetParam()) + ".lng");
  TOptions::Instance().SetSimultaneousConversions(2);
  auto Form = ScriptedForm({3, 4, 2, 5});
  Form->show();
  ASSERT_TRUE(WaitFor([&] { return Form->Run().Started(); }));
  Scripted->Progress(0, 3000, 3000);
  Scripted->Terminate(0, true, false, "");
  Scripted->Progress(1, 1700, 4000);
  Scripted->Terminate(2, false, true, "Could not open the encoder");
  Form->lvFiles->topLevelItem(1)->setSelected(true);
  const bool German = std::string(GetParam()) == "German";
  // What the picture shows: the states, the bar and the captions in the language.
  EXPECT_EQ(State(*Form, 0), German ? "Fertig" : "Finish");
  EXPECT_TRUE(State(*Form, 1).startsWith("42%")) << State(*Form, 1).toStdString();
  EXPECT_EQ(State(*Form, 2), German ? "Fehler" : "Error");
  EXPECT_EQ(State(*Form, 3), German ? "Wartet" : "Wait");
  EXPECT_TRUE(Marked(*Form, 2));
  EXPECT_EQ(Form->pbOverall->value(), (3000 + 1700) * Form->pbOverall->maximum() / 14000);
  EXPECT_EQ(Form->windowTitle(), German ? "Konvertierung" : "Converting");
  EXPECT_EQ(Form->lvFiles->headerItem()->text(3), German ? "Status" : "State");
  EXPECT_EQ(Form->btnPauseResume->text(), "Pause");
  EXPECT_EQ(Form->btnCancel->text(), German ? "Abbrechen" : "Cancel");
  EXPECT_TRUE(Form->lblTime->text().startsWith(German ? "Verstrichen" : "Elapsed"));
  EXPECT_FALSE(Form->lblSummary->isVisible());
  const char* Suffix = getenv("TESSERA_SHOT_SUFFIX");  // the 200 % run keeps the 100 % pictures
  const QImage Shot = RenderToPng(*Form, std::string("ConvertingForm-") + GetParam() + (Suffix ? Suffix : ""));
  EXPECT_EQ(Shot.size(), Form->size() * Form->devicePixelRatioF());
  const QPalette Light = QApplication::palette();
  QApplication::setPalette(DarkPalette());
  QCoreApplication::processEvents();
  EXPECT_LT(Form->lvFiles->topLevelItem(2)->background(0).color().lightness(), 100);
  EXPECT_FALSE(RenderToPng(*Form, std::string("ConvertingForm-Dark-") + GetParam() + (Suffix ? Suffix : "")).isNull());
  QApplication::setPalette(Light);
  QCoreApplication::processEvents();
  SwitchLanguage("English.lng");
}

// The end of a run with a failed and a skipped job, light and dark, and the failed job's log window.
TEST_P(ConvertingFormShot, EndOfRunAndLog) {
  SwitchLanguage(std::string(GetParam()) + ".lng");
  const bool German = std::string(GetParam()) == "German";
  TOptions::Instance().SetSimultaneousConversions(1);
  Jobs->Add((Sources / "vanished.mov").string(), AviProfile());
  auto Form = ScriptedForm({3, 4, 2});
  Form->show();
  ASSERT_TRUE(WaitFor([&] { return Form->Run().Started(); }));
  Scripted->Terminate(0, true, false, "");
  Scripted->Progress(1, 2500, 4000);
  Scripted->Terminate(1, false, true, "Could not open the encoder: the frame size is not supported");
  Scripted->Terminate(2, true, false, "");
  Scripted->Terminate(-1, true, false, "");
  ASSERT_TRUE(Form->Ended());
  EXPECT_EQ(Form->lvFiles->topLevelItemCount(), 4);
  EXPECT_EQ(State(*Form, 0), German ? "Übersprungen" : "Skipped");
  EXPECT_EQ(State(*Form, 2), German ? "Fehler" : "Error");
  EXPECT_TRUE(Marked(*Form, 2));
  EXPECT_EQ(Form->lblSummary->text(), German ? "Konvertiert: 2, fehlgeschlagen: 1, übersprungen: 1"
                                             : "Converted: 2, failed: 1, skipped: 1");
  EXPECT_EQ(Form->pbOverall->value(), Form->pbOverall->maximum());
  EXPECT_EQ(Form->btnCancel->text(), German ? "Schließen" : "Exit");
  EXPECT_FALSE(Form->lblTime->text().contains(German ? "noch" : "left"));
  Form->resize(720, 360);  // it may grow; the list takes the room
  QCoreApplication::processEvents();
  EXPECT_GT(Form->lvFiles->columnWidth(0), 250);
  const char* Suffix = getenv("TESSERA_SHOT_SUFFIX");
  const std::string Name = std::string(GetParam()) + (Suffix ? Suffix : "");
  EXPECT_FALSE(RenderToPng(*Form, "ConvertingForm-End-" + Name).isNull());
  const QPalette Light = QApplication::palette();
  QApplication::setPalette(DarkPalette());
  QCoreApplication::processEvents();
  EXPECT_LT(Form->lvFiles->topLevelItem(2)->background(0).color().lightness(), 100);
  EXPECT_FALSE(RenderToPng(*Form, "ConvertingForm-End-Dark-" + Name).isNull());

  Form->ShowLog(Form->lvFiles->topLevelItem(2));
  TJobLogForm* Log = nullptr;
  for (QWidget* W : QApplication::topLevelWidgets())
    if (auto* L = qobject_cast<TJobLogForm*>(W); L && L->isVisible()) Log = L;
  ASSERT_NE(Log, nullptr);
  EXPECT_EQ(Log->windowTitle(), QString(German ? "Protokoll von " : "Log of ") + "tone1.wav");
  EXPECT_TRUE(Log->mmLog->toPlainText().contains("Could not open the encoder"));
  EXPECT_EQ(Log->btnOpenFolder->text(), German ? "Ordner öffnen" : "Open Folder");
  EXPECT_FALSE(RenderToPng(*Log, "JobLogForm-Dark-" + Name).isNull());
  QApplication::setPalette(Light);
  QCoreApplication::processEvents();
  EXPECT_FALSE(RenderToPng(*Log, "JobLogForm-" + Name).isNull());
  Log->close();
  SwitchLanguage("English.lng");
}

// The window of a run in worker processes with the previewer open on the running task, for a look.
TEST_P(ConvertingFormShot, PreviewOfAWorker) {
  SwitchLanguage(std::string(GetParam()) + ".lng");
  TOptions::Instance().SetRunInSeparateProcess(true);
  TOptions::Instance().SetSimultaneousConversions(1);
  TOptions::Instance().SetCodecThreadsPerConversion(1);
  // A slow encoder on one thread, so that even an idle fast machine is still converting when the
  // first picture and the first progress report (after half a second) are shown; the shot ends the
  // run early.
  ASSERT_EQ(fixtures::WriteMedia(Sources / "holiday.mp4", fixtures::H264AacClip(640, 360, 20)), "");
  WriteTone(Sources / "interview.wav", 3);
  Jobs->Add((Sources / "holiday.mp4").string(), AviProfile("libvpx-vp9"));
  Jobs->Add((Sources / "interview.wav").string(), AviProfile());
  TConvertingFormSetup Setup;
  Setup.WorkerProgram = (BinFolder() / "tessera-cli").string();
  Setup.StopSettleMs = 0;
  TConvertingForm Form(*Jobs, nullptr, std::move(Setup));
  Form.show();
  ASSERT_TRUE(WaitFor([&] { return Form.Run().Started(); }));
  Form.OpenPreview(0);
  // A picture shown and the row's first progress applied.
  ASSERT_TRUE(WaitFor([&] { return !Form.Previewer() || (!Form.Previewer()->Picture().isNull() && State(Form, 0).contains('%')); }, 30000));
  ASSERT_NE(Form.Previewer(), nullptr) << "the task ended before a picture was shown: "
                                       << State(Form, 0).toStdString() << " "
                                       << Form.lvFiles->topLevelItem(0)->toolTip(3).toStdString();
  Form.lvFiles->topLevelItem(0)->setSelected(true);
  const bool German = std::string(GetParam()) == "German";
  EXPECT_TRUE(State(Form, 0).contains('%'));
  EXPECT_EQ(State(Form, 1), German ? "Wartet" : "Wait");
  EXPECT_LT(Form.pbOverall->value(), Form.pbOverall->maximum());
  EXPECT_EQ(Form.btnCancel->text(), German ? "Abbrechen" : "Cancel");
  EXPECT_TRUE(Form.Previewer()->windowTitle().startsWith("holiday.mp4 - ")) << Form.Previewer()->windowTitle().toStdString();
  // Beside the run window when the screen has room for both (the 200 % offscreen screen has not).
  const QRect Screen = Form.screen()->availableGeometry();
  const QSize Both = Form.frameGeometry().size() + Form.Previewer()->frameGeometry().size() + QSize(8, 8);
  if (Screen.width() >= Both.width() || Screen.height() >= Both.height()) {
    EXPECT_FALSE(Form.Previewer()->frameGeometry().intersects(Form.frameGeometry()));
  }
  const char* Suffix = getenv("TESSERA_SHOT_SUFFIX");
  const std::string Name = std::string(GetParam()) + (Suffix ? Suffix : "");
  EXPECT_FALSE(RenderToPng(Form, "ConvertingForm-Preview-" + Name).isNull());
  EXPECT_FALSE(RenderToPng(*Form.Previewer(), "Previewer-" + Name).isNull());
  SwitchLanguage("English.lng");
}

INSTANTIATE_TEST_SUITE_P(Languages, ConvertingFormShot, ::testing::Values("English", "German"),
                         [](const auto& Info) { return std::string(Info.param); });

}  // namespace
