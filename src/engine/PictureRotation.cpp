#include "PictureRotation.h"

#include <cstring>

namespace tessera::engine {

namespace {

bool CanTurnPlanes(const AVPixFmtDescriptor* Desc, int Rotation) {
    if (!Desc || (Desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL))) return false;
    const bool subsampled = Desc->log2_chroma_w || Desc->log2_chroma_h;
    // Packed YUV with subsampled chroma shares bytes between neighbouring pixels.
    if (subsampled && !(Desc->flags & AV_PIX_FMT_FLAG_PLANAR)) return false;
    if (Rotation != 180 && Desc->log2_chroma_w != Desc->log2_chroma_h) return false;
    return true;
}

// One plane of W x H pixels of Step bytes, turned clockwise.
template <int Step>
void TurnPlane(const uint8_t* Src, int SrcPitch, uint8_t* Dst, int DstPitch, int W, int H, int Rotation, int StepBytes) {
    const int step = Step ? Step : StepBytes;
    for (int y = 0; y < H; ++y) {
        const uint8_t* row = Src + size_t(y) * SrcPitch;
        for (int x = 0; x < W; ++x) {
            int dx, dy;
            if (Rotation == 90) {
                dx = H - 1 - y;
                dy = x;
            } else if (Rotation == 270) {
                dx = y;
                dy = W - 1 - x;
            } else {
                dx = W - 1 - x;
                dy = H - 1 - y;
            }
            uint8_t* out = Dst + size_t(dy) * DstPitch + size_t(dx) * step;
            if (Step == 1)
                *out = row[x];
            else
                std::memcpy(out, row + size_t(x) * step, size_t(step));
        }
    }
}

}  // namespace

AVPixelFormat UprightFormat(AVPixelFormat Format, int Rotation) {
    const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(Format);
    if (CanTurnPlanes(desc, Rotation)) return Format;
    if (desc && (desc->flags & AV_PIX_FMT_FLAG_RGB)) return (desc->flags & AV_PIX_FMT_FLAG_ALPHA) ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
    if (desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA)) return AV_PIX_FMT_YUVA444P;
    return AV_PIX_FMT_YUV444P;
}

bool TPictureRotator::Rotate(const AVFrame* Source, int Rotation, AVFrame* Target) {
    const AVPixelFormat inFormat = AVPixelFormat(Source->format);
    const AVPixelFormat format = UprightFormat(inFormat, Rotation);
    const AVFrame* src = Source;
    if (format != inFormat) {
        // The cached-context call frees the context it is given when it makes a new one.
        Converter.reset(ff::sws_getCachedContext(Converter.release(), Source->width, Source->height, inFormat,
                                                 Source->width, Source->height, format, SWS_BICUBIC, nullptr, nullptr,
                                                 nullptr));
        if (!Converter) return false;
        if (!Converted) Converted = MakeFrame();
        if (!Converted) return false;
        if (Converted->width != Source->width || Converted->height != Source->height || Converted->format != format) {
            ff::av_frame_unref(Converted.get());
            Converted->format = format;
            Converted->width = Source->width;
            Converted->height = Source->height;
            if (ff::av_frame_get_buffer(Converted.get(), 0) < 0) return false;
        }
        ff::sws_scale(Converter.get(), Source->data, Source->linesize, 0, Source->height, Converted->data,
                      Converted->linesize);
        src = Converted.get();
    }
    int width = Source->width, height = Source->height;
    UprightSize(Rotation, width, height);
    const int size = ff::av_image_get_buffer_size(format, width, height, 32);
    if (size <= 0) return false;
    if (!Pool || PoolSize != size) {
        Pool.reset(ff::av_buffer_pool_init(size_t(size), nullptr));
        PoolSize = size;
        if (!Pool) return false;
    }
    ff::av_frame_unref(Target);
    Target->buf[0] = ff::av_buffer_pool_get(Pool.get());
    if (!Target->buf[0]) return false;
    ff::av_image_fill_arrays(Target->data, Target->linesize, Target->buf[0]->data, format, width, height, 32);
    Target->format = format;
    Target->width = width;
    Target->height = height;
    ff::av_frame_copy_props(Target, Source);
    if (Rotation != 180 && Source->sample_aspect_ratio.num && Source->sample_aspect_ratio.den)
        Target->sample_aspect_ratio = AVRational{Source->sample_aspect_ratio.den, Source->sample_aspect_ratio.num};

    const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(format);
    int steps[4] = {};
    ff::av_image_fill_max_pixsteps(steps, nullptr, desc);
    for (int p = 0; p < 4 && src->data[p] && Target->data[p]; ++p) {
        const bool chroma = p == 1 || p == 2;
        const int sw = chroma ? desc->log2_chroma_w : 0, sh = chroma ? desc->log2_chroma_h : 0;
        const int w = -((-Source->width) >> sw), h = -((-Source->height) >> sh);
        if (steps[p] == 1)
            TurnPlane<1>(src->data[p], src->linesize[p], Target->data[p], Target->linesize[p], w, h, Rotation, 1);
        else
            TurnPlane<0>(src->data[p], src->linesize[p], Target->data[p], Target->linesize[p], w, h, Rotation, steps[p]);
    }
    return true;
}

}  // namespace tessera::engine
