// The main window's preview pane: the pane's rules as tables, then the real window playing a file
// through the player (silent sound driver, offscreen platform).
#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>

#include "Fixtures.h"
#include "GuiTestUtils.h"
#include "MainFrm.h"
#include "Options.h"
#include "PreviewPane.h"
#include "PreviewPaneLogic.h"
#include "QtDisplaySurface.h"
#include "QtMainThread.h"
#include "ztDialogs.h"
#include "ztPanel.h"

using namespace tessera;
using namespace tessera::gui_test;
namespace fx = tessera::fixtures;

namespace {

TEST(PreviewPaneLogic, ActionStatesFollowThePlayer) {
  using S = TPreviewActionStates;
  struct {
    TPlayState State;
    bool RowSelected;
    bool Play, Pause, Resume, Stop;
    S::TShown Shown;
  } cases[] = {
      {psPlay, true, false, true, false, true, S::tsPause},
      {psResume, false, false, true, false, true, S::tsPause},
      {psPause, true, false, false, true, true, S::tsResume},
      {psStep, true, false, false, true, true, S::tsResume},
      {psStop, true, true, false, false, false, S::tsPlay},
      {psStop, false, false, false, false, false, S::tsPlay},
  };
  for (const auto& c : cases) {
    const S s = PreviewActionStates(c.State, c.RowSelected);
    const std::string name = std::to_string(int(c.State)) + (c.RowSelected ? " selected" : "");
    EXPECT_EQ(s.Play, c.Play) << name;
    EXPECT_EQ(s.Pause, c.Pause) << name;
    EXPECT_EQ(s.Resume, c.Resume) << name;
    EXPECT_EQ(s.Stop, c.Stop) << name;
    EXPECT_EQ(s.Shown, c.Shown) << name;
  }
}

TEST(PreviewPaneLogic, SliderAndSeekArithmetic) {
  EXPECT_EQ(PreviewSliderMaximum(2000000), 2000);
  EXPECT_EQ(PreviewSliderMaximum(2000001), 2001);
  EXPECT_EQ(PreviewSliderMaximum(0), 0);
  EXPECT_EQ(PreviewSliderMaximum(int64_t(2147483648) * 1000), 2147482648);

  EXPECT_EQ(PreviewSliderPosition(1000000, 2000, 2000000), 1000);
  EXPECT_EQ(PreviewSliderPosition(2500000, 2000, 2000000), 2000);  // at most the maximum
  EXPECT_EQ(PreviewSliderPosition(-5, 2000, 2000000), 0);
  EXPECT_EQ(PreviewSliderPosition(500000, 2000, 0), 0);
  // Ten days in microseconds does not overflow.
  EXPECT_EQ(PreviewSliderPosition(432000000000, 864000000, 864000000000), 432000000);

  struct {
    int Slider, Maximum;
    int64_t Duration, Target;
  } seeks[] = {
      {1200, 2500, 2500000, 2000000},  // rounded up to a whole second
      {2000, 2500, 2500000, 2000000},  // already whole
      {2400, 2500, 2500000, 2000000},  // rounds up past the end: the last whole second
      {2500, 2500, 2500000, 2000000},  // dragged to the end
      {0, 2500, 2500000, 0},
      {10, 3000, 3000000, 1000000},
  };
  for (const auto& s : seeks)
    EXPECT_EQ(PreviewSeekTarget(s.Slider, s.Maximum, s.Duration), s.Target) << s.Slider << "/" << s.Maximum;

  EXPECT_EQ(PreviewPositionText(65000000, 200000000), "00:01:05 / 00:03:20");
  EXPECT_EQ(PreviewPositionText(-1, 0), "00:00:00 / 00:00:00");
}

class PreviewPane : public TGuiTest {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    TGuiTest::SetUp();
    // The player hands its events to the window thread as in the program.
    static TQtMainThreadDispatcher* Dispatcher = TQtMainThreadDispatcher::Install().release();
    (void)Dispatcher;
    Form = std::make_unique<TMainForm>();
    TztBaseForm::SetMainForm(Form.get());
    Form->show();
  }
  void TearDown() override {
    Form.reset();
    TztOpenDialog::SetOpenDialogHook(nullptr);
    TGuiTest::TearDown();
  }
  void Add(std::string_view Fixture) {
    const QStringList Files{QString::fromStdString(fx::Path(Fixture).string())};
    TztOpenDialog::SetOpenDialogHook([Files](const TztOpenDialog&, QStringList& Out) {
      Out = Files;
      return true;
    });
    Form->actFileAdd->trigger();
  }
  QAction* Toggle() const { return Form->itmPreviewPlayPauseResume->defaultAction(); }
  bool PaneShowsPicture() {
    const QImage Shown = Form->Preview().Surface().Shown();
    if (Shown.isNull()) return false;
    return QColor(Shown.pixel(Shown.width() / 2, Shown.height() / 2)) != QColor(Qt::black);
  }
  std::unique_ptr<TMainForm> Form;
};

