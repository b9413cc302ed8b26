#include "SubtitleRoute.h"

#include "FFmpeg.h"
#include "FFmpegEngineUtils.h"

namespace tessera::engine {
namespace {

constexpr int KindProps = AV_CODEC_PROP_BITMAP_SUB | AV_CODEC_PROP_TEXT_SUB;

int Kind(AVCodecID Id) {
    const AVCodecDescriptor* d = ff::avcodec_descriptor_get(Id);
    return d ? d->props & KindProps : 0;
}

}  // namespace

bool SubtitleKindsMatch(AVCodecID Source, AVCodecID Encoder) {
    const int source = Kind(Source), encoder = Kind(Encoder);
    return !source || !encoder || (source & encoder);
}

TSubtitleRoute RouteSubtitle(AVCodecID Source, bool SourceDecodable, AVCodecID Encoder, const AVOutputFormat* Muxer) {
    if (SourceDecodable && ff::avcodec_find_encoder(Encoder) && SubtitleKindsMatch(Source, Encoder))
        return TSubtitleRoute::srEncode;
    // 1: stored; 0: not; negative: the muxer cannot tell, which is no promise.
    if (Muxer && ff::avformat_query_codec(Muxer, Source, FF_COMPLIANCE_NORMAL) == 1) return TSubtitleRoute::srCopy;
    return TSubtitleRoute::srLeaveOut;
}

}  // namespace tessera::engine

namespace tessera {

// ---- The engine's use ----

int TCustomFFmpeg::NextSubtitleSource(const AVFormatContext* Output) const {
    if (!StreamMaps.empty() || OptProgramID || Join) return -1;
    // Pairing gives the n-th subtitle output stream of the task the n-th subtitle input stream, and
    // each one after the last the last one.
    int made = 0;
    for (const auto& file : OutputFiles) {
        for (unsigned k = 0; k < file->Ctx->nb_streams; ++k)
            if (file->Ctx->streams[k]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) ++made;
        if (file->Ctx.get() == Output) break;
    }
    std::vector<int> sources;
    int record = 0;
    for (const auto& ic : InputFiles)
        for (unsigned k = 0; k < ic->nb_streams; ++k, ++record)
            if (ic->streams[k]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) sources.push_back(record);
    if (sources.empty()) return -1;
    return made < int(sources.size()) ? sources[size_t(made)] : sources.back();
}

engine::TSubtitleRoute TCustomFFmpeg::RouteSubtitle(int Record, AVCodecID Encoder, const AVOutputFormat* Muxer,
                                                     bool CanLeaveOut) {
    int file = 0, index = Record;
    while (file < int(InputFiles.size()) && index >= int(InputFiles[size_t(file)]->nb_streams))
        index -= int(InputFiles[size_t(file++)]->nb_streams);
    if (file >= int(InputFiles.size())) return engine::TSubtitleRoute::srEncode;
    const AVCodecID source = InputFiles[size_t(file)]->streams[index]->codecpar->codec_id;
    const bool decodable = (size_t(Record) < InputDecoders.size() && InputDecoders[size_t(Record)]) ||
                           ff::avcodec_find_decoder(source);
    const auto route = engine::RouteSubtitle(source, decodable, Encoder, Muxer);
    if (route == engine::TSubtitleRoute::srCopy)
        Log(AV_LOG_WARNING, engine::Format("Subtitle stream #%d.%d (%s) cannot be encoded as %s: copied as it is", file,
                                           index, ff::avcodec_get_name(source), ff::avcodec_get_name(Encoder)));
    else if (route == engine::TSubtitleRoute::srLeaveOut && CanLeaveOut)
        Log(AV_LOG_WARNING, engine::Format("Subtitle stream #%d.%d (%s) cannot be encoded as %s nor stored in %s: left out",
                                           file, index, ff::avcodec_get_name(source), ff::avcodec_get_name(Encoder),
                                           Muxer ? Muxer->name : "the output"));
    return route;
}

}  // namespace tessera
