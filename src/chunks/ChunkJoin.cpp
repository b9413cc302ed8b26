#include "ChunkJoin.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "EntryPoints.h"
#include "FFUtils.h"
#include "LibraryObjects.h"

namespace tessera {

namespace {

// One input of the join and the stream taken from it.
struct TJoinInput {
    TInputPtr Input;
    int Stream = -1;
    AVStream* St() const { return Input->streams[Stream]; }
};

// Opens FileName and finds its first stream of Type; false with Error naming the file.
bool OpenInput(const std::filesystem::path& FileName, AVMediaType Type, TJoinInput& In, std::string& Error) {
    In = {};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(FileName, ec)) {
        Error = FileName.string() + " is missing";
        return false;
    }
    int r = ff::avformat_open_input(TLibraryOut(In.Input), FileName.c_str(), nullptr, nullptr);
    if (r >= 0) r = ff::avformat_find_stream_info(In.Input.get(), nullptr);
    if (r < 0) {
        Error = FileName.string() + " is damaged (" + LibraryErrorText(r) + ")";
        return false;
    }
    for (unsigned i = 0; i < In.Input->nb_streams && In.Stream < 0; ++i)
        if (In.Input->streams[i]->codecpar->codec_type == Type) In.Stream = int(i);
    if (In.Stream < 0) {
        Error = FileName.string() + " is damaged (no " + (Type == AVMEDIA_TYPE_VIDEO ? "video" : "audio") + " stream)";
        return false;
    }
    return true;
}

// Parts of one join must carry the same coded pictures: the output has one set of stream headers.
bool SameVideo(const AVCodecParameters* A, const AVCodecParameters* B) {
    return A->codec_id == B->codec_id && A->width == B->width && A->height == B->height &&
           A->format == B->format && A->extradata_size == B->extradata_size &&
           (A->extradata_size == 0 || std::memcmp(A->extradata, B->extradata, size_t(A->extradata_size)) == 0);
}

bool NewStream(AVFormatContext* Oc, const AVStream* From, std::string& Error) {
    AVStream* st = ff::avformat_new_stream(Oc, nullptr);
    if (!st || ff::avcodec_parameters_copy(st->codecpar, From->codecpar) < 0) {
        Error = "out of memory";
        return false;
    }
    st->codecpar->codec_tag = 0;  // the output container chooses its own tag
    st->time_base = From->time_base;
    st->avg_frame_rate = From->avg_frame_rate;
    st->r_frame_rate = From->r_frame_rate;
    st->sample_aspect_ratio = From->sample_aspect_ratio;
    st->disposition = From->disposition;
    ff::av_dict_copy(&st->metadata, From->metadata, 0);
    for (int i = 0; i < From->nb_side_data; ++i) {  // the display matrix of a turned picture, among others
        const AVPacketSideData& sd = From->side_data[i];
        uint8_t* data = ff::av_stream_new_side_data(st, sd.type, sd.size);
        if (!data) {
            Error = "out of memory";
            return false;
        }
        std::memcpy(data, sd.data, sd.size);
    }
    return true;
}

// Packets of one stream read in order across one or more inputs, with their times in microseconds
// of the output's timeline.
class TPacketSource {
public:
    TPacketSource(std::vector<TJoinPart> Parts, AVMediaType Type, const AVCodecParameters* Reference)
        : FParts(std::move(Parts)), FType(Type), FReference(Reference), FPacket(MakePacket()) {}

