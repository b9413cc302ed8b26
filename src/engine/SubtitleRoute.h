#pragma once
// Where a subtitle stream goes when its output names an encoder. Decoders give subtitles either as
// bitmaps (DVD, Blu-ray, TV recordings) or as text, and an encoder takes only one of the two kinds: a
// stream of the other kind cannot be encoded. It is then copied when the muxer stores its codec as it
// is, else left out, so that audio and video still convert.
#include "EntryPoints.h"

namespace tessera::engine {

enum class TSubtitleRoute { srEncode, srCopy, srLeaveOut };

// True when the subtitles a decoder of Source gives are of the kind the Encoder codec takes; a codec
// that declares neither kind is taken to fit.
bool SubtitleKindsMatch(AVCodecID Source, AVCodecID Encoder);

// Encode when the encoder exists, the source can be decoded and the kinds match; otherwise copy when
// the muxer says it stores Source, else leave the stream out.
TSubtitleRoute RouteSubtitle(AVCodecID Source, bool SourceDecodable, AVCodecID Encoder, const AVOutputFormat* Muxer);

}  // namespace tessera::engine
