// Transcode set-up: stream records, pairing of output with input streams, stream copy and encoding
// set-up, filter graphs, two-pass logs, opening of codecs, metadata maps, headers and the mapping log.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "AudioTrackChoice.h"
#include "CodecLock.h"
#include "ColourDescription.h"
#include "FFmpeg.h"
#include "FFmpegEngineUtils.h"

namespace tessera {

using engine::Format;
using engine::TypeName;

namespace {

bool HasPrivateOption(const AVClass* Class, const char* Name) {
    if (!Class) return false;
    return ff::av_opt_find(&Class, Name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

int TypeFlag(AVMediaType Type) {
    switch (Type) {
        case AVMEDIA_TYPE_VIDEO: return AV_OPT_FLAG_VIDEO_PARAM;
        case AVMEDIA_TYPE_AUDIO: return AV_OPT_FLAG_AUDIO_PARAM;
        case AVMEDIA_TYPE_SUBTITLE: return AV_OPT_FLAG_SUBTITLE_PARAM;
        default: return 0;
    }
}

// Threads an encoder is opened with, for the task's codec thread count. Some encoders lose more
// with threads than they gain:
// - MJPEG at a bit rate keeps one rate control per frame thread, so frame threads miss the bit rate
//   by a multiple (three times it at 720p with eight threads), and its slices in parallel still
//   write a fifth more; one thread already codes 720p at four times real time.
// - The MPEG-1/2/4 and H.263 encoders code one slice per thread and every slice edge costs
//   prediction: past four slices a 720p picture loses more than 0.5 dB and the speed no longer grows.
// - libvpx's VP8 row threads wait for each other by spinning: past six, beside the source's decoder
//   threads, they only burn CPU (on eight cores 720p ran at 2.1x with six, 1.9x with eight) and at
//   640x360 the picture loses 0.5 dB against 0.3 dB with six.
void ChooseEncoderThreads(AVCodecContext* Enc, const AVCodec* Codec, int ThreadCount) {
    Enc->thread_count = ThreadCount;
    if (ThreadCount == 1 || Enc->codec_type != AVMEDIA_TYPE_VIDEO) return;
    // 0 lets the library choose, which may be every core: the cap then stands.
    const auto capAt = [&](int Most) { Enc->thread_count = ThreadCount <= 0 ? Most : std::min(ThreadCount, Most); };
    switch (Codec->id) {
        case AV_CODEC_ID_MJPEG:
            if (!(Enc->flags & AV_CODEC_FLAG_QSCALE)) Enc->thread_count = 1;
            break;
        case AV_CODEC_ID_MPEG1VIDEO:
        case AV_CODEC_ID_MPEG2VIDEO:
        case AV_CODEC_ID_MPEG4:
        case AV_CODEC_ID_H263:
        case AV_CODEC_ID_H263P:
            capAt(4);
            break;
        case AV_CODEC_ID_VP8:
            if (std::strcmp(Codec->name, "libvpx") == 0) capAt(6);
            break;
        default: break;
    }
}

}  // namespace

void TCustomFFmpeg::FailMapping(const std::string& Message) {
    PrintStreamMapping();
    Log(AV_LOG_ERROR, Message);
    throw FFmpegException(Message);
}

void TCustomFFmpeg::PrepareTranscode() {
    FreeWorkingSet();
    WorkingSet = true;
    DupFrames = DropFrames = 0;
    VideoSize = AudioSize = ExtraSize = 0;

    // 1. Input tables.
    int recordIndex = 0;
    for (size_t f = 0; f < InputFiles.size(); ++f) {
        AVFormatContext* ic = InputFiles[f].get();
        FileStates.push_back({recordIndex, int(ic->nb_streams), false});
        for (unsigned k = 0; k < ic->nb_streams; ++k, ++recordIndex) {
            auto ist = std::make_unique<TInputStream>();
            ist->FileIndex = int(f);
            ist->Index = int(k);
            ist->Stream = ic->streams[k];
            ist->Dec = InputCodecs[recordIndex].get();
            if (RateEmu) ist->Start = ff::av_gettime();
            if (ist->Dec && ist->Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                ist->Rotation = StreamRotation(ist->Stream);
                ist->UprightWidth = ist->Dec->width;
                ist->UprightHeight = ist->Dec->height;
                engine::UprightSize(ist->Rotation, ist->UprightWidth, ist->UprightHeight);
                ist->UprightPixFmt = ist->Rotation && ist->Dec->pix_fmt != AV_PIX_FMT_NONE
                                         ? engine::UprightFormat(ist->Dec->pix_fmt, ist->Rotation)
                                         : ist->Dec->pix_fmt;
            }
            InputStreams.push_back(std::move(ist));
        }
    }

    // 2. Output count and maps.
    int total = 0;
    for (size_t i = 0; i < OutputFiles.size(); ++i) {
        AVFormatContext* oc = OutputFiles[i]->Ctx.get();
        if (oc->nb_streams == 0) {
            ff::av_dump_format(oc, int(i), oc->url, 1);
            throw FFmpegException(Format("Output file #%d does not contain any stream", int(i)));
        }
        total += int(oc->nb_streams);
    }
    if (OutputFiles.empty()) throw FFmpegException("At least one output file must be specified");
    StreamsPerFile = int(OutputFiles[0]->Ctx->nb_streams);
    if (!StreamMaps.empty()) {
        if (int(StreamMaps.size()) != total) throw FFmpegException("Number of stream maps must match number of output streams");
        for (const auto& m : StreamMaps) {
            if (m.FileIndex < 0 || m.FileIndex >= int(InputFiles.size()) || m.StreamIndex < 0 ||
                m.StreamIndex >= int(InputFiles[m.FileIndex]->nb_streams))
                throw FFmpegException(Format("Could not find input stream #%d.%d", m.FileIndex, m.StreamIndex));
            if (m.SyncFileIndex < 0 || m.SyncFileIndex >= int(InputFiles.size()) || m.SyncStreamIndex < 0 ||
                m.SyncStreamIndex >= int(InputFiles[m.SyncFileIndex]->nb_streams))
                throw FFmpegException(Format("Could not find sync stream #%d.%d", m.SyncFileIndex, m.SyncStreamIndex));
        }
    }
    for (size_t i = 0; i < OutputFiles.size(); ++i) {
        TOutputFileSetup& file = *OutputFiles[i];
        for (unsigned k = 0; k < file.Ctx->nb_streams; ++k) {
            auto ost = std::make_unique<TOutputStream>();
            ost->FileIndex = int(i);
            ost->Index = int(k);
            ost->Stream = file.Ctx->streams[k];
            ost->Setup = file.Streams[k].get();
            ost->Enc = ost->Setup->Enc.get();
            ost->Encoder = ost->Setup->Encoder;
            ost->Copy = ost->Setup->Copy;
            ost->Packet = MakePacket();
            if (!ost->Packet) throw FFmpegException("av_mallocz fail");
            OutputStreams.push_back(std::move(ost));
        }
    }

    // 3. Pairing.
    for (size_t n = 0; n < OutputStreams.size(); ++n) {
        TOutputStream& ost = *OutputStreams[n];
        const AVMediaType type = ost.Stream->codecpar->codec_type;
        int source = -1;
        if (ost.Setup->CoverStream >= 0) {
            source = FileStates[size_t(ost.Setup->CoverFile)].IstIndex + ost.Setup->CoverStream;
        } else if (!StreamMaps.empty()) {
            const TStreamMap& m = StreamMaps[n];
            source = FileStates[m.FileIndex].IstIndex + m.StreamIndex;
            AVMediaType inType = InputStreams[source]->Stream->codecpar->codec_type;
            if (inType != type) {
                ff::av_dump_format(OutputFiles[ost.FileIndex]->Ctx.get(), ost.FileIndex,
                                   OutputFiles[ost.FileIndex]->Ctx->url, 1);
                throw FFmpegException(Format("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", m.FileIndex,
                                             m.StreamIndex, TypeName(inType), ost.FileIndex, ost.Index, TypeName(type)));
            }
        } else {
            auto fits = [&](int j) {
                const TInputStream& ist = *InputStreams[j];
                return ist.Discard && ist.Stream->codecpar->codec_type == type && !engine::IsCoverPicture(ist.Stream) &&
                       (!Join || ist.FileIndex == ost.FileIndex);
            };
            if (OptProgramID) {
                for (size_t f = 0; f < InputFiles.size() && source < 0; ++f) {
                    AVFormatContext* ic = InputFiles[f].get();
                    for (unsigned p = 0; p < ic->nb_programs && source < 0; ++p) {
                        if (ic->programs[p]->id != OptProgramID) continue;
                        for (unsigned q = 0; q < ic->programs[p]->nb_stream_indexes && source < 0; ++q) {
                            int j = FileStates[f].IstIndex + int(ic->programs[p]->stream_index[q]);
                            if (fits(j)) source = j;
                        }
                    }
                }
            } else if (type == AVMEDIA_TYPE_AUDIO) {
                // The first input with a free audio track gives its best one (AudioTrackChoice.h).
                for (size_t f = 0; f < InputFiles.size() && source < 0; ++f) {
                    const int first = FileStates[f].IstIndex;
                    const int k = engine::ChooseAudioTrack(InputFiles[f].get(), AudioTrackLanguage,
                                                           [&](int Index) { return fits(first + Index); });
                    if (k >= 0) source = first + k;
                }
            } else {
                for (size_t j = 0; j < InputStreams.size() && source < 0; ++j)
                    if (fits(int(j))) source = int(j);
            }
            if (source < 0 && !OptProgramID && !Join) {
                for (size_t j = 0; j < InputStreams.size(); ++j)
                    if (InputStreams[j]->Stream->codecpar->codec_type == type && !engine::IsCoverPicture(InputStreams[j]->Stream))
                        source = int(j);
            }
            if (source < 0) {
                ff::av_dump_format(OutputFiles[ost.FileIndex]->Ctx.get(), ost.FileIndex,
                                   OutputFiles[ost.FileIndex]->Ctx->url, 1);
                throw FFmpegException(Format("Could not find input stream matching output stream #%d.%d (%s)", ost.FileIndex,
                                             ost.Index, TypeName(type)));
            }
        }
        InputStreams[source]->Discard = false;
        ost.SourceIndex = source;
        if (!StreamMaps.empty()) {
            const TStreamMap& m = StreamMaps[n];
            ost.SyncStream = InputStreams[FileStates[m.SyncFileIndex].IstIndex + m.SyncStreamIndex].get();
        } else {
            ost.SyncStream = InputStreams[source].get();
        }
    }

    // A subtitle source the encoder cannot take (a map, a program or join mode chose it only now) is
    // copied when the muxer stores it; there is no leaving out a stream the output already has.
    for (auto& o : OutputStreams) {
        TOutputStream& ost = *o;
        if (ost.Copy || !ost.Enc || ost.Enc->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
        const AVOutputFormat* muxer = OutputFiles[ost.FileIndex]->Ctx->oformat;
        switch (RouteSubtitle(ost.SourceIndex, ost.Enc->codec_id, muxer, false)) {
            case engine::TSubtitleRoute::srEncode: break;
            case engine::TSubtitleRoute::srCopy: ost.Copy = ost.Setup->Copy = true; break;
            case engine::TSubtitleRoute::srLeaveOut: {
                const TInputStream& ist = *InputStreams[ost.SourceIndex];
                FailMapping(Format("Subtitle stream #%d.%d (%s) cannot be encoded as %s for output stream #%d.%d",
                                   ist.FileIndex, ist.Index, ff::avcodec_get_name(ist.Stream->codecpar->codec_id),
                                   ff::avcodec_get_name(ost.Enc->codec_id), ost.FileIndex, ost.Index));
            }
        }
    }

    // 4. Stream copy or encoding set-up.
    for (auto& o : OutputStreams) {
        TOutputStream& ost = *o;
        TInputStream& ist = *InputStreams[ost.SourceIndex];
        SetupOutputStream(ost, ist);
    }

    // 5. Encoders (join groups share the encoders of the first group).
    for (auto& o : OutputStreams) {
        TOutputStream& ost = *o;
        if (!ost.EncodingNeeded || (Join && ost.FileIndex != 0)) continue;
        AVCodecContext* enc = ost.Enc;
        const AVCodec* codec = ost.Encoder ? ost.Encoder : ff::avcodec_find_encoder(enc->codec_id);
        const AVMediaType type = enc->codec_type;
        if (!codec)
            FailMapping(Format("Encoder (codec id %d) not found for output stream #%d.%d (%s)", int(enc->codec_id),
                               ost.FileIndex, ost.Index, TypeName(type)));
        ost.Encoder = ost.Setup->Encoder = codec;
        if (type == AVMEDIA_TYPE_SUBTITLE) {
            // Text subtitle encoders start from the decoder's style header.
            OpenDecoder(ost.SourceIndex);
            const AVCodecContext* dec = InputStreams[ost.SourceIndex]->Dec;
            if (dec->subtitle_header && !enc->subtitle_header) {
                enc->subtitle_header = static_cast<uint8_t*>(ff::av_mallocz(size_t(dec->subtitle_header_size) + 1));
                if (!enc->subtitle_header) throw FFmpegException("av_mallocz fail");
                std::memcpy(enc->subtitle_header, dec->subtitle_header, size_t(dec->subtitle_header_size));
                enc->subtitle_header_size = dec->subtitle_header_size;
            }
        }
        ChooseEncoderThreads(enc, codec, ThreadCount);  // the count in force when the task runs
        TPrivateOptions options(OptionContexts, TPrivateOptions::Codec, TypeFlag(type) | AV_OPT_FLAG_ENCODING_PARAM);
        if (!ost.LogFileName.empty() && HasPrivateOption(codec->priv_class, "stats"))
            ff::av_dict_set(options.Dict(), "stats", ost.LogFileName.c_str(), 0);
        int ret;
        {
            TCodecLockGuard lock(CodecLock());
            ret = ff::avcodec_open2(enc, codec, options.Dict());
        }
        options.Done();
        if (ret < 0)
            FailMapping(Format("Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect parameters such "
                               "as bit_rate, rate, width or height",
                               ost.FileIndex, ost.Index, TypeName(type)));
        OpenEncoders.push_back(enc);
        ExtraSize += enc->extradata_size;
        ff::avcodec_parameters_from_context(ost.Stream->codecpar, enc);
        ost.Stream->time_base = enc->time_base;
        for (int i = 0; i < enc->nb_coded_side_data; ++i) {
            const AVPacketSideData& sd = enc->coded_side_data[i];
            if (uint8_t* dst = ff::av_stream_new_side_data(ost.Stream, sd.type, sd.size)) std::memcpy(dst, sd.data, sd.size);
        }
        if (type == AVMEDIA_TYPE_AUDIO && !ost.Setup->Fifo) {
            ost.Setup->Fifo.reset(
                ff::av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, std::max(enc->frame_size, 1024)));
            if (!ost.Setup->Fifo) throw FFmpegException("av_fifo_alloc fail");
        }
    }
    for (auto& o : OutputStreams) {
        TOutputStream& ost = *o;
        if (ost.EncodingNeeded && ost.Enc && ost.Enc->codec_type == AVMEDIA_TYPE_AUDIO)
            ost.Fifo = ost.Setup->Fifo.get();
        if (!Join || ost.FileIndex == 0) InitBitstreamFilters(*ost.Setup, ost);
    }

    // 6. Decoders.
    for (size_t i = 0; i < InputStreams.size(); ++i) OpenDecoder(int(i));

    // 7. Timestamps.
    for (auto& ist : InputStreams) {
        ist->Pts = 0;
        ist->NextPts = AV_NOPTS_VALUE;
        ist->IsStart = true;
    }

    // 8. Metadata maps.
    for (const auto& m : MetaDataMaps) {
        if (m.OutFile < 0 || m.OutFile >= int(OutputFiles.size())) {
            std::string message = Format("Invalid output file index %d map_meta_data(%d,%d)", m.OutFile, m.OutFile, m.InFile);
            FailMapping(message);
        }
        if (m.InFile < 0 || m.InFile >= int(InputFiles.size())) {
            std::string message = Format("Invalid input file index %d map_meta_data(%d,%d)", m.InFile, m.OutFile, m.InFile);
            FailMapping(message);
        }
        ff::av_dict_copy(&OutputFiles[m.OutFile]->Ctx->metadata, InputFiles[m.InFile]->metadata, 0);
    }

    CopyChapters();
    AttachCovers();

    // 9. Headers.
    bool allRtp = true;
    for (size_t i = 0; i < OutputFiles.size(); ++i) {
        if (Join && i > 0) break;
        TOutputFileSetup& file = *OutputFiles[i];
        if (std::strcmp(file.Ctx->oformat->name, "rtp") != 0) allRtp = false;
        TPrivateOptions options(OptionContexts, TPrivateOptions::Format, AV_OPT_FLAG_ENCODING_PARAM);
        const AVClass* pc = file.Ctx->oformat->priv_class;
        if (HasPrivateOption(pc, "preload") && !ff::av_dict_get(*options.Dict(), "preload", nullptr, 0))
            ff::av_dict_set_int(options.Dict(), "preload", file.Preload, 0);
        if (HasPrivateOption(pc, "loop") && std::strcmp(file.Ctx->oformat->name, "gif") == 0)
            ff::av_dict_set_int(options.Dict(), "loop", file.LoopOutput, 0);
        int ret = ff::avformat_write_header(file.Ctx.get(), options.Dict());
        options.Done();
        if (ret < 0) FailMapping(Format("Could not write header for output file #%d (incorrect codec parameters ?)", int(i)));
    }
    WarnUnusedPrivateOptions(OptionContexts);
    if (allRtp) {
        std::vector<AVFormatContext*> list;
        for (auto& f : OutputFiles) list.push_back(f->Ctx.get());
        char sdp[2048] = {};
        ff::av_sdp_create(list.data(), int(list.size()), sdp, sizeof sdp);
        std::string text = sdp;
        while (!text.empty() && std::isspace((unsigned char)text.back())) text.pop_back();
        Log(AV_LOG_INFO, "SDP:\r\n" + text);
    }

    // 10. Mapping.
    PrintStreamMapping();
}

void TCustomFFmpeg::CopyChapters() {
    constexpr AVRational Microseconds = {1, AV_TIME_BASE};
    int from = MapChaptersFrom;
    if (from == -2)
        for (size_t f = 0; f < InputFiles.size() && from < 0; ++f)
            if (InputFiles[f]->nb_chapters > 0) from = int(f);
    if (from < 0) return;
    if (from >= int(InputFiles.size()))
        FailMapping(Format("Invalid input file index %d in map_chapters", from));
    const AVFormatContext* ic = InputFiles[size_t(from)].get();
    const int64_t offset = InputTsOffset[size_t(from)] - StartTime;
    for (size_t i = 0; i < OutputFiles.size(); ++i) {
        if (Join && i > 0) break;
        AVFormatContext* oc = OutputFiles[i]->Ctx.get();
        if (oc->nb_chapters > 0 || ic->nb_chapters == 0) continue;
        oc->chapters = static_cast<AVChapter**>(ff::av_mallocz(sizeof(AVChapter*) * ic->nb_chapters));
        if (!oc->chapters) throw FFmpegException("av_mallocz fail");
        for (unsigned c = 0; c < ic->nb_chapters; ++c) {
            const AVChapter* in = ic->chapters[c];
            int64_t start = ff::av_rescale_q(in->start, in->time_base, Microseconds) + offset;
            int64_t end = ff::av_rescale_q(in->end, in->time_base, Microseconds) + offset;
            if (RecordingTime != INT64_MAX) end = std::min(end, RecordingTime);
            if (end <= 0 || start >= end) continue;  // cut off by -ss or -t
            auto* out = static_cast<AVChapter*>(ff::av_mallocz(sizeof(AVChapter)));
            if (!out) throw FFmpegException("av_mallocz fail");
            out->id = in->id;
            out->time_base = Microseconds;
            out->start = std::max<int64_t>(start, 0);
            out->end = end;
            ff::av_dict_copy(&out->metadata, in->metadata, 0);
            oc->chapters[oc->nb_chapters++] = out;  // the muxer context frees them
        }
    }
}

void TCustomFFmpeg::AttachCovers() {
    if (!StreamMaps.empty() || Join || InputFiles.empty()) return;
    const AVStream* cover =
        engine::FirstCoverPicture(InputFiles[0].get(), [](const AVStream* S) { return S->attached_pic.size > 0; });
    if (!cover) return;
    const AVCodecID codec = cover->codecpar->codec_id;
    for (auto& file : OutputFiles) {
        AVFormatContext* oc = file->Ctx.get();
        if (!engine::MuxerAttachesCover(oc->oformat, codec)) continue;
        // Not one of the task's output streams: it has no packets, the header carries the file.
        AVStream* st = ff::avformat_new_stream(oc, nullptr);
        if (!st) throw FFmpegException("Could not alloc stream");
        AVCodecParameters* par = st->codecpar;
        par->codec_type = AVMEDIA_TYPE_ATTACHMENT;
        par->codec_id = codec;
        const AVPacket& picture = cover->attached_pic;
        par->extradata = static_cast<uint8_t*>(ff::av_mallocz(size_t(picture.size) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata) throw FFmpegException("av_mallocz fail");
        std::memcpy(par->extradata, picture.data, size_t(picture.size));
        par->extradata_size = picture.size;
        const bool png = codec == AV_CODEC_ID_PNG;
        ff::av_dict_set(&st->metadata, "filename", png ? "cover.png" : "cover.jpg", 0);
        ff::av_dict_set(&st->metadata, "mimetype", png ? "image/png" : "image/jpeg", 0);
    }
}

void TCustomFFmpeg::OpenDecoder(int Index) {
    TInputStream& ist = *InputStreams[size_t(Index)];
    if (!ist.DecodingNeeded || ist.Frame) return;
    const AVMediaType type = ist.Stream->codecpar->codec_type;
    const AVCodec* codec = InputDecoders[size_t(Index)] ? InputDecoders[size_t(Index)] : ff::avcodec_find_decoder(ist.Dec->codec_id);
    if (!codec)
        FailMapping(Format("Decoder (codec id %d) not found for input stream #%d.%d (%s)", int(ist.Dec->codec_id),
                           ist.FileIndex, ist.Index, TypeName(type)));
    ist.Dec->thread_count = ThreadCount;
    TPrivateOptions options(OptionContexts, TPrivateOptions::Codec, TypeFlag(type) | AV_OPT_FLAG_DECODING_PARAM);
    int ret;
    {
        TCodecLockGuard lock(CodecLock());
        ret = ff::avcodec_open2(ist.Dec, codec, options.Dict());
    }
    options.Done();
    if (ret < 0)
        FailMapping(Format("Error while opening decoder for input stream #%d.%d (%s)", ist.FileIndex, ist.Index,
                           TypeName(type)));
    OpenDecoders.push_back(ist.Dec);
    ist.Frame = MakeFrame();
    if (!ist.Frame) throw FFmpegException("av_mallocz fail");
}

void TCustomFFmpeg::SetupOutputStream(TOutputStream& ost, TInputStream& ist) {
    AVStream* ostSt = ost.Stream;
    AVStream* istSt = ist.Stream;
    const AVCodecParameters* ipar = istSt->codecpar;
    const bool shared = Join && ost.FileIndex != 0;  // join groups after the first reuse the first group's stream
    if (!shared) {
        if (AVDictionaryEntry* lang = ff::av_dict_get(istSt->metadata, "language", nullptr, 0))
            if (!ff::av_dict_get(ostSt->metadata, "language", nullptr, 0))
                ff::av_dict_set(&ostSt->metadata, "language", lang->value, 0);
        ostSt->disposition = istSt->disposition;
    }
    if (ost.Copy) {
        ost.EncodingNeeded = false;
        if (shared) return;
        AVCodecParameters* par = ostSt->codecpar;
        const uint32_t keptTag = par->codec_tag;
        const AVRational keptSar = par->sample_aspect_ratio;
        if (ipar->codec_type == AVMEDIA_TYPE_AUDIO && AudioVolume != 256)
            throw FFmpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
        if (ipar->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (CustomHookWired) throw FFmpegException("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
            if (UsingFrameHooks) throw FFmpegException("-vcodec copy and -vhook are incompatible (frames are not decoded)");
            if (PreviewFlags & 3) throw FFmpegException("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
        }
        if (ipar->codec_type != AVMEDIA_TYPE_AUDIO && ipar->codec_type != AVMEDIA_TYPE_VIDEO &&
            ipar->codec_type != AVMEDIA_TYPE_SUBTITLE)
            throw FFmpegException("invalid codec_type of output stream");
        if (ff::avcodec_parameters_copy(par, ipar) < 0) throw FFmpegException("av_mallocz fail");
        uint32_t tag = keptTag;
        if (!tag) {
            const AVCodecTag* const* table = ostSt->codecpar ? OutputFiles[ost.FileIndex]->Ctx->oformat->codec_tag : nullptr;
            if (!table || ff::av_codec_get_id(table, ipar->codec_tag) == ipar->codec_id ||
                ff::av_codec_get_tag(table, ipar->codec_id) == 0)
                tag = ipar->codec_tag;
        }
        par->codec_tag = tag;
        ostSt->time_base = istSt->time_base;
        if (ipar->codec_type == AVMEDIA_TYPE_AUDIO) {
            if ((par->block_align == 1 && par->codec_id == AV_CODEC_ID_MP3) || par->codec_id == AV_CODEC_ID_AC3)
                par->block_align = 0;
        } else if (ipar->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (keptSar.num) {
                // The pending aspect ratio describes the upright picture; the stored one lies on its side.
                const bool turned = ist.Rotation == 90 || ist.Rotation == 270;
                const AVRational sar = turned && keptSar.den ? AVRational{keptSar.den, keptSar.num} : keptSar;
                par->sample_aspect_ratio = sar;
                ostSt->sample_aspect_ratio = sar;
            }
            // The picture stays as stored: players turn it by the display matrix.
            size_t matrixSize = 0;
            if (const uint8_t* matrix = ff::av_stream_get_side_data(istSt, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize))
                if (uint8_t* copy = ff::av_stream_new_side_data(ostSt, AV_PKT_DATA_DISPLAYMATRIX, matrixSize))
                    std::memcpy(copy, matrix, matrixSize);
            ostSt->avg_frame_rate = istSt->avg_frame_rate;
            ostSt->r_frame_rate = istSt->r_frame_rate;
        }
        return;
    }

    AVCodecContext* enc = ost.Enc;
    if (!enc) throw FFmpegException("invalid codec_type of output stream");
    enc->bits_per_raw_sample = ipar->bits_per_raw_sample;
    enc->chroma_sample_location = ipar->chroma_location;
    switch (enc->codec_type) {
        case AVMEDIA_TYPE_AUDIO:
            ost.ReformatPair = -6;
            ost.AudioResample = enc->sample_rate != ist.Dec->sample_rate || AudioSyncMethod > 1;
            break;
        case AVMEDIA_TYPE_SUBTITLE: break;
        case AVMEDIA_TYPE_VIDEO: {
            if (enc->pix_fmt == AV_PIX_FMT_NONE) throw FFmpegException("Video pixel format is unknown, stream cannot be decoded");
            ost.TopBand = ost.InitialTopBand = FrameTopBand;
            ost.BottomBand = ost.InitialBottomBand = FrameBottomBand;
            ost.LeftBand = ost.InitialLeftBand = FrameLeftBand;
            ost.RightBand = ost.InitialRightBand = FrameRightBand;
            ost.PadTop = FramePadTop;
            ost.PadBottom = FramePadBottom;
            ost.PadLeft = FramePadLeft;
            ost.PadRight = FramePadRight;
            ost.VideoCrop = FrameTopBand || FrameBottomBand || FrameLeftBand || FrameRightBand;
            ost.VideoPad = FramePadTop || FramePadBottom || FramePadLeft || FramePadRight;
            // Sizes of the decoded pictures after they are turned upright.
            const int decWidth = ist.UprightWidth, decHeight = ist.UprightHeight;
            // Interlaced sources stay interlaced for disc and broadcast encoders and are deinterlaced for
            // the others; HDR into 8 bits is tone-mapped. Both by a filter chain of this output's own,
            // unless the task names filters, crops or deinterlaces the classic way.
            const bool ownGraph = VFilters.empty() && !ost.VideoCrop;
            const bool interlaced = InterlacePolicy && !DoDeinterlace && engine::IsInterlaced(ipar->field_order);
            ost.KeepFields = interlaced && engine::CodesInterlaced(enc->codec_id);
            ost.Deinterlaced = interlaced && !ost.KeepFields && ownGraph && ff::avfilter_get_by_name("bwdif");
            const bool toneMap = ToneMapHdr && ownGraph && engine::NeedsToneMapping(ipar->color_trc, enc->pix_fmt);
            const bool canToneMap = toneMap && engine::ToneMappingAvailable();
            if (toneMap && !canToneMap)
                Log(AV_LOG_WARNING, "The libraries lack the zscale and tonemap filters: HDR pictures are cut to 8 bits as they are");
            // A source that does not say whether it is interlaced is looked at picture by picture.
            const bool detectFields = InterlacePolicy && !DoDeinterlace && ownGraph &&
                                      engine::LooksForFields(ipar->field_order, ist.UprightPixFmt) &&
                                      !engine::CodesInterlaced(enc->codec_id) && ff::avfilter_get_by_name("idet") &&
                                      ff::avfilter_get_by_name("bwdif");
            ost.FieldFilter = ost.Deinterlaced ? engine::DeinterlaceFilter()
                              : detectFields   ? engine::DetectingDeinterlaceFilter()
                                               : "";
            ost.FilterChain = canToneMap ? engine::ToneMappingFilters(enc->pix_fmt) : VFilters;
            if (ost.KeepFields) {
                enc->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
                enc->field_order = ipar->field_order;
                // A new size is made field by field, in the graph's scaler.
                if (ownGraph && (decWidth != enc->width - ost.PadLeft - ost.PadRight ||
                                 decHeight != enc->height - ost.PadTop - ost.PadBottom))
                    ost.FilterChain = "null";
            } else if (ost.Deinterlaced) {
                enc->field_order = AV_FIELD_PROGRESSIVE;
            }
            const bool filtered = !ost.FieldFilter.empty() || !ost.FilterChain.empty();
            const AVPixelFormat decPixFmt = ist.UprightPixFmt;
            ost.VideoResample = !(decWidth + FramePadLeft + FramePadRight - FrameLeftBand - FrameRightBand == enc->width &&
                                  decHeight + FramePadTop + FramePadBottom - FrameTopBand - FrameBottomBand == enc->height &&
                                  decPixFmt == enc->pix_fmt);
            if (filtered) ost.VideoResample = false;  // the graph scales
            ost.InitialWidth = decWidth;
            ost.InitialHeight = decHeight;
            ost.ResampleWidth = decWidth - ost.LeftBand - ost.RightBand;
            ost.ResampleHeight = decHeight - ost.TopBand - ost.BottomBand;
            ost.ResamplePixFmt = decPixFmt;
            ost.TempPicture = MakeFrame();
            ost.EncFrame = MakeFrame();
            if (!ost.TempPicture || !ost.EncFrame) throw FFmpegException("avpicture_alloc fail");
            if (ost.VideoResample) {
                int64_t flags = SwsFlags;
                if (OptionContexts.ScalerContext)
                    ff::av_opt_get_int(OptionContexts.ScalerContext.get(), "sws_flags", 0, &flags);
                if (decPixFmt != AV_PIX_FMT_NONE && ost.ResampleWidth > 0 && ost.ResampleHeight > 0) {
                    ost.Scaler.reset(ff::sws_getContext(
                        ost.ResampleWidth, ost.ResampleHeight, decPixFmt, enc->width - ost.PadLeft - ost.PadRight,
                        enc->height - ost.PadTop - ost.PadBottom, enc->pix_fmt, int(flags), nullptr, nullptr, nullptr));
                    if (!ost.Scaler) throw FFmpegException("Cannot get resampling context");
                }
                enc->bits_per_raw_sample = 0;
            }
            if (!filtered || canToneMap || ost.Deinterlaced || detectFields || ost.KeepFields) {
                const engine::TColourDescription colour = canToneMap ? engine::ToneMappedColour()
                                                                       : engine::CarriedColour(ipar, decPixFmt, enc->pix_fmt);
                enc->color_primaries = colour.Primaries;
                enc->color_trc = colour.Transfer;
                enc->colorspace = colour.Matrix;
                if (colour.Range != AVCOL_RANGE_UNSPECIFIED || enc->color_range == AVCOL_RANGE_UNSPECIFIED)
                    enc->color_range = colour.Range;
            }
            ist.DecodingNeeded = true;
            ost.EncodingNeeded = true;
            if (filtered) {
                if (ConfigureFilters(ist, ost) != 0)
                    throw FFmpegException(LastErrMsg.empty() ? std::string("Error opening filters!")
                                                             : "Error opening filters: " + LastErrMsg);
            }
            break;
        }
        default: throw FFmpegException("invalid codec_type of output stream");
    }
    ist.DecodingNeeded = true;
    ost.EncodingNeeded = true;
    if ((enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)) && !shared) {
        int index = 0;
        for (auto& o : OutputStreams) {
            if (o.get() == &ost) break;
            ++index;
        }
        OpenPassLog(index, ost);
    }
}

void TCustomFFmpeg::InitBitstreamFilters(TOutputStreamSetup& Setup, TOutputStream& Ost) {
    if (!Setup.Bsfs.empty() || Setup.BsfNames.empty()) return;
    for (const std::string& text : Setup.BsfNames) {
        std::string name = text.substr(0, text.find('='));
        const AVBitStreamFilter* filter = ff::av_bsf_get_by_name(name.c_str());
        TBitstreamFilterPtr made;
        if (!filter || ff::av_bsf_alloc(filter, TLibraryOut(made)) < 0)
            throw FFmpegException(Format("Unknown bitstream filter %s", text.c_str()));
        AVBSFContext* ctx = made.get();
        Setup.Bsfs.push_back(std::move(made));
        const AVCodecParameters* in = Setup.Bsfs.size() == 1 ? Ost.Stream->codecpar : Setup.Bsfs[Setup.Bsfs.size() - 2]->par_out;
        ff::avcodec_parameters_copy(ctx->par_in, in);
        ctx->time_base_in = Ost.EncodingNeeded && Ost.Enc ? Ost.Enc->time_base : Ost.Stream->time_base;
        size_t eq = text.find('=');
        if (eq != std::string::npos && eq + 1 < text.size() && ctx->priv_data) {
            // "name=args": the filter's options, either "key=value:..." or one value for its first option.
            std::string args = text.substr(eq + 1);
            if (args.find('=') == std::string::npos) {
                const AVOption* first = filter->priv_class ? ff::av_opt_next(&filter->priv_class, nullptr) : nullptr;
                if (first) ff::av_opt_set(ctx->priv_data, first->name, args.c_str(), 0);
            } else {
                ff::av_opt_set_from_string(ctx->priv_data, args.c_str(), nullptr, "=", ":");
            }
        }
        if (ff::av_bsf_init(ctx) < 0) throw FFmpegException(Format("Unknown bitstream filter %s", text.c_str()));
    }
    // The last filter's output describes what the muxer receives (for example new extra data).
    ff::avcodec_parameters_copy(Ost.Stream->codecpar, Setup.Bsfs.back()->par_out);
}

void TCustomFFmpeg::OpenPassLog(int OutputStreamIndex, TOutputStream& Ost) {
    std::string name = (PassLogFileName.empty() ? std::string("ffmpeg2pass") : PassLogFileName) + "-" +
                       std::to_string(OutputStreamIndex) + ".log";
    if (name.size() > 1023) name.resize(1023);
    Ost.LogFileName = name;
    if (Ost.Enc->flags & AV_CODEC_FLAG_PASS1) {
        Ost.LogFile.reset(std::fopen(name.c_str(), "w"));
        if (!Ost.LogFile) throw FFmpegException(Format("Cannot write log file %s for pass-1 encoding", name.c_str()));
    } else {
        engine::TStdioFilePtr f(std::fopen(name.c_str(), "r"));
        if (!f) throw FFmpegException(Format("Cannot read log file %s for pass-2 encoding", name.c_str()));
        std::fseek(f.get(), 0, SEEK_END);
        long size = std::ftell(f.get());
        std::fseek(f.get(), 0, SEEK_SET);
        if (size < 0) size = 0;
        TLibraryBufferPtr buf(static_cast<uint8_t*>(ff::av_malloc(size_t(size) + 1)));
        if (!buf) throw FFmpegException("Could not allocate log buffer");
        size_t got = std::fread(buf.get(), 1, size_t(size), f.get());
        buf.get()[got] = 0;
        // The encoder only reads the log: the stream set-up keeps it until the encoder is gone.
        Ost.Enc->stats_in = reinterpret_cast<char*>(buf.get());
        Ost.Setup->PassLog = std::move(buf);
    }
}

int TCustomFFmpeg::ConfigureFilters(TInputStream& Ist, TOutputStream& Ost) {
    if (FrameTopBand || FrameBottomBand || FrameLeftBand || FrameRightBand) {
        LastErrMsg = "Cannot enable crop options and filters at the same time.";
        return -1;
    }
    AVCodecContext* dec = Ist.Dec;
    AVCodecContext* enc = Ost.Enc;
    TFilterGraphPtr graph(ff::avfilter_graph_alloc());
    if (!graph) return -1;
    auto failed = [&](const std::string& Message) {
        if (!Message.empty()) LastErrMsg = Message;
        return -1;
    };
    AVRational sar = dec->sample_aspect_ratio.num ? dec->sample_aspect_ratio : AVRational{1, 1};
    if (Ist.Rotation == 90 || Ist.Rotation == 270) sar = AVRational{sar.den, sar.num};
    std::string srcArgs = Format("video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=%d/%d", Ist.UprightWidth,
                                 Ist.UprightHeight, int(Ist.UprightPixFmt), AV_TIME_BASE, sar.num, sar.den);
    AVFilterContext* source = nullptr;
    if (ff::avfilter_graph_create_filter(&source, ff::avfilter_get_by_name("buffer"), "src", srcArgs.c_str(), nullptr,
                                         graph.get()) < 0)
        return failed("");
    AVFilterContext* sink = ff::avfilter_graph_alloc_filter(graph.get(), ff::avfilter_get_by_name("buffersink"), "out");
    if (!sink) return failed("");
    AVPixelFormat formats[] = {enc->pix_fmt, AV_PIX_FMT_NONE};
    if (ff::av_opt_set_bin(sink, "pix_fmts", reinterpret_cast<const uint8_t*>(formats), sizeof formats[0],
                           AV_OPT_SEARCH_CHILDREN) < 0 ||
        ff::avfilter_init_str(sink, nullptr) < 0)
        return failed("");
    // Puts the filters of Chain between From and To.
    auto parseBetween = [&](const std::string& Chain, AVFilterContext* From, AVFilterContext* To) {
        TFilterInOutPtr outputs(ff::avfilter_inout_alloc());
        TFilterInOutPtr inputs(ff::avfilter_inout_alloc());
        if (!outputs || !inputs) return AVERROR(ENOMEM);
        outputs->name = ff::av_strdup("in");
        outputs->filter_ctx = From;
        outputs->pad_idx = 0;
        inputs->name = ff::av_strdup("out");
        inputs->filter_ctx = To;
        inputs->pad_idx = 0;
        return ff::avfilter_graph_parse_ptr(graph.get(), Chain.c_str(), TLibraryOut(inputs), TLibraryOut(outputs),
                                            nullptr);
    };
    AVFilterContext* last = source;
    const int outW = enc->width - Ost.PadLeft - Ost.PadRight, outH = enc->height - Ost.PadTop - Ost.PadBottom;
    if (Ost.VideoCrop) {
        AVFilterContext* crop = nullptr;
        std::string args = Format("x=%d:y=%d:w=%d:h=%d", Ost.LeftBand, Ost.TopBand, outW, outH);
        if (ff::avfilter_graph_create_filter(&crop, ff::avfilter_get_by_name("crop"), "crop", args.c_str(), nullptr,
                                             graph.get()) < 0 ||
            ff::avfilter_link(last, 0, crop, 0) < 0)
            return failed("");
        last = crop;
    }
    if (!Ost.FieldFilter.empty()) {
        // Fields are taken apart before a scaler blends them.
        AVFilterContext* fields = nullptr;
        if (ff::avfilter_graph_create_filter(&fields, ff::avfilter_get_by_name("null"), "fields", nullptr, nullptr,
                                             graph.get()) < 0)
            return failed("");
        if (int ret = parseBetween(Ost.FieldFilter, last, fields); ret < 0)
            return failed(engine::LibraryErrorText(ret));
        last = fields;
    }
    if (Ist.UprightWidth - Ost.LeftBand - Ost.RightBand != outW || Ist.UprightHeight - Ost.TopBand - Ost.BottomBand != outH) {
        AVFilterContext* scale = nullptr;
        std::string args = Format("%d:%d:sws_flags=%d%s", outW, outH, SwsFlags, Ost.KeepFields ? ":interl=1" : "");
        if (ff::avfilter_graph_create_filter(&scale, ff::avfilter_get_by_name("scale"), "scale", args.c_str(), nullptr,
                                             graph.get()) < 0 ||
            ff::avfilter_link(last, 0, scale, 0) < 0)
            return failed("");
        last = scale;
    }
    if (!Ost.FilterChain.empty()) {
        if (int ret = parseBetween(Ost.FilterChain, last, sink); ret < 0) return failed(engine::LibraryErrorText(ret));
    } else if (ff::avfilter_link(last, 0, sink, 0) < 0) {
        return failed("");
    }
    graph->scale_sws_opts = ff::av_strdup(Format("flags=%d", SwsFlags).c_str());
    if (int ret = ff::avfilter_graph_config(graph.get(), nullptr); ret < 0)
        return failed(engine::LibraryErrorText(ret));
    const int w = ff::av_buffersink_get_w(sink), h = ff::av_buffersink_get_h(sink);
    if (Ost.VideoPad && (w != FrameWidth || h != FrameHeight))
        return failed(
            "Cannot enable pad options and the filters which resize frame at the same time. (crop, rotate, scale, "
            "transpose, etc.)");
    TFramePtr filtered = MakeFrame();
    if (!filtered) return failed("");
    enc->width = w + Ost.PadLeft + Ost.PadRight;
    enc->height = h + Ost.PadTop + Ost.PadBottom;
    Ost.Graph = std::move(graph);
    Ost.FilterSource = source;
    Ost.FilterSink = sink;
    Ost.FilteredPicture = std::move(filtered);
    Ost.GraphDrained = false;
    return 0;
}

void TCustomFFmpeg::ReopenEncoders() {
    // Join parts feed one continuous encoder: draining and reopening it would end the stream in the
    // middle of the file (today's encoders cannot be opened twice), so the encoders simply go on.
}

void TCustomFFmpeg::PrintStreamMapping() {
    for (size_t i = 0; i < OutputFiles.size(); ++i) {
        if (Join && i > 0) break;
        ff::av_dump_format(OutputFiles[i]->Ctx.get(), int(i), OutputFiles[i]->Ctx->url, 1);
    }
    if (Verbose < 0 || OutputStreams.empty()) return;
    Log(AV_LOG_VERBOSE, "Stream mapping:");
    for (auto& o : OutputStreams) {
        const TOutputStream& ost = *o;
        if (ost.SourceIndex < 0) continue;
        const TInputStream& ist = *InputStreams[ost.SourceIndex];
        std::string line = Format("  Stream #%d.%d -> #%d.%d (%s)", ist.FileIndex, ist.Index, Join ? 0 : ost.FileIndex,
                                  ost.Index, engine::TypeName(ost.Stream->codecpar->codec_type));
        if (ost.SyncStream && ost.SyncStream != &ist)
            line += Format(" [sync #%d.%d (%s)]", ost.SyncStream->FileIndex, ost.SyncStream->Index,
                           engine::TypeName(ost.SyncStream->Stream->codecpar->codec_type));
        Log(AV_LOG_VERBOSE, line);
    }
}

void TCustomFFmpeg::FinishTranscode() {
    CloseCodecs();
    FreeWorkingSet();
}

void TCustomFFmpeg::CloseCodecs() {
    if (OpenEncoders.empty() && OpenDecoders.empty()) return;
    TCodecLockGuard lock(CodecLock());
    for (AVCodecContext* c : OpenEncoders) ff::avcodec_close(c);
    for (AVCodecContext* c : OpenDecoders) ff::avcodec_close(c);
    OpenEncoders.clear();
    OpenDecoders.clear();
}

void TCustomFFmpeg::FreeWorkingSet() {
    // The streams' owners free their frames, scalers, resamplers, filter graphs and buffers.
    InputStreams.clear();
    OutputStreams.clear();
    FileStates.clear();
    ReadPacket.reset();
    CopyPacket.reset();
    VStatsFile.reset();
    WorkingSet = false;
}

}  // namespace tessera
