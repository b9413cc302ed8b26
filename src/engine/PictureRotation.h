#pragma once
// Turning decoded pictures upright: phones store portrait video landscape and mark a quarter turn in
// the stream's display matrix. The engine turns every decoded picture of such a stream before crop,
// scale and pad, so that sizes and aspect ratios refer to what the viewer sees.
#include "EntryPoints.h"
#include "LibraryObjects.h"

namespace tessera::engine {

// The format of the turned picture: the same format when each plane can be turned on its own, else
// one that can (a quarter turn of 4:2:2 chroma would need 4:4:0; packed YUV has no plain pixels).
AVPixelFormat UprightFormat(AVPixelFormat Format, int Rotation);

// Width and height of a picture of Width x Height after the turn.
inline void UprightSize(int Rotation, int& Width, int& Height) {
    if (Rotation == 90 || Rotation == 270) {
        const int w = Width;
        Width = Height;
        Height = w;
    }
}

// Turns Source clockwise by Rotation (90, 180 or 270) into a picture in buffers taken from *Pool (made
// or remade as needed), converting first with *Converter when UprightFormat differs. The result
// carries Source's properties. Returns false when the picture cannot be turned.
class TPictureRotator {
public:
    bool Rotate(const AVFrame* Source, int Rotation, AVFrame* Target);

private:
    TBufferPoolPtr Pool;
    int PoolSize = 0;
    TScalerPtr Converter;
    TFramePtr Converted;
};

}  // namespace tessera::engine