    // The next packet in Packet (owned by the source until the next call); false at the end or on a
    // failure (Failed() then, with Error).
    bool Next(AVPacket*& Packet, AVRational& TimeBase, std::string& Error) {
        for (;;) {
            if (!FIn.Input) {
                if (FPart >= FParts.size()) return false;
                if (!OpenInput(FParts[FPart].FileName, FType, FIn, Error)) return Fail();
                if (FReference && !SameVideo(FReference, FIn.St()->codecpar)) {
                    Error = FParts[FPart].FileName.string() + " is damaged (encoded with other settings)";
                    return Fail();
                }
                if (FLastDts != AV_NOPTS_VALUE) FLastDts = ff::av_rescale_q(FLastDts, FLastTimeBase, FIn.St()->time_base);
                FOffset = ff::av_rescale_q(FParts[FPart].OffsetUS, {1, AV_TIME_BASE}, FIn.St()->time_base);
                FLastTimeBase = FIn.St()->time_base;
                FFirst = true;
            }
            ff::av_packet_unref(FPacket.get());
            const int r = ff::av_read_frame(FIn.Input.get(), FPacket.get());
            if (r == AVERROR_EOF) {
                if (FFirst && FType == AVMEDIA_TYPE_VIDEO) {
                    Error = FParts[FPart].FileName.string() + " is damaged (no picture)";
                    return Fail();
                }
                FIn = {};
                FPart++;
                continue;
            }
            if (r < 0) {
                Error = FParts[FPart].FileName.string() + " is damaged (" + LibraryErrorText(r) + ")";
                return Fail();
            }
            if (FPacket->stream_index != FIn.Stream) continue;
            if (FFirst && FType == AVMEDIA_TYPE_VIDEO && !(FPacket->flags & AV_PKT_FLAG_KEY)) {
                Error = FParts[FPart].FileName.string() + " is damaged (it does not start on a key frame)";
                return Fail();
            }
            FFirst = false;
            if (FPacket->pts != AV_NOPTS_VALUE) FPacket->pts += FOffset;
            if (FPacket->dts != AV_NOPTS_VALUE) FPacket->dts += FOffset;
            // Containers that store no decoding times (Matroska) leave them out of the first packets
            // of a stream with reordered pictures; the muxer needs one, rising, never after the picture.
            if (FPacket->dts == AV_NOPTS_VALUE && FPacket->pts != AV_NOPTS_VALUE)
                FPacket->dts = FLastDts == AV_NOPTS_VALUE ? FPacket->pts : std::min(FPacket->pts, FLastDts + 1);
            if (FPacket->dts != AV_NOPTS_VALUE) FLastDts = FPacket->dts;
            TimeBase = FIn.St()->time_base;
            Packet = FPacket.get();
            return true;
        }
    }
    bool Failed() const { return FFailed; }

private:
    bool Fail() {
        FFailed = true;
        return false;
    }

