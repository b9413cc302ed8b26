#pragma once
// Conversion of decoded pictures into 24-bit BGR bitmaps (the player's hook and the engine's
// preview). The converter owns its bitmap, buffer and scalers; ResetConverter (also run by the
// destructor) frees them. One thread at a time.
#include <cstdint>
#include <memory>
#include <vector>

#include "LibraryObjects.h"
#include "MediaHeaders.h"

namespace tessera {

// A 24-bit bitmap, 3 bytes per pixel in the order blue, green, red; rows top to bottom, each row
// padded to a multiple of 4 bytes.
class TBitmap24 {
public:
    TBitmap24(int Width, int Height) { SetSize(Width, Height); }
    void SetSize(int Width, int Height);
    int Width() const { return W; }
    int Height() const { return H; }
    int Stride() const { return RowBytes; }
    uint8_t* ScanLine(int Row) { return Pixels.data() + size_t(Row) * RowBytes; }
    const uint8_t* ScanLine(int Row) const { return Pixels.data() + size_t(Row) * RowBytes; }

private:
    int W = 0, H = 0, RowBytes = 0;
    std::vector<uint8_t> Pixels;
};

struct TFrameBitmapConverter {
    TFrameBitmapConverter() = default;
    ~TFrameBitmapConverter();
    TFrameBitmapConverter(const TFrameBitmapConverter&) = delete;
    TFrameBitmapConverter& operator=(const TFrameBitmapConverter&) = delete;

    AVPixelFormat DstFormat = AV_PIX_FMT_BGR24;
    int BitmapFormat = 24;  // bits per pixel
    std::unique_ptr<TBitmap24> Bitmap;
    TLibraryBufferPtr Buffer;  // grown only
    int BufferSize = 0;
    uint8_t* PictureData[4] = {};
    int PictureLinesize[4] = {};
    // The picture whose first plane the bitmap rows come from.
    const uint8_t* SourceData = nullptr;
    int SourceLinesize = 0;
    TScalerPtr ToRGBScaler;
    TScalerPtr FromRGBScaler;
};

// Frees the bitmap, the buffer and both scalers; DstFormat := BGR24, BitmapFormat := 24.
void ResetConverter(TFrameBitmapConverter& Converter);
// Converts the picture (planes and line sizes of a decoded frame) of SourceFormat into the bitmap,
// Width x Height. False when no scaler can be made for the conversion.
bool FrameToBitmap(TFrameBitmapConverter& Converter, const uint8_t* const Data[4], const int Linesize[4],
                   AVPixelFormat SourceFormat, int Height, int Width);
inline bool FrameToBitmap(TFrameBitmapConverter& Converter, const AVFrame* Frame, AVPixelFormat SourceFormat,
                          int Height, int Width) {
    return FrameToBitmap(Converter, Frame->data, Frame->linesize, SourceFormat, Height, Width);
}

}  // namespace tessera
