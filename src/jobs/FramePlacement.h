#pragma once
// Geometry for outputs of a fixed frame size: where a source picture goes inside a frame of another
// shape, and which H.264 level a frame size and rate need. Plain arithmetic, no media library.
namespace tessera {

struct TFramePlacement {
    int Width = 0;  // the scaled picture inside the frame
    int Height = 0;
    int PadTop = 0;
    int PadBottom = 0;
    int PadLeft = 0;
    int PadRight = 0;
};

// A picture shown at SourceAspect (width / height as displayed) scaled to fit inside a
// FrameWidth x FrameHeight frame that is shown at FrameAspect, keeping its shape; black bars fill
// the rest. Sizes and bars are even so that 4:2:0 chroma lines up, widths and side bars multiples of
// WidthStep (4 for 4:1:1 pictures). A shape within 1% of the frame's, or an unknown SourceAspect (0,
// negative, not finite), fills the whole frame.
TFramePlacement FitInsideFrame(int FrameWidth, int FrameHeight, double FrameAspect, double SourceAspect,
                               int WidthStep = 2);

// The lowest H.264 level, as ten times its number (30 for 3.0), not below Floor, whose frame size
// and macroblock rate hold Width x Height at Rate frames per second; 51 when none of the levels up
// to 5.1 does.
int H264LevelFor(int Width, int Height, double Rate, int Floor);

}  // namespace tessera
