#pragma once
// The main window's preview pane brought to life: the player (ZODAdevav) draws the selected job's
// source into pnlPreview, the slider tbPreviewProgress follows and seeks, lblPreviewPosition shows
// the position, the toggle item itmPreviewPlayPauseResume shows Play, Pause or Resume, and cbMute
// mutes (stored in the settings).
//
// Threading: window thread only; the player's events arrive on it.
#include <QObject>
#include <memory>
#include <string>

#include "Player.h"
#include "PreviewPaneLogic.h"

class QAction;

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

  TMainForm& FForm;
  std::unique_ptr<TQtDisplaySurface> FSurface;
  ZODAdevav FPlayer;
  int64_t FDuration = 0;
  bool FSeeking = false;
  bool FWasPlaying = false;
};

}  // namespace tessera