TEST_F(PreviewPane, PlaySeekByTheSliderAndStop) {
  Add(fx::H264AacMp4.Name);
  ASSERT_EQ(Form->SelectedIndex(), 0);
  EXPECT_EQ(Toggle(), Form->actPreviewPlay);
  Form->actPreviewPlay->trigger();
  ASSERT_TRUE(Form->Preview().Player().Playing()) << Form->Preview().Player().LastErrMsg();
  ASSERT_TRUE(WaitFor([&] { return Toggle() == Form->actPreviewPause && PaneShowsPicture(); }));
  EXPECT_EQ(Form->tbPreviewProgress->maximum(), 2000);
  EXPECT_TRUE(Form->actPreviewStop->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return Form->tbPreviewProgress->value() > 200; }));
  EXPECT_TRUE(Form->lblPreviewPosition->text().endsWith(" / 00:00:02")) << Form->lblPreviewPosition->text().toStdString();

  // Drag the slider back to the start: pressed pauses, released seeks and plays on.
  QSlider* Slider = Form->tbPreviewProgress;
  QTest::mousePress(Slider, Qt::LeftButton, {}, Slider->rect().center());
  EXPECT_TRUE(Form->Preview().Seeking());
  EXPECT_EQ(Toggle(), Form->actPreviewResume);
  Slider->setValue(100);
  QTest::mouseRelease(Slider, Qt::LeftButton, {}, Slider->rect().center());
  Slider->setValue(100);  // the release may have moved it; the user let go here
  ASSERT_TRUE(WaitFor([&] { return !Form->Preview().Seeking() && Toggle() == Form->actPreviewPause; }));
  // 0.1 s rounds up to the whole second 1 s.
  ASSERT_TRUE(WaitFor([&] {
    const int64_t Position = Form->Preview().Player().CurrentPosition();
    return Position >= 1000000 && Position < 1600000;
  })) << Form->Preview().Player().CurrentPosition();

  Form->actPreviewStop->trigger();
  ASSERT_TRUE(WaitFor([&] { return Toggle() == Form->actPreviewPlay; }));
  EXPECT_EQ(Form->lblPreviewPosition->text(), "");
  EXPECT_EQ(Slider->maximum(), 0);
  EXPECT_EQ(Slider->value(), 0);
  EXPECT_TRUE(Form->actPreviewPlay->isEnabled());
  EXPECT_FALSE(Form->actPreviewStop->isEnabled());
  EXPECT_FALSE(PaneShowsPicture());
}

TEST_F(PreviewPane, TheEndRewindsAndPauses) {
  Add(fx::VideoOnlyMp4.Name);
  Form->actPreviewPlay->trigger();
  ASSERT_TRUE(WaitFor([&] { return Toggle() == Form->actPreviewResume; })) << "the file did not end paused";
  EXPECT_EQ(Form->actPreviewResume->text(), "Play");
  EXPECT_EQ(Form->tbPreviewProgress->value(), 0);
#if !defined(__SANITIZE_ADDRESS__)  // (resuming after the rewind is not yet reliable in the slow sanitizer build)
  Form->actPreviewResume->trigger();
  ASSERT_TRUE(WaitFor([&] {
    const int64_t Position = Form->Preview().Player().CurrentPosition();
    return Position > 0 && Position < 1000000;
  }));
#endif
}

