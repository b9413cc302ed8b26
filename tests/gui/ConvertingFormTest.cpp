// The run window driven through its real widgets: bar and states with a scripted converter (the
// edge cases of the bar, pause and cancel, minimising, every job skipped, the end of the run), a
// real run in worker processes with a failing job, the previewer, and the screenshots.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <mutex>

#include "ConvertingFrm.h"
#include "DesktopSession.h"
#include "FixtureWriter.h"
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
  EXPECT_EQ(Form->pbOverall->maximum(), Form->pbOverall->width());  // one unit per pixel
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
  EXPECT_TRUE(Form->lblTime->text().endsWith("about 00:00:00 left"));
  Form->btnCancel->click();
  EXPECT_TRUE(Boxes.empty());
  EXPECT_FALSE(Form->isVisible());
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

TEST_F(ConvertingForm, SessionEndAsksOnceAndEveryJobSkippedKeepsTheButtons) {
  Jobs->Add((Sources / "missing.avi").string(), AviProfile());
  TConvertingFormSetup Setup;
  Setup.Converter = std::make_unique<TScriptedConverter>(Calls);
  Setup.StopSettleMs = 0;
  TConvertingForm Form(*Jobs, nullptr, std::move(Setup));
  Form.show();
  ASSERT_TRUE(WaitFor([&] { return Form.Run().Started(); }));
  EXPECT_EQ(Form.lvFiles->topLevelItemCount(), 0);
  EXPECT_TRUE(Form.btnPauseResume->isVisible());
  EXPECT_EQ(Form.btnCancel->text(), "Cancel");
  EXPECT_TRUE(Inhibitor->Log.empty());  // nothing to convert, nothing to keep awake for

  Answer = false;
  EXPECT_FALSE(Form.QueryEndSession());
  Answer = true;
  EXPECT_TRUE(Form.QueryEndSession());
  EXPECT_EQ(Boxes.size(), 2u);
  Form.close();  // the session closes the window: no second question
  EXPECT_EQ(Boxes.size(), 2u);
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

// A real run in worker processes: two fixtures convert, one names an encoder that does not exist.
TEST_F(ConvertingForm, RealRunEndsFinishFinishErrorAndNotifiesOnce) {
  TOptions::Instance().SetRunInSeparateProcess(true);
  TOptions::Instance().SetSimultaneousConversions(0);
  for (const char* Name : {"a.mp4", "b.mp4"}) {
    ASSERT_EQ(fixtures::WriteMedia(Sources / Name, fixtures::H264AacClip(160, 120, 1)), "");
    Jobs->Add((Sources / Name).string(), AviProfile());
  }
  Jobs->Add((Sources / "a.mp4").string(), AviProfile("no_such_encoder"));
  TConvertingFormSetup Setup;
  Setup.WorkerProgram = (BinFolder() / "tessera-cli").string();
  Setup.StopSettleMs = 0;
  TConvertingForm Form(*Jobs, nullptr, std::move(Setup));
  ASSERT_EQ(Form.lvFiles->topLevelItemCount(), 3);
  Form.show();
  QWidget Elsewhere;  // the user looks at another window when the run ends
  Elsewhere.show();
  Elsewhere.activateWindow();
  ASSERT_TRUE(WaitFor([&] { return Form.btnCancel->text() == "Exit"; }, 60000));
  EXPECT_EQ(State(Form, 0), "Finish");
  EXPECT_EQ(State(Form, 1), "Finish");
  EXPECT_EQ(State(Form, 2), "Error");
  EXPECT_FALSE(Form.lvFiles->topLevelItem(2)->toolTip(3).isEmpty());
  EXPECT_EQ(Form.pbOverall->value(), Form.pbOverall->maximum() * 2 / 3);
  EXPECT_TRUE(Form.lblTime->text().endsWith("about 00:00:00 left")) << Form.lblTime->text().toStdString();
  EXPECT_EQ(Inhibitor->Log, (std::vector<std::string>{"take", "release"}));
  if (!Form.isActiveWindow()) {
    EXPECT_EQ(Notifier->Log, std::vector<std::string>{"Conversion finished: 2 file(s) converted, 1 failed"});
  }
  EXPECT_TRUE(fs::exists(Temp / "out" / "a.avi"));
  EXPECT_TRUE(fs::exists(Temp / "out" / "b.avi"));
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

// The window mid-run, for a look: English and German.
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
  const char* Suffix = getenv("TESSERA_SHOT_SUFFIX");  // the 200 % run keeps the 100 % pictures
  const QImage Shot = RenderToPng(*Form, std::string("ConvertingForm-") + GetParam() + (Suffix ? Suffix : ""));
  EXPECT_FALSE(Shot.isNull());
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
  const char* Suffix = getenv("TESSERA_SHOT_SUFFIX");
  const std::string Name = std::string(GetParam()) + (Suffix ? Suffix : "");
  EXPECT_FALSE(RenderToPng(Form, "ConvertingForm-Preview-" + Name).isNull());
  EXPECT_FALSE(RenderToPng(*Form.Previewer(), "Previewer-" + Name).isNull());
  SwitchLanguage("English.lng");
}

INSTANTIATE_TEST_SUITE_P(Languages, ConvertingFormShot, ::testing::Values("English", "German"),
                         [](const auto& Info) { return std::string(Info.param); });

}  // namespace
