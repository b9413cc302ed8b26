#include "FramePlacement.h"

#include <algorithm>
#include <cmath>

namespace tessera {

namespace {

// Nearest even number, at least 2.
int Even(double Value) { return std::max(2, int(std::lround(Value / 2)) * 2); }

// Splits Total into two even bands, the larger one second.
void SplitBars(int Total, int& First, int& Second) {
    First = Total / 2 / 2 * 2;
    Second = Total - First;
}

}  // namespace

TFramePlacement FitInsideFrame(int FrameWidth, int FrameHeight, double FrameAspect, double SourceAspect) {
    TFramePlacement p;
    p.Width = FrameWidth;
    p.Height = FrameHeight;
    if (FrameWidth <= 0 || FrameHeight <= 0 || !(FrameAspect > 0) || !std::isfinite(FrameAspect) ||
        !(SourceAspect > 0) || !std::isfinite(SourceAspect))
        return p;
    const double ratio = SourceAspect / FrameAspect;
    if (std::abs(ratio - 1) < 0.01) return p;
    if (ratio < 1) {  // narrower than the frame: bars left and right
        p.Width = std::min(FrameWidth, Even(FrameWidth * ratio));
        SplitBars(FrameWidth - p.Width, p.PadLeft, p.PadRight);
    } else {  // wider: bars above and below
        p.Height = std::min(FrameHeight, Even(FrameHeight / ratio));
        SplitBars(FrameHeight - p.Height, p.PadTop, p.PadBottom);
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