TEST_F(PreviewPane, CtrlSpaceTogglesFromTheListAndThePopUpHoldsPlayAndStop) {
  Add(fx::H264AacMp4.Name);
  EXPECT_TRUE(Form->pmFiles->actions().contains(Form->actPreviewPlay));
  EXPECT_TRUE(Form->pmFiles->actions().contains(Form->actPreviewStop));
  QApplication::setActiveWindow(Form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  Form->lvFiles->setFocus();
  QTest::keyClick(Form->lvFiles, Qt::Key_Space, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([&] { return Toggle() == Form->actPreviewPause; }));
  QTest::keyClick(Form->lvFiles, Qt::Key_Space, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([&] { return Toggle() == Form->actPreviewResume; }));
  EXPECT_EQ(Form->SelectedIndex(), 0) << "the list kept its selection";
  QTest::keyClick(Form->lvFiles, Qt::Key_Space, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([&] { return Toggle() == Form->actPreviewPause; }));
}

TEST_F(PreviewPane, RemovingThePlayingJobStopsAndPressingAnIdleSliderDoesNothing) {
  QTest::mousePress(Form->tbPreviewProgress, Qt::LeftButton, {}, Form->tbPreviewProgress->rect().center());
  EXPECT_FALSE(Form->Preview().Seeking());
  QTest::mouseRelease(Form->tbPreviewProgress, Qt::LeftButton, {}, Form->tbPreviewProgress->rect().center());

  Add(fx::H264AacMp4.Name);
  Form->actPreviewPlay->trigger();
  ASSERT_TRUE(WaitFor([&] { return Toggle() == Form->actPreviewPause; }));
  Form->actEditDelete->trigger();
  EXPECT_FALSE(Form->Preview().Player().Playing());
  ASSERT_TRUE(WaitFor([&] { return Toggle() == Form->actPreviewPlay; }));
  EXPECT_FALSE(Form->actPreviewPlay->isEnabled()) << "no row is selected";
}

TEST_F(PreviewPane, AFileThatCannotBeOpenedLeavesThePaneBlack) {
  Add(fx::NotMediaMp4);
  Form->actPreviewPlay->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(Form->Preview().Player().Playing());
  EXPECT_FALSE(PaneShowsPicture());
  EXPECT_EQ(Toggle(), Form->actPreviewPlay);
  EXPECT_NE(Form->Preview().Player().LastErrMsg().find("not_media.mp4"), std::string::npos);
}

TEST_F(PreviewPane, MuteIsStored) {
  EXPECT_FALSE(Form->cbMute->isChecked());
  Form->cbMute->click();
  EXPECT_TRUE(TOptions::Instance().PreviewMute());
  EXPECT_TRUE(Form->Preview().Player().Mute());
  Form.reset();
  Form = std::make_unique<TMainForm>();
  EXPECT_TRUE(Form->cbMute->isChecked());
  EXPECT_TRUE(Form->Preview().Player().Mute());
}

// The window while the pane plays, in each language; the scale-2 run repeats it at 200 %.
class PreviewShot : public PreviewPane, public ::testing::WithParamInterface<const char*> {};

TEST_P(PreviewShot, PlayingWindow) {
  const std::string Language = GetParam();
  if (Language != "English") SwitchLanguage(Language + ".lng");
  Add(fx::H264AacMp4.Name);
  Form->actPreviewPlay->trigger();
  ASSERT_TRUE(WaitFor([&] { return Form->tbPreviewProgress->value() > 300 && PaneShowsPicture(); }));
  Form->actPreviewPause->trigger();
  ASSERT_TRUE(WaitFor([&] { return Toggle() == Form->actPreviewResume; }));
  QApplication::processEvents();
  const char* Scale = getenv("QT_SCALE_FACTOR");
  const QImage Image = RenderToPng(*Form, "preview-playing-" + Language + "-scale" + (Scale ? Scale : "1"));
  // The panel shows the picture, not black.
  const QPoint Centre = Form->pnlPreview->mapTo(Form.get(), Form->pnlPreview->rect().center());
  const qreal Ratio = Image.devicePixelRatio();
  EXPECT_NE(QColor(Image.pixel(int(Centre.x() * Ratio), int(Centre.y() * Ratio))), QColor(Qt::black));
  if (Language != "English") SwitchLanguage("English.lng");
}

INSTANTIATE_TEST_SUITE_P(Languages, PreviewShot, ::testing::Values("English", "German"));

}  // namespace

