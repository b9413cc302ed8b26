#include "PreviewPane.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>

#include "AppInfo.h"
#include "MainFrm.h"
#include "Options.h"
#include "QtDisplaySurface.h"
#include "ztPanel.h"

namespace tessera {

TPreviewPane::TPreviewPane(TMainForm& Form) : FForm(Form), FSurface(std::make_unique<TQtDisplaySurface>(Form.pnlPreview)) {
  FPlayer.LoadAVLib(TAppInfo::GetLibAVFolder().string());
  FForm.cbMute->setChecked(TOptions::Instance().PreviewMute());
  FPlayer.SetMute(FForm.cbMute->isChecked());

  FPlayer.OnFileOpen = [this](TCustomPlayer*, int64_t Duration, int, int, int& ScreenWidth, int& ScreenHeight) {
    FileOpened(Duration, ScreenWidth, ScreenHeight);
  };
  FPlayer.OnPosition = [this](TCustomPlayer*, int64_t Position) { PositionChanged(Position); };
  FPlayer.OnState = [this](TCustomPlayer*, TPlayState State) { StateChanged(State); };
  FSurface->OnResize = [this](int Width, int Height) { FPlayer.SurfaceResized(Width, Height); };

  connect(FForm.actPreviewPlay, &QAction::triggered, this, &TPreviewPane::Play);
  connect(FForm.actPreviewPause, &QAction::triggered, this, &TPreviewPane::TogglePause);
  connect(FForm.actPreviewResume, &QAction::triggered, this, &TPreviewPane::TogglePause);
  connect(FForm.actPreviewStop, &QAction::triggered, this, &TPreviewPane::Stop);
  connect(FForm.cbMute, &QCheckBox::toggled, this, [this](bool Checked) {
    FPlayer.SetMute(Checked);
    TOptions::Instance().SetPreviewMute(Checked);
  });
  FForm.tbPreviewProgress->installEventFilter(this);
  FForm.actPreviewPause->setEnabled(false);
  FForm.actPreviewResume->setEnabled(false);
  FForm.actPreviewStop->setEnabled(false);
}

TPreviewPane::~TPreviewPane() {
  FForm.tbPreviewProgress->removeEventFilter(this);
  FPlayer.OnFileOpen = nullptr;
  FPlayer.OnPosition = nullptr;
  FPlayer.OnState = nullptr;
  FSurface->OnResize = nullptr;
  FPlayer.Stop(true);
}

void TPreviewPane::Play() {
  const int Selected = FForm.SelectedIndex();
  if (Selected < 0) return;
  const std::string FileName = FForm.Jobs().Items(Selected)->FileName();
  if (!FPlayer.Open(FileName, FSurface.get())) FSurface->Clear();  // the reason is in the log
}

void TPreviewPane::Stop() { FPlayer.Stop(true); }

void TPreviewPane::TogglePause() { FPlayer.TogglePause(); }

void TPreviewPane::PlayPauseResume() {
  QAction* Action = FForm.itmPreviewPlayPauseResume->defaultAction();
  if (Action && Action->isEnabled()) Action->trigger();
}

void TPreviewPane::JobRemoved(const std::string& FileName) {
  if (FPlayer.Playing() && FPlayer.FileName() == FileName) FPlayer.Stop(true);
}

void TPreviewPane::FileOpened(int64_t Duration, int& ScreenWidth, int& ScreenHeight) {
  FForm.tbPreviewProgress->setMaximum(PreviewSliderMaximum(Duration));
  FForm.tbPreviewProgress->setValue(0);
  FDuration = Duration;
  ScreenWidth = FForm.pnlPreview->width();
  ScreenHeight = FForm.pnlPreview->height();
}

void TPreviewPane::PositionChanged(int64_t Position) {
  if (FDuration <= 0) return;
  if (!FSeeking)  // the user holds the slider
    FForm.tbPreviewProgress->setValue(
        PreviewSliderPosition(Position, FForm.tbPreviewProgress->maximum(), FDuration));
  ShowPosition();
}

void TPreviewPane::ShowPosition() {
  FForm.lblPreviewPosition->setText(QString::fromStdString(PreviewPositionText(FPlayer.CurrentPosition(), FDuration)));
}

void TPreviewPane::ShowStates(const TPreviewActionStates& S) {
  FForm.actPreviewPlay->setEnabled(S.Play);
  FForm.actPreviewPause->setEnabled(S.Pause);
  FForm.actPreviewResume->setEnabled(S.Resume);
  FForm.actPreviewStop->setEnabled(S.Stop);
  QAction* Shown = S.Shown == TPreviewActionStates::tsPause    ? FForm.actPreviewPause
                   : S.Shown == TPreviewActionStates::tsResume ? FForm.actPreviewResume
                                                               : FForm.actPreviewPlay;
  if (FForm.itmPreviewPlayPauseResume->defaultAction() != Shown) {
    QToolButton* Button = FForm.itmPreviewPlayPauseResume;
    Button->setDefaultAction(Shown);
    // A tool button with more than one action shows a menu arrow: keep only the shown one.
    for (QAction* Other : Button->actions())
      if (Other != Shown) Button->removeAction(Other);
    FForm.tbPreview->update();
  }
}

void TPreviewPane::StateChanged(TPlayState State) {
  switch (State) {
    case psPlay:
    case psResume:
    case psPause:
    case psStep:
      ShowStates(PreviewActionStates(State, FForm.SelectedIndex() >= 0));
      break;
    case psStop:
      ShowStates(PreviewActionStates(State, FForm.SelectedIndex() >= 0));
      FDuration = 0;
      FSeeking = false;
      FForm.lblPreviewPosition->clear();
      FForm.tbPreviewProgress->setValue(0);
      FForm.tbPreviewProgress->setMaximum(0);
      FSurface->Clear();
      FForm.pnlPreview->update();
      FForm.lblPreviewPosition->update();
      FForm.tbPreviewProgress->update();
      break;
    case psEnd:
      // The file ends paused at its start.
      if (FDuration > 0 && FPlayer.CurrentPosition() >= FDuration && !FPlayer.Paused()) {
        FPlayer.Seek(0);
        FPlayer.Pause();
        FForm.tbPreviewProgress->setValue(0);
      }
      break;
  }
}

void TPreviewPane::SliderPressed() {
  if (FDuration == 0 || FForm.tbPreviewProgress->maximum() == 0) return;
  FSeeking = true;
  FWasPlaying = FForm.itmPreviewPlayPauseResume->defaultAction() == FForm.actPreviewPause;
  if (FWasPlaying) FPlayer.Pause();
}

void TPreviewPane::SliderReleased() {
  if (!FSeeking) return;
  FSeeking = false;
  const int64_t Target =
      PreviewSeekTarget(FForm.tbPreviewProgress->value(), FForm.tbPreviewProgress->maximum(), FDuration);
  // The position and state handlers stay out of the way while the seek is requested.
  TPositionEvent Position = std::move(FPlayer.OnPosition);
  TPlayStateEvent State = std::move(FPlayer.OnState);
  FPlayer.OnPosition = nullptr;
  FPlayer.OnState = nullptr;
  FPlayer.Seek(Target);
  FPlayer.OnPosition = std::move(Position);
  FPlayer.OnState = std::move(State);
  if (FWasPlaying) FPlayer.Resume();
}

bool TPreviewPane::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FForm.tbPreviewProgress) {
    const auto Type = Event->type();
    if ((Type == QEvent::MouseButtonPress || Type == QEvent::MouseButtonRelease) &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
      if (Type == QEvent::MouseButtonPress)
        SliderPressed();
      else
        // Let the slider take its final value first.
        QMetaObject::invokeMethod(this, &TPreviewPane::SliderReleased, Qt::QueuedConnection);
    }
  }
  return QObject::eventFilter(Watched, Event);
}

}  // namespace tessera
