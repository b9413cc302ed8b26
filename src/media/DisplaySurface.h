#pragma once
// The surface the player draws on. The player core knows no window system: a window hands it an
// implementation of this interface (the preview panel), the tests an in-memory one.
//
// Threading: every call comes from the player's play thread, except ClientSize, which the component
// also calls on the main thread when a file opens. Implementations keep their own lock.
#include <cstdint>

namespace tessera {

struct TDisplayRect {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const TDisplayRect&) const = default;
};

class IDisplaySurface {
public:
    virtual ~IDisplaySurface() = default;
    // The size of the area the surface covers now (the window's client size), in pixels.
    virtual void ClientSize(int& Width, int& Height) = 0;
    // Makes the drawing area Width x Height (the video mode); false when it cannot. The area starts black.
    virtual bool SetVideoMode(int Width, int Height) = 0;
    // The drawing area's size as made by the last SetVideoMode.
    virtual void AreaSize(int& Width, int& Height) = 0;
    // Fills Rect (clipped to the area) with the colour 0xRRGGBB.
    virtual void FillRect(const TDisplayRect& Rect, uint32_t Rgb) = 0;
    // Draws a picture of Width x Height pixels scaled into Rect and clears the rest of the area to
    // black. Pixels are 32 bits each, 0xffRRGGBB in native byte order, rows Stride bytes apart; the
    // surface copies what it needs before returning.
    virtual void ShowPicture(const uint8_t* Pixels, int Stride, int Width, int Height, const TDisplayRect& Rect) = 0;
    // Shows what was drawn since the last Present.
    virtual void Present() = 0;
};

}  // namespace tessera
