// tessera-cli engine -version | -codecs | -encoders | -decoders | -formats | -filters: what the loaded
// libraries offer, in the columns users of the classic converter know.
#include "EngineLists.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "AppInfo.h"
#include "EntryPoints.h"
#include "FFmpegLoader.h"
#include "ztVersionInfo.h"

namespace tessera::cli {
namespace {

char MediaLetter(AVMediaType Type) {
    switch (Type) {
        case AVMEDIA_TYPE_VIDEO: return 'V';
        case AVMEDIA_TYPE_AUDIO: return 'A';
        case AVMEDIA_TYPE_SUBTITLE: return 'S';
        case AVMEDIA_TYPE_DATA: return 'D';
        case AVMEDIA_TYPE_ATTACHMENT: return 'T';
        default: return '?';
    }
}

std::vector<const AVCodec*> AllCodecs() {
    std::vector<const AVCodec*> codecs;
    void* iter = nullptr;
    while (const AVCodec* c = ff::av_codec_iterate(&iter)) codecs.push_back(c);
    return codecs;
}

void PrintVersions() {
    const TztVersionNumbers v = TztVersionInfo().ProductVersion();
    std::printf("tessera-cli engine version %d.%d.%d\n", v.Major, v.Minor, v.Release);
    struct TRow {
        const char* Name;
        unsigned Built;
        unsigned Loaded;
    };
    const TRow rows[] = {
        {"libavutil", LIBAVUTIL_VERSION_INT, ff::avutil_version()},
        {"libavcodec", LIBAVCODEC_VERSION_INT, ff::avcodec_version()},
        {"libavformat", LIBAVFORMAT_VERSION_INT, ff::avformat_version()},
        {"libavdevice", LIBAVDEVICE_VERSION_INT, ff::avdevice_version()},
        {"libavfilter", LIBAVFILTER_VERSION_INT, ff::avfilter_version()},
        {"libswscale", LIBSWSCALE_VERSION_INT, ff::swscale_version()},
        {"libswresample", LIBSWRESAMPLE_VERSION_INT, ff::swresample_version()},
        {"libpostproc", LIBPOSTPROC_VERSION_INT, ff::postproc_version()},
    };
    for (const TRow& r : rows)
        std::printf("%-15s%2u.%3u.%3u / %2u.%3u.%3u\n", r.Name, r.Built >> 16, (r.Built >> 8) & 0xFF, r.Built & 0xFF,
                    r.Loaded >> 16, (r.Loaded >> 8) & 0xFF, r.Loaded & 0xFF);
}

// The codec names of one direction for a codec id, when they differ from the id's own name.
std::string CodecNames(const std::vector<const AVCodec*>& Codecs, const AVCodecDescriptor& Desc, bool Encoders) {
    std::string names;
    bool other = false;
    for (const AVCodec* c : Codecs) {
        if (c->id != Desc.id || (Encoders ? !ff::av_codec_is_encoder(c) : !ff::av_codec_is_decoder(c))) continue;
        names += std::string(" ") + c->name;
        other = other || std::string(c->name) != Desc.name;
    }
    return other ? std::string(" (") + (Encoders ? "encoders:" : "decoders:") + names + ")" : "";
}

void PrintCodecs() {
    std::printf("Codecs:\n"
                " D..... = Decoding supported\n"
                " .E.... = Encoding supported\n"
                " ..V... = Video codec\n"
                " ..A... = Audio codec\n"
                " ..S... = Subtitle codec\n"
                " ..D... = Data codec\n"
                " ..T... = Attachment codec\n"
                " ...I.. = Intra frame-only codec\n"
                " ....L. = Lossy compression\n"
                " .....S = Lossless compression\n"
                " -------\n");
    const std::vector<const AVCodec*> codecs = AllCodecs();
    std::vector<const AVCodecDescriptor*> descs;
    for (const AVCodecDescriptor* d = nullptr; (d = ff::avcodec_descriptor_next(d));) descs.push_back(d);
    std::sort(descs.begin(), descs.end(),
              [](const AVCodecDescriptor* a, const AVCodecDescriptor* b) { return std::string(a->name) < b->name; });
    for (const AVCodecDescriptor* d : descs) {
        if (std::string(d->name).find("_deprecated") != std::string::npos) continue;
        bool decoder = false, encoder = false;
        for (const AVCodec* c : codecs) {
            if (c->id != d->id) continue;
            decoder = decoder || ff::av_codec_is_decoder(c);
            encoder = encoder || ff::av_codec_is_encoder(c);
        }
        std::printf(" %c%c%c%c%c%c %-20s %s%s%s\n", decoder ? 'D' : '.', encoder ? 'E' : '.', MediaLetter(d->type),
                    d->props & AV_CODEC_PROP_INTRA_ONLY ? 'I' : '.', d->props & AV_CODEC_PROP_LOSSY ? 'L' : '.',
                    d->props & AV_CODEC_PROP_LOSSLESS ? 'S' : '.', d->name, d->long_name ? d->long_name : "",
                    CodecNames(codecs, *d, false).c_str(), CodecNames(codecs, *d, true).c_str());
    }
}

void PrintCoders(bool Encoders) {
    std::printf("%s:\n"
                " V..... = Video\n"
                " A..... = Audio\n"
                " S..... = Subtitle\n"
                " .F.... = Frame-level multithreading\n"
                " ..S... = Slice-level multithreading\n"
                " ...X.. = Codec is experimental\n"
                " ....B. = Supports draw_horiz_band\n"
                " .....D = Supports direct rendering method 1\n"
                " ------\n",
                Encoders ? "Encoders" : "Decoders");
    std::vector<const AVCodec*> codecs = AllCodecs();
    std::stable_sort(codecs.begin(), codecs.end(), [](const AVCodec* a, const AVCodec* b) {
        return a->type != b->type ? a->type < b->type : std::string(a->name) < b->name;
    });
    for (const AVCodec* c : codecs) {
        if (Encoders ? !ff::av_codec_is_encoder(c) : !ff::av_codec_is_decoder(c)) continue;
        const AVCodecDescriptor* d = ff::avcodec_descriptor_get(c->id);
        const std::string codec = d && std::string(d->name) != c->name ? std::string(" (codec ") + d->name + ")" : "";
        const int caps = c->capabilities;
        std::printf(" %c%c%c%c%c%c %-20s %s%s\n", MediaLetter(c->type), caps & AV_CODEC_CAP_FRAME_THREADS ? 'F' : '.',
                    caps & AV_CODEC_CAP_SLICE_THREADS ? 'S' : '.', caps & AV_CODEC_CAP_EXPERIMENTAL ? 'X' : '.',
                    caps & AV_CODEC_CAP_DRAW_HORIZ_BAND ? 'B' : '.', caps & AV_CODEC_CAP_DR1 ? 'D' : '.', c->name,
                    c->long_name ? c->long_name : "", codec.c_str());
    }
}

void PrintFormats() {
    std::printf("File formats:\n"
                " D. = Demuxing supported\n"
                " .E = Muxing supported\n"
                " --\n");
    struct TFormat {
        bool Demux = false, Mux = false;
        std::string LongName;
    };
    std::map<std::string, TFormat> formats;
    void* iter = nullptr;
    while (const AVOutputFormat* f = ff::av_muxer_iterate(&iter)) {
        TFormat& entry = formats[f->name];
        entry.Mux = true;
        if (entry.LongName.empty() && f->long_name) entry.LongName = f->long_name;
    }
    iter = nullptr;
    while (const AVInputFormat* f = ff::av_demuxer_iterate(&iter)) {
        TFormat& entry = formats[f->name];
        entry.Demux = true;
        if (entry.LongName.empty() && f->long_name) entry.LongName = f->long_name;
    }
    for (const auto& [name, f] : formats)
        std::printf(" %c%c %-15s %s\n", f.Demux ? 'D' : ' ', f.Mux ? 'E' : ' ', name.c_str(), f.LongName.c_str());
}

// "V->V", "AA->A", "N->|": the pads' media, N for a dynamic count, | for none.
std::string PadText(const AVFilter& F, bool Inputs) {
    const AVFilterPad* pads = Inputs ? F.inputs : F.outputs;
    const unsigned count = ff::avfilter_filter_pad_count(&F, Inputs ? 0 : 1);
    std::string text;
    for (unsigned i = 0; i < count; ++i) {
        const AVMediaType type = ff::avfilter_pad_get_type(pads, int(i));
        text += type == AVMEDIA_TYPE_AUDIO ? 'A' : type == AVMEDIA_TYPE_VIDEO ? 'V' : '?';
    }
    if (F.flags & (Inputs ? AVFILTER_FLAG_DYNAMIC_INPUTS : AVFILTER_FLAG_DYNAMIC_OUTPUTS)) text += 'N';
    return text.empty() ? "|" : text;
}

void PrintFilters() {
    std::printf("Filters:\n"
                "  T.. = Timeline support\n"
                "  .S. = Slice threading\n"
                "  ..C = Command support\n"
                "  A = Audio input/output\n"
                "  V = Video input/output\n"
                "  N = Dynamic number and/or type of input/output\n"
                "  | = Source or sink filter\n");
    void* iter = nullptr;
    while (const AVFilter* f = ff::av_filter_iterate(&iter)) {
        const std::string io = PadText(*f, true) + "->" + PadText(*f, false);
        std::printf(" %c%c%c %-17s %-10s %s\n", f->flags & AVFILTER_FLAG_SUPPORT_TIMELINE ? 'T' : '.',
                    f->flags & AVFILTER_FLAG_SLICE_THREADS ? 'S' : '.', f->process_command ? 'C' : '.', f->name,
                    io.c_str(), f->description ? f->description : "");
    }
}

}  // namespace

bool IsEngineListOption(const std::string& Arg) {
    return Arg == "-version" || Arg == "-codecs" || Arg == "-encoders" || Arg == "-decoders" || Arg == "-formats" ||
           Arg == "-filters";
}

int PrintEngineList(const std::string& Option) {
    TFFmpegLoader& loader = FFLoader();
    loader.SetLibraryPath(TAppInfo::GetLibAVFolder().string());
    if (!loader.Load(EngineLibraries | TLibraryKinds{lkAVDevice})) {
        std::fprintf(stderr, "%s\n", loader.GetLastErrMsg().c_str());
        return 1;
    }
    if (Option == "-version")
        PrintVersions();
    else if (Option == "-codecs")
        PrintCodecs();
    else if (Option == "-encoders" || Option == "-decoders")
        PrintCoders(Option == "-encoders");
    else if (Option == "-formats")
        PrintFormats();
    else
        PrintFilters();
    return 0;
}

}  // namespace tessera::cli
