#include "PreviewPane.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QToolBar>
#include <QToolButton>

#include "AppInfo.h"
#include "MOXRSStore.h"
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
  connect(FForm.actPreviewResume, &QAction::triggered, this, &TPreviewPane::Resume);
  connect(FForm.actPreviewStop, &QAction::triggered, this, &TPreviewPane::Stop);
  connect(FForm.cbMute, &QCheckBox::toggled, this, [this](bool Checked) {
    FPlayer.SetMute(Checked);
    TOptions::Instance().SetPreviewMute(Checked);
  });
  FForm.tbPreviewProgress->installEventFilter(this);
  FForm.actPreviewPause->setEnabled(false);
  FForm.actPreviewResume->setEnabled(false);
  FForm.actPreviewStop->setEnabled(false);

  // Why a file does not play, in the pane's own colours (light text on the black panel).
  FMessage = new QLabel(FForm.pnlPreview);
  FMessage->setObjectName("lblPreviewMessage");
  FMessage->setAlignment(Qt::AlignCenter);
  FMessage->setWordWrap(true);
  FMessage->setMargin(8);
  QPalette Light = FMessage->palette();
  Light.setColor(QPalette::WindowText, Qt::white);
  FMessage->setPalette(Light);
  auto* Layout = new QVBoxLayout(FForm.pnlPreview);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(FMessage);
  FMessage->hide();
  FShowTimeout = new QTimer(this);
  FShowTimeout->setSingleShot(true);
  FShowTimeout->setInterval(1500);  // a position that never comes (no picture there): pause anyway
  connect(FShowTimeout, &QTimer::timeout, this, &TPreviewPane::EndShowingSeek);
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
  if (FShowSeek) EndShowingSeek();
  ShowMessage(QString());
  FOpening = true;
  if (!FPlayer.Open(FileName, FSurface.get())) {
    FOpening = false;
    FSurface->Clear();
    ShowMessage(QString::fromStdString(FormatMessage(TMOXRSStore::CannotPlayFmt(), {FPlayer.LastErrMsg()})));
  }
}

void TPreviewPane::Stop() {
  if (FShowSeek) EndShowingSeek();
  FPlayer.Stop(true);
}

void TPreviewPane::TogglePause() {
  if (FShowSeek) {
    // Pause pressed while a seek is being shown: it stays paused.
    EndShowingSeek();
    return;
  }
  FPlayer.TogglePause();
}

bool TPreviewPane::SelectedFileIsOpen() const {
  const int Selected = FForm.SelectedIndex();
  return Selected < 0 || FForm.Jobs().Items(Selected)->FileName() == FPlayer.FileName();
}

void TPreviewPane::Resume() {
  if (!SelectedFileIsOpen()) {
    Play();
    return;
  }
  if (FShowSeek) {
    // Already running (muted): it simply goes on, with its sound.
    FShowTimeout->stop();
    FShowSeek = false;
    FPlayer.SetMute(FMuteBefore);
    ShowStates(PreviewActionStates(psResume, FForm.SelectedIndex() >= 0));
    return;
  }
  FPlayer.Resume();
}

void TPreviewPane::PlayPauseResume() {
  QAction* Action = FForm.itmPreviewPlayPauseResume->defaultAction();
  // Paused on another file than the selected one: play the selected one.
  if (Action == FForm.actPreviewPause && !SelectedFileIsOpen()) Action = FForm.actPreviewPlay;
  if (Action && Action->isEnabled()) Action->trigger();
}

void TPreviewPane::SeekTo(int64_t Position) {
  if (FDuration <= 0) return;
  const bool Paused = FPlayer.Paused() || FShowSeek;
  FPlayer.Seek(Position);
  FForm.tbPreviewProgress->setValue(
      PreviewSliderPosition(Position, FForm.tbPreviewProgress->maximum(), FDuration));
  ShowPositionAt(Position);
  if (!Paused) return;
  // Paused: run muted until the picture at the new position is up, then pause there.
  if (!FShowSeek) {
    FMuteBefore = FPlayer.Mute();
    FPlayer.SetMute(true);
  }
  FShowSeek = true;
  FShowTarget = Position;
  FPlayer.Resume();
  FShowTimeout->start();
}

