#include "FramePlacement.h"

#include <algorithm>
#include <cmath>

namespace tessera {

namespace {

// Nearest multiple of Step, at least Step.
int Multiple(double Value, int Step) { return std::max(Step, int(std::lround(Value / Step)) * Step); }

// Splits Total into two bands that are multiples of Step, the larger one second.
void SplitBars(int Total, int Step, int& First, int& Second) {
    First = Total / 2 / Step * Step;
    Second = Total - First;
}

}  // namespace

TFramePlacement FitInsideFrame(int FrameWidth, int FrameHeight, double FrameAspect, double SourceAspect,
                               int WidthStep) {
    TFramePlacement p;
    p.Width = FrameWidth;
    p.Height = FrameHeight;
    if (FrameWidth <= 0 || FrameHeight <= 0 || !(FrameAspect > 0) || !std::isfinite(FrameAspect) ||
        !(SourceAspect > 0) || !std::isfinite(SourceAspect))
        return p;
    const double ratio = SourceAspect / FrameAspect;
    if (std::abs(ratio - 1) < 0.01) return p;
    if (ratio < 1) {  // narrower than the frame: bars left and right
        p.Width = std::min(FrameWidth, Multiple(FrameWidth * ratio, WidthStep));
        SplitBars(FrameWidth - p.Width, WidthStep, p.PadLeft, p.PadRight);
    } else {  // wider: bars above and below
        p.Height = std::min(FrameHeight, Multiple(FrameHeight / ratio, 2));
        SplitBars(FrameHeight - p.Height, 2, p.PadTop, p.PadBottom);
    }
    return p;
}

int H264LevelFor(int Width, int Height, double Rate, int Floor) {
    struct TLevel {
        int Level;
        long FrameMbs;   // largest frame, macroblocks
        long MbsPerSec;  // largest macroblock rate
    };
    static constexpr TLevel Levels[] = {
        {10, 99, 1485},       {11, 396, 3000},      {12, 396, 6000},      {13, 396, 11880},
        {20, 396, 11880},     {21, 792, 19800},     {22, 1620, 20250},    {30, 1620, 40500},
        {31, 3600, 108000},   {32, 5120, 216000},   {40, 8192, 245760},   {41, 8192, 245760},
        {42, 8704, 522240},   {50, 22080, 589824},  {51, 36864, 983040},
    };
    const long mbs = long((Width + 15) / 16) * long((Height + 15) / 16);
    const double perSec = double(mbs) * (Rate > 0 && std::isfinite(Rate) ? Rate : 30.0);
    for (const TLevel& l : Levels)
        if (l.Level >= Floor && mbs <= l.FrameMbs && perSec <= double(l.MbsPerSec) + 0.5) return l.Level;
    return 51;
}

}  // namespace tessera