    std::vector<TJoinPart> FParts;
    AVMediaType FType;
    const AVCodecParameters* FReference;
    TPacketPtr FPacket;
    TJoinInput FIn;
    size_t FPart = 0;
    int64_t FOffset = 0;
    int64_t FLastDts = AV_NOPTS_VALUE;  // in FLastTimeBase, the current part's time base
    AVRational FLastTimeBase{1, AV_TIME_BASE};
    bool FFirst = true;
    bool FFailed = false;
};

int64_t MicroSeconds(const AVPacket* P, AVRational TimeBase) {
    const int64_t t = P->dts != AV_NOPTS_VALUE ? P->dts : P->pts;
    return t == AV_NOPTS_VALUE ? INT64_MIN : ff::av_rescale_q(t, TimeBase, {1, AV_TIME_BASE});
}

bool Join(const std::vector<TJoinPart>& Parts, const std::filesystem::path& Audio,
          const std::filesystem::path& Output, const std::string& FormatName, const TJoinMuxing& Muxing, bool& Created,
          std::string& Error) {
    if (Parts.empty()) {
        Error = "there is no chunk to join";
        return false;
    }
    // Every part is there before anything is written; each is read fully when its turn comes.
    for (const auto& part : Parts) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(part.FileName, ec)) {
            Error = part.FileName.string() + " is missing";
            return false;
        }
    }
    TJoinInput first, audio;
    if (!OpenInput(Parts.front().FileName, AVMEDIA_TYPE_VIDEO, first, Error)) return false;
    if (!Audio.empty() && !OpenInput(Audio, AVMEDIA_TYPE_AUDIO, audio, Error)) return false;

    AVFormatContext* raw = nullptr;
    int r = ff::avformat_alloc_output_context2(&raw, nullptr, FormatName.empty() ? nullptr : FormatName.c_str(),
                                               Output.c_str());
    TOutputPtr oc(raw);
    if (r < 0 || !oc) {
        Error = Output.string() + ": " + (r < 0 ? LibraryErrorText(r) : std::string("no such container format"));
        return false;
    }
    ff::av_dict_copy(&oc->metadata, first.Input->metadata, 0);
    if (!NewStream(oc.get(), first.St(), Error)) return false;
    if (audio.Input && !NewStream(oc.get(), audio.St(), Error)) return false;
    if (!(oc->oformat->flags & AVFMT_NOFILE)) {
        if ((r = ff::avio_open2(&oc->pb, Output.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr)) < 0) {
            Error = Output.string() + ": " + LibraryErrorText(r);
            return false;
        }
        Created = true;
    }
    oc->max_delay = int(Muxing.MaxDelay * 1000000);
    if (Muxing.PacketSize > 0) ff::av_opt_set_int(oc.get(), "packetsize", Muxing.PacketSize, AV_OPT_SEARCH_CHILDREN);
    if (Muxing.MuxRate > 0) ff::av_opt_set_int(oc.get(), "muxrate", Muxing.MuxRate, AV_OPT_SEARCH_CHILDREN);
    TDictionaryPtr options;
    ff::av_dict_set_int(TLibraryOut(options), "preload", int64_t(Muxing.Preload * 1000000), 0);  // where the format has it
    if ((r = ff::avformat_write_header(oc.get(), TLibraryOut(options))) < 0) {
        Error = Output.string() + ": cannot start the file (" + LibraryErrorText(r) + ")";
        return false;
    }

    TPacketSource video(Parts, AVMEDIA_TYPE_VIDEO, first.St()->codecpar);
    TPacketSource sound(Audio.empty() ? std::vector<TJoinPart>{} : std::vector<TJoinPart>{{Audio, 0}},
                        AVMEDIA_TYPE_AUDIO, nullptr);
    audio = {};  // the first part stays open: its parameters are the reference of the others
    AVPacket* v = nullptr;
    AVPacket* a = nullptr;
    AVRational vtb{}, atb{};
    bool vMore = video.Next(v, vtb, Error), aMore = vMore && sound.Next(a, atb, Error);
    // The two streams are written in time order, so the muxer buffers little whatever the length.
    while (vMore || aMore) {
        const bool takeVideo = vMore && (!aMore || MicroSeconds(v, vtb) <= MicroSeconds(a, atb));
        AVPacket* p = takeVideo ? v : a;
        p->stream_index = takeVideo ? 0 : 1;
        p->pos = -1;
        ff::av_packet_rescale_ts(p, takeVideo ? vtb : atb, oc->streams[p->stream_index]->time_base);
        if ((r = ff::av_interleaved_write_frame(oc.get(), p)) < 0) {
            Error = Output.string() + ": cannot write the " + (takeVideo ? "video" : "audio") + " packet at " +
                     std::to_string(p->pts) + " (" + LibraryErrorText(r) + ")";
            return false;
        }
        if (takeVideo)
            vMore = video.Next(v, vtb, Error);
        else
            aMore = sound.Next(a, atb, Error);
        if (video.Failed() || sound.Failed()) return false;
    }
    if (video.Failed() || sound.Failed()) return false;
    if ((r = ff::av_write_trailer(oc.get())) < 0) {
        Error = Output.string() + ": " + LibraryErrorText(r);
        return false;
    }
    if (oc->pb && !(oc->oformat->flags & AVFMT_NOFILE) && (r = ff::avio_closep(&oc->pb)) < 0) {
        Error = Output.string() + ": " + LibraryErrorText(r);
        return false;
    }
    return true;
}

}  // namespace

bool JoinChunks(const std::vector<TJoinPart>& Parts, const std::filesystem::path& Audio,
                const std::filesystem::path& Output, const std::string& FormatName, const TJoinMuxing& Muxing,
                std::string& Error) {
    Error.clear();
    bool created = false;
    const bool ok = Join(Parts, Audio, Output, FormatName, Muxing, created, Error);
    if (!ok && created) {
        std::error_code ec;
        std::filesystem::remove(Output, ec);
    }
    return ok;
}

}  // namespace tessera
