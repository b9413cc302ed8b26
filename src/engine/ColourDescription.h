#pragma once
// The colour description of pictures (primaries, transfer, matrix, range) from a source to what an
// encoder writes, so that players show them as the source meant. It goes along wherever the pixels
// keep their meaning: scaling and bit depth changes keep it; a conversion from RGB (the scaler's own
// matrix) or out of full-range JPEG formats (the scaler moves them to limited range) does not.
#include <string>

#include "EntryPoints.h"

namespace tessera::engine {

struct TColourDescription {
    AVColorPrimaries Primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic Transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace Matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange Range = AVCOL_RANGE_UNSPECIFIED;
};

// What an encoder coding pictures of Output format from a source of Source format described by
// Par should write.
TColourDescription CarriedColour(const AVCodecParameters* Par, AVPixelFormat Source, AVPixelFormat Output);

// Pictures coded with a high dynamic range transfer (PQ or HLG).
bool IsHighDynamicRange(AVColorTransferCharacteristic Transfer);

// An HDR source coded into 8 bits looks flat and grey when its code values are only cut down: such
// pictures are tone-mapped to BT.709 SDR. True when Transfer is HDR, Output is an 8-bit YUV format and
// the library has the filters (zscale and tonemap).
bool NeedsToneMapping(AVColorTransferCharacteristic Transfer, AVPixelFormat Output);
bool ToneMappingAvailable();
// The filter chain from the decoded HDR pictures (their frames carry the transfer and primaries) to
// BT.709 limited-range pictures of Output format: linear light at a 100 nit reference, Hable's curve
// on BT.709 primaries without desaturation, then the BT.709 transfer and matrix.
std::string ToneMappingFilters(AVPixelFormat Output);
// The description of what ToneMappingFilters gives.
TColourDescription ToneMappedColour();

// Interlaced pictures: a source whose stream says its frames hold two fields. Encoders of disc and
// broadcast formats (MPEG-2, DV) code such pictures field by field and keep them so; for every other
// encoder they are deinterlaced (bwdif, one frame per frame), or each frame shows combs.
bool IsInterlaced(AVFieldOrder Order);
bool CodesInterlaced(AVCodecID Encoder);
const char* DeinterlaceFilter();
// A source that says nothing of its fields (unknown order) may still hold interlaced pictures: idet
// marks each picture it finds combed as interlaced (with its field order) and only those are
// deinterlaced; progressive pictures go through unchanged. Looked for in planar YUV pictures of the
// machine's byte order only (what both filters take, so no other format is converted on the way).
bool LooksForFields(AVFieldOrder Order, AVPixelFormat Source);
const char* DetectingDeinterlaceFilter();

}  // namespace tessera::engine
