#pragma once
// The main window's preview pane brought to life: the player (ZODAdevav) draws the selected job's
// source into pnlPreview, the slider tbPreviewProgress follows and seeks, lblPreviewPosition shows
// the position, the toggle item itmPreviewPlayPauseResume shows Play, Pause or Resume, and cbMute
// mutes (stored in the settings).
//
// A seek while paused, and the rewind at the end of a file, show the picture and time of the new
// position: the player runs muted until its first position there, then pauses again ("showing a
// seek"). Play, Resume and Ctrl+Space open the selected row's file when another one is open. A file
// that cannot be played says why on the pane (lblPreviewMessage).
//
// Threading: window thread only; the player's events arrive on it.
#include <QObject>
#include <memory>
#include <string>

#include "Player.h"
#include "PreviewPaneLogic.h"

class QAction;
class QLabel;
class QTimer;

namespace tessera {

class TMainForm;
class TQtDisplaySurface;

class TPreviewPane : public QObject {
  Q_OBJECT

 public:
  // Loads the player's libraries from the library folder and takes the mute state from the settings.
  explicit TPreviewPane(TMainForm& Form);
  ~TPreviewPane() override;  // stops playback and waits for it

  ZODAdevav& Player() { return FPlayer; }
  TQtDisplaySurface& Surface() { return *FSurface; }
  int64_t Duration() const { return FDuration; }
  bool Seeking() const { return FSeeking; }

  // Opens the selected job's file; a file that cannot be opened leaves the pane black.
  void Play();
  void Stop();
  void TogglePause();
  // Resume, or Play when the selected row's file is not the one open.
  void Resume();
  // Seek to Position (microseconds); while paused the new picture and time are shown.
  void SeekTo(int64_t Position);
  // The message on the pane; empty when none is shown.
  QString Message() const;
  // The pane is running muted to show the picture of a seek while paused.
  bool ShowingSeek() const { return FShowSeek; }
  // Ctrl+Space: whatever the toggle item offers now.
  void PlayPauseResume();
  // A job is being removed: stop when its file plays.
  void JobRemoved(const std::string& FileName);
  // Slider handling (also driven by the tests): press with the left button, release.
  void SliderPressed();
  void SliderReleased();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void FileOpened(int64_t Duration, int& ScreenWidth, int& ScreenHeight);
  void PositionChanged(int64_t Position);
  void StateChanged(TPlayState State);
  void ShowStates(const TPreviewActionStates& States);
  void ShowPosition();
  void ShowPositionAt(int64_t Position);
  void EndShowingSeek();
  void ShowMessage(const QString& Text);
  bool SelectedFileIsOpen() const;

  TMainForm& FForm;
  std::unique_ptr<TQtDisplaySurface> FSurface;
  ZODAdevav FPlayer;
  int64_t FDuration = 0;
  bool FSeeking = false;
  bool FWasPlaying = false;
  bool FOpening = false;     // Open was called and the file has not reported its duration yet
  bool FShowSeek = false;    // running muted until the picture at FShowTarget is there
  bool FMuteBefore = false;  // the mute state to go back to after showing a seek
  int64_t FShowTarget = 0;
  QTimer* FShowTimeout = nullptr;
  QLabel* FMessage = nullptr;
};

}  // namespace tessera