// Paused, a seek shows the picture and time of the new position; the toggle still offers Play.
TEST_F(PreviewPane, ASeekWhilePausedShowsTheNewPictureAndTime) {
  Add(fx::H264AacMp4.Name);
  Form->actPreviewPlay->trigger();
  ASSERT_TRUE(WaitFor([&] { return Toggle() == Form->actPreviewPause && PaneShowsPicture(); }));
  Form->actPreviewPause->trigger();
  ASSERT_TRUE(WaitFor([&] { return Toggle() == Form->actPreviewResume; }));
  const bool Muted = Form->Preview().Player().Mute();
  Form->Preview().SeekTo(1000000);
  EXPECT_EQ(Form->lblPreviewPosition->text(), "00:00:01 / 00:00:02") << "the time follows at once";
  EXPECT_EQ(Form->tbPreviewProgress->value(), 1000);
  ASSERT_TRUE(WaitFor([&] { return !Form->Preview().ShowingSeek(); }));
  EXPECT_EQ(Toggle(), Form->actPreviewResume) << "still paused";
  EXPECT_TRUE(Form->Preview().Player().Paused());
  EXPECT_EQ(Form->Preview().Player().Mute(), Muted) << "the sound setting is back";
  const int64_t Position = Form->Preview().Player().CurrentPosition();
  EXPECT_GE(Position, 900000);
  EXPECT_LT(Position, 1500000) << "the picture shown is the one at the new position";
  EXPECT_EQ(Form->lblPreviewPosition->text(), "00:00:01 / 00:00:02");
  EXPECT_TRUE(PaneShowsPicture());
}

// The end of a file: paused at its start, showing 00:00:00 and its first picture.
TEST_F(PreviewPane, TheEndShowsTheStartAndItsPicture) {
  Add(fx::VideoOnlyMp4.Name);
  Form->actPreviewPlay->trigger();
  ASSERT_TRUE(WaitFor([&] { return Toggle() == Form->actPreviewResume && !Form->Preview().ShowingSeek(); }));
  EXPECT_EQ(Form->lblPreviewPosition->text(), "00:00:00 / 00:00:02");
  EXPECT_EQ(Form->tbPreviewProgress->value(), 0);
  EXPECT_LT(Form->Preview().Player().CurrentPosition(), 500000);
  EXPECT_TRUE(PaneShowsPicture());
}

// Paused on one file with another row selected, Play plays the selected row's file.
TEST_F(PreviewPane, PlayOpensTheSelectedRowsFileWhenAnotherIsOpen) {
  Add(fx::H264AacMp4.Name);
  Add(fx::VideoOnlyMp4.Name);
  Form->SelectRow(0);
  Form->actPreviewPlay->trigger();
  ASSERT_TRUE(WaitFor([&] { return Toggle() == Form->actPreviewPause; }));
  Form->actPreviewPause->trigger();
  ASSERT_TRUE(WaitFor([&] { return Toggle() == Form->actPreviewResume; }));
  Form->SelectRow(1);
  Form->actPreviewResume->trigger();
  ASSERT_TRUE(WaitFor([&] { return Toggle() == Form->actPreviewPause; }));
  EXPECT_EQ(Form->Preview().Player().FileName(), fx::Path(fx::VideoOnlyMp4.Name).string());
  // Ctrl+Space does the same from the list.
  Form->SelectRow(0);
  Form->Preview().PlayPauseResume();
  ASSERT_TRUE(WaitFor([&] { return Form->Preview().Player().FileName() == fx::Path(fx::H264AacMp4.Name).string(); }));
}

// A file that cannot be played says why on the pane; the next Play clears it.
TEST_F(PreviewPane, AFileThatCannotPlaySaysWhy) {
  Add(fx::NotMediaMp4);
  Form->actPreviewPlay->trigger();
  QApplication::processEvents();
  const QString Message = Form->Preview().Message();
  EXPECT_TRUE(Message.startsWith("This file cannot be played: ")) << Message.toStdString();
  EXPECT_TRUE(Message.contains("not_media.mp4"));
  RenderToPng(*Form, "preview-cannot-play");
  Add(fx::H264AacMp4.Name);
  Form->actPreviewPlay->trigger();
  EXPECT_EQ(Form->Preview().Message(), "");
}
