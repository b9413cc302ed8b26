#include "ColourDescription.h"

namespace tessera::engine {

namespace {

bool IsRgb(AVPixelFormat Format) {
    const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(Format);
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

bool IsFullRangeFormat(AVPixelFormat Format) {
    switch (Format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P: return true;
        default: return false;
    }
}

}  // namespace

bool IsHighDynamicRange(AVColorTransferCharacteristic Transfer) {
    return Transfer == AVCOL_TRC_SMPTE2084 || Transfer == AVCOL_TRC_ARIB_STD_B67;
}

bool NeedsToneMapping(AVColorTransferCharacteristic Transfer, AVPixelFormat Output) {
    const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(Output);
    return IsHighDynamicRange(Transfer) && d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && d->comp[0].depth == 8;
}

bool ToneMappingAvailable() {
    return ff::avfilter_get_by_name && ff::avfilter_get_by_name("zscale") && ff::avfilter_get_by_name("tonemap");
}

std::string ToneMappingFilters(AVPixelFormat Output) {
    const char* name = ff::av_get_pix_fmt_name(Output);
    return std::string("zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
                       "zscale=t=bt709:m=bt709:r=tv,format=") +
           (name ? name : "yuv420p");
}

TColourDescription ToneMappedColour() {
    return {AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG};
}

bool IsInterlaced(AVFieldOrder Order) {
    return Order == AV_FIELD_TT || Order == AV_FIELD_BB || Order == AV_FIELD_TB || Order == AV_FIELD_BT;
}

bool CodesInterlaced(AVCodecID Encoder) { return Encoder == AV_CODEC_ID_MPEG2VIDEO || Encoder == AV_CODEC_ID_DVVIDEO; }

const char* DeinterlaceFilter() { return "bwdif=mode=send_frame:parity=auto:deint=all"; }

bool LooksForFields(AVFieldOrder Order, AVPixelFormat Source) {
    if (Order != AV_FIELD_UNKNOWN) return false;
    const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(Source);
    constexpr uint64_t other = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_ALPHA |
                               AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_FLOAT |
                               AV_PIX_FMT_FLAG_BE;
    return d && d->nb_components == 3 && !(d->flags & other) && d->comp[0].plane == 0 && d->comp[1].plane == 1 &&
           d->comp[2].plane == 2 && d->comp[0].depth <= 16;
}

// The detector's default threshold takes a few pictures of ordinary progressive phone clips for
// interlaced; 1.5 still finds every picture of real interlaced material.
const char* DetectingDeinterlaceFilter() {
    return "idet=intl_thres=1.5,bwdif=mode=send_frame:parity=auto:deint=interlaced";
}

TColourDescription CarriedColour(const AVCodecParameters* Par, AVPixelFormat Source, AVPixelFormat Output) {
    TColourDescription c;
    if (!Par || Source == AV_PIX_FMT_NONE || Output == AV_PIX_FMT_NONE) return c;
    if (IsRgb(Source) != IsRgb(Output)) return c;  // the scaler's own matrix made these pixels
    c.Primaries = Par->color_primaries;
    c.Transfer = Par->color_trc;
    c.Matrix = Par->color_space;
    if (IsFullRangeFormat(Output))
        c.Range = AVCOL_RANGE_JPEG;
    else if (!IsFullRangeFormat(Source) && Par->color_range == AVCOL_RANGE_JPEG)
        c.Range = AVCOL_RANGE_JPEG;  // the scaler keeps the values as they are; limited is the default anyway
    return c;
}

}  // namespace tessera::engine
