#include "PreviewPaneLogic.h"

#include <climits>

#include "MOXUtils.h"

namespace tessera {

TPreviewActionStates PreviewActionStates(TPlayState State, bool RowSelected) {
  TPreviewActionStates S;
  switch (State) {
    case psPlay:
    case psResume:
    case psEnd:
      S.Pause = S.Stop = true;
      S.Shown = TPreviewActionStates::tsPause;
      break;
    case psPause:
    case psStep:
      S.Resume = S.Stop = true;
      S.Shown = TPreviewActionStates::tsResume;
      break;
    case psStop:
      S.Play = RowSelected;
      S.Shown = TPreviewActionStates::tsPlay;
      break;
  }
  return S;
}

int PreviewSliderMaximum(int64_t Duration) {
  const int64_t Milliseconds = (Duration + 999) / 1000;
  if (Milliseconds > INT_MAX || Milliseconds < INT_MIN) return 2147482648;
  return int(Milliseconds);
}

int PreviewSliderPosition(int64_t Position, int Maximum, int64_t Duration) {
  if (Duration <= 0 || Maximum <= 0) return 0;
  const long double Value = (long double)Maximum * (long double)Position / (long double)Duration;
  if (Value >= Maximum) return Maximum;
  if (Value <= 0) return 0;
  return int(Value);
}

int64_t PreviewSeekTarget(int SliderPosition, int Maximum, int64_t Duration) {
  if (Maximum <= 0) return 0;
  int64_t Target = int64_t((long double)SliderPosition * (long double)Duration / (long double)Maximum);
  if (Target < Duration) Target = (Target + 999999) / 1000000 * 1000000;
  return Target < Duration ? Target : Duration / 1000000 * 1000000;
}

std::string PreviewPositionText(int64_t Position, int64_t Duration) {
  return TMOXUtils::FormatDuration(Position < 0 ? 0 : Position) + " / " + TMOXUtils::FormatDuration(Duration);
}

}  // namespace tessera
