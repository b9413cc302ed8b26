#pragma once
// What the main window's preview pane shows, as plain functions of the player's state and times
// (microseconds): the commands available, the slider's range and position, the seek target when the
// slider is let go, and the position text.
#include <cstdint>
#include <string>

#include "Player.h"

namespace tessera {

struct TPreviewActionStates {
  enum TShown { tsPlay, tsPause, tsResume };
  bool Play = false, Pause = false, Resume = false, Stop = false;
  TShown Shown = tsPlay;  // the command the Play/Pause/Resume toggle shows
};

// After the player reported State. RowSelected: a job is selected (Play is available after a stop).
// psEnd changes nothing here (the pane rewinds); the result for it is that of psPlay.
TPreviewActionStates PreviewActionStates(TPlayState State, bool RowSelected);

// The slider counts milliseconds, rounded up; a duration that does not fit gives 2147482648.
int PreviewSliderMaximum(int64_t Duration);
// trunc(Maximum x Position / Duration), within 0 .. Maximum; 0 without a duration.
int PreviewSliderPosition(int64_t Position, int Maximum, int64_t Duration);
// Where a released slider seeks: its time, rounded up to a whole second, or the last whole second of
// the file when that is not before the end.
int64_t PreviewSeekTarget(int SliderPosition, int Maximum, int64_t Duration);
// "00:01:05 / 00:03:20".
std::string PreviewPositionText(int64_t Position, int64_t Duration);

}  // namespace tessera