void TPreviewPane::EndShowingSeek() {
  if (!FShowSeek) return;
  FShowTimeout->stop();
  FShowSeek = false;
  FPlayer.Pause();
  FPlayer.SetMute(FMuteBefore);
  ShowStates(PreviewActionStates(psPause, FForm.SelectedIndex() >= 0));
  ShowPositionAt(FShowTarget);
  FForm.tbPreviewProgress->setValue(
      PreviewSliderPosition(FShowTarget, FForm.tbPreviewProgress->maximum(), FDuration));
}

QString TPreviewPane::Message() const { return FMessage->isVisible() ? FMessage->text() : QString(); }

void TPreviewPane::ShowMessage(const QString& Text) {
  FMessage->setText(Text);
  FMessage->setVisible(!Text.isEmpty());
}

void TPreviewPane::JobRemoved(const std::string& FileName) {
  if (FPlayer.Playing() && FPlayer.FileName() == FileName) FPlayer.Stop(true);
}

void TPreviewPane::FileOpened(int64_t Duration, int& ScreenWidth, int& ScreenHeight) {
  FOpening = false;
  FForm.tbPreviewProgress->setMaximum(PreviewSliderMaximum(Duration));
  FForm.tbPreviewProgress->setValue(0);
  FDuration = Duration;
  ScreenWidth = FForm.pnlPreview->width();
  ScreenHeight = FForm.pnlPreview->height();
}

void TPreviewPane::PositionChanged(int64_t Position) {
  if (FDuration <= 0) return;
  if (FShowSeek) {
    // The first position at the target (not one from before the seek) means its picture is up.
    if (Position >= FShowTarget - 100000 && Position <= FShowTarget + 1000000) EndShowingSeek();
    return;
  }
  if (!FSeeking)  // the user holds the slider
    FForm.tbPreviewProgress->setValue(
        PreviewSliderPosition(Position, FForm.tbPreviewProgress->maximum(), FDuration));
  ShowPosition();
}

void TPreviewPane::ShowPosition() { ShowPositionAt(FPlayer.CurrentPosition()); }

void TPreviewPane::ShowPositionAt(int64_t Position) {
  FForm.lblPreviewPosition->setText(QString::fromStdString(PreviewPositionText(Position, FDuration)));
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
      // Showing a seek runs the player for a moment: the pane stays paused meanwhile.
      if (!FShowSeek) ShowStates(PreviewActionStates(State, FForm.SelectedIndex() >= 0));
      break;
    case psStop:
      if (FShowSeek) {
        FShowTimeout->stop();
        FShowSeek = false;
        FPlayer.SetMute(FMuteBefore);
      }
      // Stopped before the file ever opened: it cannot be played, and the pane says why.
      if (FOpening) {
        FOpening = false;
        const std::string Why = FPlayer.LastErrMsg();
        ShowMessage(QString::fromStdString(FormatMessage(TMOXRSStore::CannotPlayFmt(), {Why})));
      }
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
      // The file ends paused at its start, showing its first picture and 00:00:00.
      if (FDuration > 0 && FPlayer.CurrentPosition() >= FDuration && !FPlayer.Paused() && !FShowSeek) {
        FPlayer.Pause();
        SeekTo(0);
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
  if (!FWasPlaying) {
    SeekTo(Target);  // paused: show the picture and time there
    return;
  }
  // The position and state handlers stay out of the way while the seek is requested.
  TPositionEvent Position = std::move(FPlayer.OnPosition);
  TPlayStateEvent State = std::move(FPlayer.OnState);
  FPlayer.OnPosition = nullptr;
  FPlayer.OnState = nullptr;
  FPlayer.Seek(Target);
  FPlayer.OnPosition = std::move(Position);
  FPlayer.OnState = std::move(State);
  FPlayer.Resume();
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
