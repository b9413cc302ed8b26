// Fitting a picture into a fixed frame, and the H.264 level a frame needs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FramePlacement.h"

using namespace tessera;

TEST(FitInsideFrame, UnknownOrEqualShapesFillTheFrame) {
    const double unknown[] = {0, -1, std::numeric_limits<double>::infinity(), std::nan("")};
    for (double a : unknown) {
        const TFramePlacement p = FitInsideFrame(640, 480, 4.0 / 3, a);
        EXPECT_EQ(p.Width, 640);
        EXPECT_EQ(p.Height, 480);
        EXPECT_EQ(p.PadLeft + p.PadRight + p.PadTop + p.PadBottom, 0);
    }
    const TFramePlacement near = FitInsideFrame(640, 480, 4.0 / 3, 4.0 / 3 * 1.005);  // within 1%
    EXPECT_EQ(near.Width, 640);
    EXPECT_EQ(near.PadTop, 0);
}

TEST(FitInsideFrame, BarsAreEvenAndAddUpToTheFrame) {
    // A cinema picture in a 16:9 PAL disc frame, a tall phone clip in a small 4:3 frame.
    const TFramePlacement cinema = FitInsideFrame(720, 576, 16.0 / 9, 2.39);
    EXPECT_EQ(cinema.Width, 720);
    EXPECT_EQ(cinema.Height, 428);
    EXPECT_EQ(cinema.PadTop, 74);
    EXPECT_EQ(cinema.PadBottom, 74);
    const TFramePlacement tall = FitInsideFrame(176, 144, 176.0 / 144, 9.0 / 32);
    EXPECT_EQ(tall.Height, 144);
    EXPECT_EQ(tall.Width, 40);
    EXPECT_EQ(tall.PadLeft, 68);
    EXPECT_EQ(tall.PadRight, 68);
    const TFramePlacement sliver = FitInsideFrame(320, 240, 4.0 / 3, 1000.0);  // never below 2 lines
    EXPECT_EQ(sliver.Height, 2);
    EXPECT_EQ(sliver.PadTop + sliver.PadBottom, 238);
    for (const TFramePlacement& p : {cinema, tall, sliver})
        for (int v : {p.Width, p.Height, p.PadTop, p.PadBottom, p.PadLeft, p.PadRight}) EXPECT_EQ(v % 2, 0);
    // 4:1:1 pictures (NTSC DV): widths and side bars in steps of four.
    const TFramePlacement dv = FitInsideFrame(720, 480, 4.0 / 3, 5.0 / 4, 4);
    EXPECT_EQ(dv.Width, 676);
    EXPECT_EQ(dv.PadLeft, 20);
    EXPECT_EQ(dv.PadRight, 24);
}

TEST(H264LevelFor, SizeRateAndFloor) {
    struct TCase {
        int Width, Height;
        double Rate;
        int Floor, Level;
    };
    const TCase cases[] = {
        {480, 320, 30, 30, 30},    // a phone screen: the floor
        {640, 480, 30, 30, 30},    // 1200 macroblocks, 36000 a second
        {960, 640, 30, 30, 31},    // 2400 macroblocks: 3.1
        {1280, 720, 30, 41, 41},   // the floor above what the frame needs
        {1280, 720, 30, 0, 31},
        {1920, 1080, 30, 0, 40},   // 8160 macroblocks
        {1920, 1080, 60, 41, 42},  // the rate needs 4.2
        {320, 240, 0, 0, 13},      // unknown rate counts as 30
        {7680, 4320, 60, 0, 51},   // beyond every level
    };
    for (const TCase& c : cases)
        EXPECT_EQ(H264LevelFor(c.Width, c.Height, c.Rate, c.Floor), c.Level) << c.Width << "x" << c.Height << "@" << c.Rate;
}
