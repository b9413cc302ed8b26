#include "FrameBitmap.h"

#include <cstring>

#include "EntryPoints.h"

namespace tessera {

void TBitmap24::SetSize(int Width, int Height) {
    if (Width < 0) Width = 0;
    if (Height < 0) Height = 0;
    W = Width;
    H = Height;
    RowBytes = (W * 3 + 3) & ~3;
    Pixels.assign(size_t(RowBytes) * H, 0);
}

TFrameBitmapConverter::~TFrameBitmapConverter() { ResetConverter(*this); }

void ResetConverter(TFrameBitmapConverter& C) {
    C.Bitmap.reset();
    C.Buffer.reset();
    C.BufferSize = 0;
    C.ToRGBScaler.reset();
    C.FromRGBScaler.reset();
    C.DstFormat = AV_PIX_FMT_BGR24;
    C.BitmapFormat = 24;
    std::memset(C.PictureData, 0, sizeof C.PictureData);
    std::memset(C.PictureLinesize, 0, sizeof C.PictureLinesize);
    C.SourceData = nullptr;
    C.SourceLinesize = 0;
}

bool FrameToBitmap(TFrameBitmapConverter& C, const uint8_t* const Data[4], const int Linesize[4],
                   AVPixelFormat SourceFormat, int Height, int Width) {
    if (Width <= 0 || Height <= 0 || !Data || !Data[0]) return false;
    if (!C.Bitmap)
        C.Bitmap = std::make_unique<TBitmap24>(Width, Height);
    else if (C.Bitmap->Width() != Width || C.Bitmap->Height() != Height)
        C.Bitmap->SetSize(Width, Height);

    if (SourceFormat == C.DstFormat) {
        C.SourceData = Data[0];
        C.SourceLinesize = Linesize[0];
    } else {
        // The scaler's vector code writes rows in blocks of pixels: room up to the next 16, or a
        // width that is no multiple of them runs past the buffer on its last row.
        const int Padded = (Width + 15) & ~15;
        int Size = ff::av_image_get_buffer_size(C.DstFormat, Padded, Height, 1);
        if (Size <= 0) return false;
        if (!C.Buffer || C.BufferSize < Size) {
            C.Buffer.reset(static_cast<uint8_t*>(ff::av_malloc(Size)));
            C.BufferSize = C.Buffer ? Size : 0;
            if (!C.Buffer) return false;
        }
        ff::av_image_fill_arrays(C.PictureData, C.PictureLinesize, C.Buffer.get(), C.DstFormat, Padded, Height, 1);
        C.ToRGBScaler.reset(ff::sws_getCachedContext(C.ToRGBScaler.release(), Width, Height, SourceFormat, Width,
                                                     Height, C.DstFormat, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!C.ToRGBScaler) return false;
        ff::sws_scale(C.ToRGBScaler.get(), Data, Linesize, 0, Height, C.PictureData, C.PictureLinesize);
        C.SourceData = C.PictureData[0];
        C.SourceLinesize = C.PictureLinesize[0];
    }
    for (int Row = 0; Row < Height; ++Row)
        std::memcpy(C.Bitmap->ScanLine(Row), C.SourceData + ptrdiff_t(Row) * C.SourceLinesize, size_t(Width) * 3);
    return true;
}

}  // namespace tessera
