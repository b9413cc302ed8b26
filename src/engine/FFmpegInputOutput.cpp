// Input and output file set-up: opening and probing inputs, creating outputs with their streams.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "CodecLock.h"
#include "EncoderFrameRates.h"
#include "FFmpeg.h"
#include "FFmpegEngineUtils.h"

namespace tessera {

using engine::Format;

namespace {

// Encoders of other builds mapped to the codec whose default encoder stands in for them.
struct TEncoderFallback {
    const char* Name;
    AVCodecID Id;
};
constexpr TEncoderFallback EncoderFallbacks[] = {
    {"libfaac", AV_CODEC_ID_AAC},       {"libxvid", AV_CODEC_ID_MPEG4},  {"libmp3lame", AV_CODEC_ID_MP3},
    {"libvorbis", AV_CODEC_ID_VORBIS},  {"libopus", AV_CODEC_ID_OPUS},   {"libtheora", AV_CODEC_ID_THEORA},
    {"libvpx", AV_CODEC_ID_VP8},        {"libopencore_amrnb", AV_CODEC_ID_AMR_NB},
};

const AVCodec* FindEncoderByName(const std::string& Name) {
    if (const AVCodec* c = ff::avcodec_find_encoder_by_name(Name.c_str())) return c;
    for (const auto& f : EncoderFallbacks)
        if (Name == f.Name) return ff::avcodec_find_encoder(f.Id);
    return nullptr;
}

const AVCodec* FindDecoderByName(const std::string& Name) {
    if (Name.empty()) return nullptr;
    return ff::avcodec_find_decoder_by_name(Name.c_str());
}

int InterruptCallback(void* Opaque) {
    return static_cast<TCustomFFmpeg*>(Opaque)->Stopped.load() ? 1 : 0;
}

bool SameFile(const std::string& A, const std::string& B) {
    struct stat sa {}, sb {};
    if (::stat(A.c_str(), &sa) == 0 && ::stat(B.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ec1, ec2;
    auto ca = std::filesystem::weakly_canonical(A, ec1);
    auto cb = std::filesystem::weakly_canonical(B, ec2);
    return !ec1 && !ec2 && ca == cb;
}

// A local name the libraries could take for a URL (a ":" before the first "/") gets the "file:" prefix.
std::string LibraryName(const std::string& FileName) {
    size_t colon = FileName.find(':');
    if (colon != std::string::npos && colon < FileName.find('/')) {
        std::string prefix = FileName.substr(0, colon);
        static const char* Protocols[] = {"http", "https", "rtp", "rtsp", "tcp", "udp", "pipe", "file", "data"};
        for (const char* p : Protocols)
            if (prefix == p) return FileName;
        return "file:" + FileName;
    }
    return FileName;
}

// A resize filter among the filters of a graph text.
bool NamesResizeFilter(const std::string& Text) {
    std::string lower = Text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    size_t start = 0;
    while (start <= lower.size()) {
        size_t comma = lower.find(',', start);
        std::string piece = lower.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        piece = piece.substr(0, piece.find('='));
        if (std::string(",crop,rotate,scale,transpose,").find("," + piece + ",") != std::string::npos) return true;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return false;
}

std::string RateText(AVRational R) { return Format("%d/%d", R.num, R.den); }

// The pixel formats an encoder opens with at the context's settings: the JPEG encoders list
// limited-range YUV but refuse it unless unofficial streams are allowed or the range is full.
std::vector<AVPixelFormat> UsablePixelFormats(const AVCodec* Codec, const AVCodecContext* C) {
    const bool jpeg = Codec->id == AV_CODEC_ID_MJPEG || Codec->id == AV_CODEC_ID_LJPEG;
    const bool limitedRange = C->strict_std_compliance <= FF_COMPLIANCE_UNOFFICIAL || C->color_range == AVCOL_RANGE_JPEG;
    std::vector<AVPixelFormat> formats;
    for (const AVPixelFormat* p = Codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (!jpeg || limitedRange || (*p != AV_PIX_FMT_YUV420P && *p != AV_PIX_FMT_YUV422P && *p != AV_PIX_FMT_YUV444P))
            formats.push_back(*p);
    if (formats.empty()) formats.push_back(Codec->pix_fmts[0]);
    formats.push_back(AV_PIX_FMT_NONE);
    return formats;
}

bool Listed(const AVSampleFormat* Formats, AVSampleFormat Format) {
    for (const AVSampleFormat* p = Formats; *p != AV_SAMPLE_FMT_NONE; ++p)
        if (*p == Format) return true;
    return false;
}

}  // namespace

bool TCustomFFmpeg::FindCodec(const std::string& Name, AVMediaType MediaType, bool Encoder, AVCodecID& CodecId) {
    CodecId = AV_CODEC_ID_NONE;
    if (Name.empty()) return true;
    const AVCodec* codec = Encoder ? FindEncoderByName(Name) : FindDecoderByName(Name);
    if (!codec) {
        LastErrMsg = Format("Unknown %s '%s'", Encoder ? "encoder" : "decoder", Name.c_str());
        return false;
    }
    if (codec->type != MediaType) {
        LastErrMsg = Format("Invalid %s type '%s'", Encoder ? "encoder" : "decoder", Name.c_str());
        return false;
    }
    CodecId = codec->id;
    return true;
}

void TCustomFFmpeg::CheckInputKinds(bool FirstOnly, bool& HasVideo, bool& HasAudio, bool& HasSubtitle) {
    HasVideo = HasAudio = HasSubtitle = false;
    size_t count = FirstOnly ? std::min<size_t>(1, InputFiles.size()) : InputFiles.size();
    for (size_t j = 0; j < count; ++j) {
        AVFormatContext* ic = InputFiles[j].get();
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            switch (ic->streams[i]->codecpar->codec_type) {
                case AVMEDIA_TYPE_AUDIO: HasAudio = true; break;
                case AVMEDIA_TYPE_VIDEO: HasVideo = HasVideo || !engine::IsCoverPicture(ic->streams[i]); break;
                case AVMEDIA_TYPE_SUBTITLE: HasSubtitle = true; break;
                case AVMEDIA_TYPE_DATA:
                case AVMEDIA_TYPE_ATTACHMENT:
                case AVMEDIA_TYPE_UNKNOWN: break;
                default: throw FFmpegException("invalid codec_type of input file");
            }
        }
    }
}

bool TCustomFFmpeg::CheckOutputIsInput(const std::string& FileName) {
    for (const auto& in : InputFileNames)
        if (SameFile(in, FileName)) {
            LastErrMsg = Format("%s: the output file is one of the input files", FileName.c_str());
            return true;
        }
    return false;
}

bool TCustomFFmpeg::OpenInputFile(const std::string& FileName) {
    auto failCleanup = [this] {
        VideoCodecName.clear();
        AudioCodecName.clear();
        SubtitleCodecName.clear();
        ClearForcedFormats();
        VideoChannel = 0;
    };
    if (int(InputFiles.size()) >= MaxFiles) {
        LastErrMsg = Format("Too many input files (at most %d)", MaxFiles);
        failCleanup();
        return false;
    }
    TFormatContextPtr made(ff::avformat_alloc_context());
    if (!made) throw FFmpegException("avformat_alloc_context failed");
    AVFormatContext* ic = made.get();

    // Demuxer parameters from the pending settings; only values that are set.
    TPrivateOptions formatOptions(OptionContexts, TPrivateOptions::Format, AV_OPT_FLAG_DECODING_PARAM);
    AVDictionary** params = formatOptions.Dict();
    if (AudioSampleRate > 0) ff::av_dict_set_int(params, "sample_rate", AudioSampleRate, 0);
    if (AudioChannels > 0) ff::av_dict_set(params, "ch_layout", Format("%dc", AudioChannels).c_str(), 0);
    if (FrameRate.num > 0 && FrameRate.den > 0) ff::av_dict_set(params, "framerate", RateText(FrameRate).c_str(), 0);
    int width = FrameWidth + FramePadLeft + FramePadRight, height = FrameHeight + FramePadTop + FramePadBottom;
    if (width > 0 && height > 0) ff::av_dict_set(params, "video_size", Format("%dx%d", width, height).c_str(), 0);
    if (FramePixFmt >= 0)
        if (const char* name = ff::av_get_pix_fmt_name(AVPixelFormat(FramePixFmt)))
            ff::av_dict_set(params, "pixel_format", name, 0);
    if (VideoChannel) ff::av_dict_set_int(params, "channel", VideoChannel, 0);
    if (!VideoStandard.empty()) ff::av_dict_set(params, "standard", VideoStandard.c_str(), 0);
    if (LoopInput) ff::av_dict_set(params, "loop", "1", 0);

    AVCodecID videoId, audioId, subtitleId;
    if (!FindCodec(VideoCodecName, AVMEDIA_TYPE_VIDEO, false, videoId) ||
        !FindCodec(AudioCodecName, AVMEDIA_TYPE_AUDIO, false, audioId) ||
        !FindCodec(SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, false, subtitleId)) {
        failCleanup();
        return false;
    }
    if (PgmYuvHint) videoId = AV_CODEC_ID_PGMYUV;
    SetContextOptions(OptionContexts, ic, OptionContexts.FormatContext.get(), AV_OPT_FLAG_DECODING_PARAM);
    ic->video_codec_id = videoId;
    ic->audio_codec_id = audioId;
    ic->subtitle_codec_id = subtitleId;
    ic->flags |= AVFMT_FLAG_NONBLOCK;
    ic->interrupt_callback.callback = InterruptCallback;
    ic->interrupt_callback.opaque = this;

    const std::string libraryName = LibraryName(FileName);
    ic = made.release();  // a failed open frees it
    int ret = ff::avformat_open_input(&ic, libraryName.c_str(), ForcedInputFormat, params);
    TInputPtr input(ic);
    formatOptions.Done();
    if (ret < 0) {
        if ((ret == AVERROR_INVALIDDATA || ret == AVERROR_EOF || ret == AVERROR(EINVAL)) && !ForcedInputFormat) {
            // No demuxer recognised the data at all: an unknown format rather than a bad header.
            TIOPtr pb;
            if (ff::avio_open2(TLibraryOut(pb), libraryName.c_str(), AVIO_FLAG_READ, nullptr, nullptr) >= 0) {
                const AVInputFormat* fmt = nullptr;
                if (ff::avio_size(pb.get()) == 0 ||
                    ff::av_probe_input_buffer2(pb.get(), &fmt, libraryName.c_str(), nullptr, 0, 0) < 0)
                    ret = -42;
                else if (ret == AVERROR_EOF)
                    ret = AVERROR_INVALIDDATA;
            }
        }
        LastErrMsg = engine::ErrorTextFor(FileName, ret);
        LastOpenError = ret;
        failCleanup();
        return false;
    }

    if (OptProgramID)
        for (unsigned i = 0; i < ic->nb_programs; ++i)
            if (ic->programs[i]->id != OptProgramID) ic->programs[i]->discard = AVDISCARD_ALL;

    {
        TCodecLockGuard lock(CodecLock());
        ret = ff::avformat_find_stream_info(ic, nullptr);
    }
    if (ret < 0 && Verbose >= 0) {
        LastErrMsg = Format("%s: could not find codec parameters", FileName.c_str());
        Log(AV_LOG_VERBOSE, LastErrMsg);
        failCleanup();
        return false;
    }
    if (ic->nb_streams > unsigned(MaxStreams) || InputCodecs.size() + ic->nb_streams > size_t(MaxFiles * MaxStreams)) {
        LastErrMsg = Format("%s: too many streams (at most %d per file)", FileName.c_str(), MaxStreams);
        failCleanup();
        return false;
    }

    int64_t timestamp = StartTime;
    if (ic->start_time != AV_NOPTS_VALUE) timestamp += ic->start_time;
    if (StartTime != 0) ff::av_seek_frame(ic, -1, timestamp, AVSEEK_FLAG_BACKWARD);  // a failed seek is ignored
    const int64_t seek = StartTime;
    StartTime = 0;

    const int fileIndex = int(InputFiles.size());
    // Decoder contexts of this file; the tables take them only when the whole file is set up.
    std::vector<TCodecContextPtr> codecs;
    std::vector<const AVCodec*> decoders;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        AVStream* st = ic->streams[i];
        AVCodecParameters* par = st->codecpar;
        const AVCodec* named = nullptr;
        switch (par->codec_type) {
            case AVMEDIA_TYPE_AUDIO: named = FindDecoderByName(AudioCodecName); break;
            case AVMEDIA_TYPE_VIDEO: named = FindDecoderByName(VideoCodecName); break;
            case AVMEDIA_TYPE_SUBTITLE: named = FindDecoderByName(SubtitleCodecName); break;
            default: break;
        }
        const AVCodec* decoder = named ? named : ff::avcodec_find_decoder(par->codec_id);
        TCodecContextPtr owned(ff::avcodec_alloc_context3(decoder));
        AVCodecContext* dec = owned.get();
        if (!dec) {
            failCleanup();
            throw FFmpegException("avcodec_alloc_context failed");
        }
        ff::avcodec_parameters_to_context(dec, par);
        dec->pkt_timebase = st->time_base;
        dec->thread_count = ThreadCount;
        switch (par->codec_type) {
            case AVMEDIA_TYPE_AUDIO:
                SetContextOptions(OptionContexts, dec, OptionContexts.CodecContexts[AVMEDIA_TYPE_AUDIO].get(),
                                  AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
                ChannelLayout = par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? int64_t(par->ch_layout.u.mask) : 0;
                AudioChannels = par->ch_layout.nb_channels;
                AudioSampleRate = par->sample_rate;
                AudioSampleFmt = par->format;
                if (AudioDisable) st->discard = AVDISCARD_ALL;
                break;
            case AVMEDIA_TYPE_VIDEO: {
                if (engine::IsCoverPicture(st)) {
                    st->discard = AVDISCARD_ALL;  // its size, rate and format are not the programme's
                    break;
                }
                SetContextOptions(OptionContexts, dec, OptionContexts.CodecContexts[AVMEDIA_TYPE_VIDEO].get(),
                                  AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
                FrameHeight = par->height;
                FrameWidth = par->width;
                AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : par->sample_aspect_ratio;
                double s = sar.num && sar.den ? av_q2d(sar) : 0;
                if (par->width * par->height != 0)
                    FrameAspectRatio = float(s != 0 ? s * par->width / par->height : double(par->width) / par->height);
                else
                    FrameAspectRatio = float(s != 0 ? s : 4.0 / 3.0);
                // Pictures marked with a quarter turn are encoded upright: the pending size is the upright one.
                const int rotation = StreamRotation(st);
                if (rotation == 90 || rotation == 270) {
                    std::swap(FrameWidth, FrameHeight);
                    if (FrameAspectRatio > 0) FrameAspectRatio = 1.0f / FrameAspectRatio;
                }
                if (par->format < 0) dec->pix_fmt = AV_PIX_FMT_YUV420P;
                FramePixFmt = par->format < 0 ? 0 : par->format;
                // Today's decoders leave their time base empty: the stream's average rate stands in.
                AVRational codecRate = st->avg_frame_rate, realRate = st->r_frame_rate;
                if (codecRate.num && codecRate.den && realRate.num && realRate.den &&
                    av_cmp_q(codecRate, realRate) != 0 && Verbose >= 0)
                    Log(AV_LOG_INFO,
                        Format("Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> "
                               "%2.2f (%d/%d)",
                               int(i), av_q2d(codecRate), codecRate.num, codecRate.den, av_q2d(realRate), realRate.num,
                               realRate.den));
                // The library's best guess of the rate: a variable-rate phone clip's nominal rate (often
                // 600/1, the time base's tick) would multiply its frames many times over.
                const AVRational guessed = ff::av_guess_frame_rate(ic, st, nullptr);
                if (guessed.num > 0 && guessed.den > 0)
                    FrameRate = guessed;
                else if (realRate.num > 0 && realRate.den > 0)
                    FrameRate = realRate;
                else if (codecRate.num > 0 && codecRate.den > 0)
                    FrameRate = codecRate;
                if (VideoDisable)
                    st->discard = AVDISCARD_ALL;
                else if (VideoDiscard)
                    st->discard = AVDiscard(VideoDiscard);
                break;
            }
            case AVMEDIA_TYPE_SUBTITLE:
                if (SubtitleDisable) st->discard = AVDISCARD_ALL;
                break;
            case AVMEDIA_TYPE_DATA:
            case AVMEDIA_TYPE_ATTACHMENT:
            case AVMEDIA_TYPE_UNKNOWN: break;
            default: failCleanup(); throw FFmpegException("invalid codec_type");
        }
        // Every stream gets an entry so that the table stays aligned with the stream records.
        codecs.push_back(std::move(owned));
        decoders.push_back(named);
    }
    InputCodecs.insert(InputCodecs.end(), std::make_move_iterator(codecs.begin()),
                       std::make_move_iterator(codecs.end()));
    InputDecoders.insert(InputDecoders.end(), decoders.begin(), decoders.end());
    // Several audio tracks: the pending parameters are those of the track the conversion takes.
    TakeAudioTrackParameters(ic);

    if (ic->duration > 0) {
        int64_t ms = ic->duration / 1000;
        if (ms > ExpectedOutputDuration) ExpectedOutputDuration = int(std::min<int64_t>(ms, INT32_MAX));
        InputDurations.push_back(ms);
    } else {
        InputDurations.push_back(0);
    }

    InputFiles.push_back(std::move(input));
    InputSeeks.push_back(seek);
    InputSeekPoints.push_back(seek == 0 ? INT64_MIN : CopyTS ? timestamp : InputTSOffset);
    InputFileNames.push_back(FileName);
    InputTsOffset.push_back(InputTSOffset - (CopyTS ? 0 : timestamp));
    InputTSOffset = 0;
    LoopInput = false;
    if (Verbose >= 0 && !QuietSetUp) ff::av_dump_format(ic, fileIndex, libraryName.c_str(), 0);

    ClearForcedFormats();
    PgmYuvHint = false;
    VideoChannel = 0;
    VideoCodecName.clear();
    AudioCodecName.clear();
    SubtitleCodecName.clear();
    return true;
}

namespace {
TOutputStreamSetup& AddSetupStream(std::vector<std::shared_ptr<TOutputFileSetup>>& Files, AVFormatContext* Output,
                                   AVStream*& Stream);
}  // namespace

bool TCustomFFmpeg::FirstSubtitleIsText() const {
    for (const auto& ic : InputFiles)
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            const AVCodecParameters* par = ic->streams[i]->codecpar;
            if (par->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
            const AVCodecDescriptor* d = ff::avcodec_descriptor_get(par->codec_id);
            return d && (d->props & AV_CODEC_PROP_TEXT_SUB) && ff::avcodec_find_decoder(par->codec_id);
        }
    return false;
}

int TCustomFFmpeg::OpenOutputFile(const std::string& FileName, bool JoinAsked) {
    if (Join) {
        LastErrMsg = "Cannot join more than one output file.";
        ClearForcedFormats();
        return -1;
    }
    AVFormatContext* oc = nullptr;
    std::shared_ptr<TOutputFileSetup> setup;
    bool added = false;
    auto fail = [&](const std::string& Message) {
        if (added) OutputFiles.pop_back();
        if (setup) {
            // Closed (no trailer: nothing was written) before its size is looked at.
            setup->Streams.clear();
            setup->Ctx.reset();
            if (setup->FileOpened) {
                std::error_code ec;
                if (std::filesystem::file_size(FileName, ec) == 0 && !ec) std::filesystem::remove(FileName, ec);
            }
        }
        ClearForcedFormats();
        LastErrMsg = Message;
        return -1;
    };
    if (int(OutputFiles.size()) >= MaxFiles) return fail(Format("Too many output files (at most %d)", MaxFiles));
    if (!VFilters.empty() && (FrameTopBand > 0 || FrameBottomBand > 0 || FrameLeftBand > 0 || FrameRightBand > 0))
        return fail("Cannot enable crop options and filters at the same time.");
    if (FramePadTop + FramePadBottom + FramePadLeft + FramePadRight != 0 && NamesResizeFilter(VFilters))
        return fail(
            "Cannot enable pad options and the filters which resize frame at the same time. (crop, rotate, scale, "
            "transpose, etc.)");
    if (CheckOutputIsInput(FileName)) return fail(LastErrMsg);

    const std::string libraryName = LibraryName(FileName);
    const AVOutputFormat* fmt = ForcedOutputFormat;
    if (!fmt) fmt = ff::av_guess_format(nullptr, libraryName.c_str(), nullptr);
    if (!fmt) return fail(Format("Unable to find a suitable output format for '%s'", FileName.c_str()));
    TOutputContextPtr made;
    const int allocated = ff::avformat_alloc_output_context2(TLibraryOut(made), fmt, nullptr, libraryName.c_str());
    if (allocated < 0 || !made) throw FFmpegException("avformat_alloc_context failed");
    setup = std::make_shared<TOutputFileSetup>();
    setup->Ctx = std::move(made);
    oc = setup->Ctx.get();
    setup->FileName = FileName;
    // No interrupt callback on outputs: a stopped task still writes its trailer and buffered data.

    // The mp3 muxer's default video codec only serves cover pictures: it does not make an mp3 want video.
    bool useVideo = (fmt->video_codec != AV_CODEC_ID_NONE && std::string(fmt->name) != "mp3") || VideoStreamCopy ||
                    !VideoCodecName.empty();
    bool useAudio = fmt->audio_codec != AV_CODEC_ID_NONE || AudioStreamCopy || !AudioCodecName.empty();
    bool useSubtitle = fmt->subtitle_codec != AV_CODEC_ID_NONE || SubtitleStreamCopy || !SubtitleCodecName.empty();
    if (!InputFiles.empty()) {
        bool hasVideo, hasAudio, hasSubtitle;
        try {
            CheckInputKinds(JoinAsked, hasVideo, hasAudio, hasSubtitle);
        } catch (const FFmpegException& e) {
            return fail(Format("check_audio_video_sub_inputs fail: %s", e.what()));
        }
        useVideo = useVideo && hasVideo;
        useAudio = useAudio && hasAudio;
        useSubtitle = useSubtitle && hasSubtitle;
    }
    setup->SubtitlesOnly = VideoDisable && AudioDisable;
    if (VideoDisable) useVideo = false;
    if (AudioDisable) useAudio = false;
    if (SubtitleDisable) useSubtitle = false;
    // MP4-family muxers name no subtitle codec of their own, yet store timed text: a text subtitle
    // (the first subtitle stream, which the mapping takes) becomes one beside the video.
    if (useVideo && !useSubtitle && !SubtitleDisable && SubtitleCodecName.empty() && !SubtitleStreamCopy &&
        engine::MuxerStoresTimedText(fmt) && FirstSubtitleIsText()) {
        SetCodecName(AVMEDIA_TYPE_SUBTITLE, "mov_text");
        useSubtitle = true;
    }

    OutputFiles.push_back(setup);  // the stream makers find their file here
    added = true;
    if (useVideo) try {
            NewVideoStream(oc);
        } catch (const FFmpegException& e) {
            return fail(Format("new_video_stream fail: %s", e.what()));
        }
    if (useAudio) try {
            NewAudioStream(oc);
        } catch (const FFmpegException& e) {
            return fail(Format("new_audio_stream fail: %s", e.what()));
        }
    if (useSubtitle) try {
            NewSubtitleStream(oc);
        } catch (const FFmpegException& e) {
            return fail(Format("new_subtitle_stream fail: %s", e.what()));
        }
    // The first input's cover picture stays a cover where the container keeps one. Maps name every
    // stream themselves; joined parts would each bring one.
    if (StreamMaps.empty() && !JoinAsked && !InputFiles.empty())
        if (AVStream* in = engine::FirstCoverPicture(InputFiles[0].get(), [fmt](const AVStream* S) {
                return engine::MuxerStoresCover(fmt, S->codecpar->codec_id);
            })) {
            AVStream* st = nullptr;
            TOutputStreamSetup& s = AddSetupStream(OutputFiles, oc, st);
            st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
            s.Copy = true;
            s.CoverFile = 0;
            s.CoverStream = in->index;
            in->discard = AVDISCARD_DEFAULT;
        }

    if (RecTimestamp != 0) {
        time_t t = time_t(RecTimestamp);
        struct tm tm {};
        gmtime_r(&t, &tm);
        char text[64];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &tm);
        ff::av_dict_set(&oc->metadata, "creation_time", text, 0);
        RecTimestamp = 0;
    }
    for (auto it = Metadata.rbegin(); it != Metadata.rend(); ++it)
        ff::av_dict_set(&oc->metadata, it->first.c_str(), it->second.c_str(), 0);
    Metadata.clear();

    if ((fmt->flags & AVFMT_NEEDNUMBER) && !ff::av_filename_number_test(libraryName.c_str()))
        return fail(engine::ErrorTextFor(FileName, -33));
    // No interrupt callback on outputs: a stopped task still writes its trailer.
    if (!(fmt->flags & AVFMT_NOFILE)) {
        if (const int ret = ff::avio_open2(&oc->pb, libraryName.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr); ret < 0) {
            LastOpenError = ret;
            return fail(Format("Could not open '%s'", FileName.c_str()));
        }
        setup->FileOpened = true;
    }
    setup->Preload = int64_t(MuxPreload * 1000000);
    oc->max_delay = int(MuxMaxDelay * 1000000);
    setup->LoopOutput = LoopOutput;
    oc->flags |= AVFMT_FLAG_NONBLOCK;
    SetContextOptions(OptionContexts, oc, OptionContexts.FormatContext.get(), AV_OPT_FLAG_ENCODING_PARAM);

    if (JoinAsked && InputFiles.size() > 1) {
        Join = true;
        int64_t sum = 0;
        for (int64_t d : InputDurations) sum += d;
        ExpectedOutputDuration = sum == 0 ? -1 : int(std::min<int64_t>(sum, INT32_MAX));
        while (OutputFiles.size() < InputFiles.size()) OutputFiles.push_back(setup);
    }
    ClearForcedFormats();
    return int(OutputFiles.size());
}

namespace {

TOutputStreamSetup& AddSetupStream(std::vector<std::shared_ptr<TOutputFileSetup>>& Files, AVFormatContext* Output,
                                   AVStream*& Stream) {
    TOutputFileSetup* file = nullptr;
    for (auto& f : Files)
        if (f->Ctx.get() == Output) file = f.get();
    if (!file) throw FFmpegException("At least one output file must be specified");
    if (Output->nb_streams >= unsigned(MaxStreams))
        throw FFmpegException(Format("Too many streams in one output file (at most %d)", MaxStreams));
    Stream = ff::avformat_new_stream(Output, nullptr);
    if (!Stream) throw FFmpegException("Could not alloc stream");
    Stream->id = int(Output->nb_streams) - 1;
    file->Streams.push_back(std::make_unique<TOutputStreamSetup>());
    file->Streams.back()->Stream = Stream;
    return *file->Streams.back();
}

// The rate-control override text: entries "start,end,q" separated by "/".
void ParseRcOverride(const std::string& Text, AVCodecContext* Enc) {
    std::vector<RcOverride> list;
    const char* p = Text.c_str();
    while (*p) {
        int start, end, q;
        int n = 0;
        if (std::sscanf(p, "%d,%d,%d%n", &start, &end, &q, &n) != 3) throw FFmpegException("error parsing rc_override");
        RcOverride o{};
        o.start_frame = start;
        o.end_frame = end;
        if (q > 0) {
            o.qscale = q;
            o.quality_factor = 1.0f;
        } else {
            o.qscale = 0;
            o.quality_factor = -q / 100.0f;
        }
        list.push_back(o);
        p += n;
        if (*p == '/') ++p;
    }
    if (list.empty()) return;
    Enc->rc_override = static_cast<RcOverride*>(ff::av_malloc(sizeof(RcOverride) * list.size()));
    if (!Enc->rc_override) throw FFmpegException("av_malloc failed");
    std::copy(list.begin(), list.end(), Enc->rc_override);
    Enc->rc_override_count = int(list.size());
}

uint16_t* CopyMatrix(const std::array<uint16_t, 64>& M) {
    auto* out = static_cast<uint16_t*>(ff::av_malloc(64 * sizeof(uint16_t)));
    if (!out) throw FFmpegException("av_malloc failed");
    std::copy(M.begin(), M.end(), out);
    return out;
}

}  // namespace

void TCustomFFmpeg::NewVideoStream(AVFormatContext* Output) {
    AVStream* st;
    TOutputStreamSetup& s = AddSetupStream(OutputFiles, Output, st);
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    s.BsfNames = std::move(VideoBitstreamFilters);
    VideoBitstreamFilters.clear();
    if (VideoCodecTag) st->codecpar->codec_tag = VideoCodecTag;

    auto finish = [this] {
        VideoDisable = false;
        VideoCodecName.clear();
        VideoStreamCopy = false;
    };
    if (VideoStreamCopy) {
        s.Copy = true;
        double ratio = FrameWidth * FrameHeight != 0 ? double(FrameAspectRatio) * FrameHeight / FrameWidth
                                                : double(FrameAspectRatio) * 3 / 4;
        AVRational sar = ff::av_d2q(ratio, 255);
        st->codecpar->sample_aspect_ratio = sar;
        st->sample_aspect_ratio = sar;
        finish();
        return;
    }
    AVRational rate = FrameRate.num > 0 && FrameRate.den > 0 ? FrameRate : AVRational{25, 1};
    const AVCodec* codec = nullptr;
    AVCodecID id;
    if (!VideoCodecName.empty()) {
        if (!FindCodec(VideoCodecName, AVMEDIA_TYPE_VIDEO, true, id)) {
            finish();
            throw FFmpegException(LastErrMsg);
        }
        codec = FindEncoderByName(VideoCodecName);
    } else {
        id = ff::av_guess_codec(Output->oformat, nullptr, Output->url, nullptr, AVMEDIA_TYPE_VIDEO);
        codec = ff::avcodec_find_encoder(id);
    }
    AVCodecContext* c = ff::avcodec_alloc_context3(codec);
    if (!c) throw FFmpegException("avcodec_alloc_context failed");
    s.Enc.reset(c);
    s.Encoder = codec;
    c->codec_type = AVMEDIA_TYPE_VIDEO;
    c->codec_id = id;
    c->codec_tag = VideoCodecTag;
    // Copied options replace whole flag words: the engine's own flags are added afterwards.
    SetContextOptions(OptionContexts, c, OptionContexts.CodecContexts[AVMEDIA_TYPE_VIDEO].get(),
                      AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    if ((VideoGlobalHeader & 1) || (VideoGlobalHeader == 0 && (Output->oformat->flags & AVFMT_GLOBALHEADER)))
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (VideoGlobalHeader & 2) c->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    if (!ForceFPS) rate = NearestAcceptedFrameRate(codec, c->strict_std_compliance, rate);
    c->time_base = av_inv_q(rate);
    c->framerate = rate;
    c->width = FrameWidth + FramePadLeft + FramePadRight;
    c->height = FrameHeight + FramePadTop + FramePadBottom;
    double ratio = c->width * c->height != 0 ? double(FrameAspectRatio) * c->height / c->width : double(FrameAspectRatio) * 3 / 4;
    c->sample_aspect_ratio = ff::av_d2q(ratio, 255);
    st->sample_aspect_ratio = c->sample_aspect_ratio;
    c->pix_fmt = AVPixelFormat(FramePixFmt);
    if (codec && codec->pix_fmts) {
        // A format the encoder does not take becomes the one that loses least of the picture.
        const std::vector<AVPixelFormat> usable = UsablePixelFormats(codec, c);
        if (std::find(usable.begin(), usable.end() - 1, c->pix_fmt) == usable.end() - 1) {
            AVPixelFormat chosen = usable[0];
            if (const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(c->pix_fmt)) {
                int loss = 0;
                const AVPixelFormat best = ff::avcodec_find_best_pix_fmt_of_list(
                    usable.data(), c->pix_fmt, (desc->flags & AV_PIX_FMT_FLAG_ALPHA) ? 1 : 0, &loss);
                if (best != AV_PIX_FMT_NONE) chosen = best;
                if (Verbose >= 0)
                    Log(AV_LOG_VERBOSE, Format("Pixel format %s is not supported by encoder %s, using %s",
                                               ff::av_get_pix_fmt_name(c->pix_fmt), codec->name,
                                               ff::av_get_pix_fmt_name(chosen)));
            }
            c->pix_fmt = chosen;
        }
    }
    if (IntraOnly) c->gop_size = 0;
    if (VideoQScale != 0 || SameQuality) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        s.Quality = FF_QP2LAMBDA * VideoQScale;
        c->global_quality = int(s.Quality);
    }
    if (IntraMatrix) c->intra_matrix = CopyMatrix(*IntraMatrix);
    if (InterMatrix) c->inter_matrix = CopyMatrix(*InterMatrix);
    if (!VideoRCOverride.empty()) ParseRcOverride(VideoRCOverride, c);
    if (c->rc_initial_buffer_occupancy == 0) c->rc_initial_buffer_occupancy = c->rc_buffer_size * 3 / 4;
    c->intra_dc_precision = IntraDCPrecision - 8;
    if (DoPSNR) c->flags |= AV_CODEC_FLAG_PSNR;
    if (DoPass == 1) c->flags |= AV_CODEC_FLAG_PASS1;
    if (DoPass == 2) c->flags |= AV_CODEC_FLAG_PASS2;
    c->thread_count = ThreadCount;
    finish();
}

void TCustomFFmpeg::NewAudioStream(AVFormatContext* Output) {
    AVStream* st;
    TOutputStreamSetup& s = AddSetupStream(OutputFiles, Output, st);
    st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    s.BsfNames = std::move(AudioBitstreamFilters);
    AudioBitstreamFilters.clear();
    if (AudioCodecTag) st->codecpar->codec_tag = AudioCodecTag;
    auto finish = [this] {
        AudioDisable = false;
        AudioCodecName.clear();
        AudioStreamCopy = false;
    };
    auto language = [&] {
        if (!AudioLanguage.empty()) {
            ff::av_dict_set(&st->metadata, "language", AudioLanguage.c_str(), 0);
            AudioLanguage.clear();
        }
    };
    if (AudioStreamCopy) {
        s.Copy = true;
        st->codecpar->sample_rate = AudioSampleRate;
        st->time_base = AVRational{1, AudioSampleRate > 0 ? AudioSampleRate : 1};
        language();
        finish();
        return;
    }
    const AVCodec* codec = nullptr;
    AVCodecID id;
    if (!AudioCodecName.empty()) {
        if (!FindCodec(AudioCodecName, AVMEDIA_TYPE_AUDIO, true, id)) {
            finish();
            throw FFmpegException(LastErrMsg);
        }
        codec = FindEncoderByName(AudioCodecName);
    } else {
        id = ff::av_guess_codec(Output->oformat, nullptr, Output->url, nullptr, AVMEDIA_TYPE_AUDIO);
        codec = ff::avcodec_find_encoder(id);
    }
    AVCodecContext* c = ff::avcodec_alloc_context3(codec);
    if (!c) throw FFmpegException("avcodec_alloc_context failed");
    s.Enc.reset(c);
    s.Encoder = codec;
    c->codec_type = AVMEDIA_TYPE_AUDIO;
    c->codec_id = id;
    c->codec_tag = AudioCodecTag;
    SetContextOptions(OptionContexts, c, OptionContexts.CodecContexts[AVMEDIA_TYPE_AUDIO].get(),
                      AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    if (Output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (AudioQScale > -99999) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        s.Quality = FF_QP2LAMBDA * AudioQScale;
        c->global_quality = int(s.Quality);
    }
    c->thread_count = ThreadCount;
    int channels = AudioChannels > 0 ? AudioChannels : 2;
    ff::av_channel_layout_uninit(&c->ch_layout);
    if (ChannelLayout && __builtin_popcountll(uint64_t(ChannelLayout)) == channels)
        ff::av_channel_layout_from_mask(&c->ch_layout, uint64_t(ChannelLayout));
    else
        ff::av_channel_layout_default(&c->ch_layout, channels);
    if (codec && codec->ch_layouts) {
        // An encoder that cannot take the layout gets one it lists: the same channel count, else the nearest.
        bool supported = false;
        const AVChannelLayout *sameCount = nullptr, *nearest = nullptr;
        for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l) {
            if (ff::av_channel_layout_compare(l, &c->ch_layout) == 0) supported = true;
            if (l->nb_channels == channels && !sameCount) sameCount = l;
            if (!nearest || std::abs(l->nb_channels - channels) < std::abs(nearest->nb_channels - channels)) nearest = l;
        }
        if (!supported && (sameCount || nearest)) {
            ff::av_channel_layout_uninit(&c->ch_layout);
            ff::av_channel_layout_copy(&c->ch_layout, sameCount ? sameCount : nearest);
        }
    }
    c->sample_fmt = AVSampleFormat(AudioSampleFmt);
    if (codec && codec->sample_fmts) {
        if (!Listed(codec->sample_fmts, c->sample_fmt)) {
            // The planar or packed twin of the format holds the same samples; else the encoder's first.
            AVSampleFormat chosen = codec->sample_fmts[0];
            if (c->sample_fmt != AV_SAMPLE_FMT_NONE) {
                const AVSampleFormat twin = ff::av_sample_fmt_is_planar(c->sample_fmt)
                                                ? ff::av_get_packed_sample_fmt(c->sample_fmt)
                                                : ff::av_get_planar_sample_fmt(c->sample_fmt);
                if (Listed(codec->sample_fmts, twin)) chosen = twin;
                if (Verbose >= 0)
                    Log(AV_LOG_VERBOSE, Format("Sample format %s is not supported by encoder %s, using %s",
                                               ff::av_get_sample_fmt_name(c->sample_fmt), codec->name,
                                               ff::av_get_sample_fmt_name(chosen)));
            }
            c->sample_fmt = chosen;
        }
    } else if (c->sample_fmt == AV_SAMPLE_FMT_NONE) {
        c->sample_fmt = AV_SAMPLE_FMT_S16;
    }
    c->sample_rate = AudioSampleRate > 0 ? AudioSampleRate : 44100;
    if (codec && codec->supported_samplerates) {
        // An encoder with a fixed set of rates gets the nearest one it lists.
        int best = codec->supported_samplerates[0];
        bool listed = false;
        for (const int* r = codec->supported_samplerates; *r; ++r) {
            if (*r == c->sample_rate) listed = true;
            if (std::abs(*r - c->sample_rate) < std::abs(best - c->sample_rate)) best = *r;
        }
        if (!listed) c->sample_rate = best;
    }
    c->time_base = AVRational{1, c->sample_rate};
    st->time_base = c->time_base;
    language();
    finish();
}

void TCustomFFmpeg::NewSubtitleStream(AVFormatContext* Output) {
    auto finish = [this] {
        SubtitleDisable = false;
        SubtitleCodecName.clear();
        SubtitleStreamCopy = false;
    };
    // The encoder first: a source it cannot take makes the stream a copy, or no stream at all.
    bool copy = SubtitleStreamCopy;
    AVCodecID id = AV_CODEC_ID_NONE;
    const AVCodec* codec = nullptr;
    if (!copy) {
        if (!FindCodec(SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, true, id)) {
            finish();
            throw FFmpegException(LastErrMsg);
        }
        if (!SubtitleCodecName.empty()) {
            codec = FindEncoderByName(SubtitleCodecName);
        } else {
            id = ff::av_guess_codec(Output->oformat, nullptr, Output->url, nullptr, AVMEDIA_TYPE_SUBTITLE);
            codec = ff::avcodec_find_encoder(id);
        }
        const int source = NextSubtitleSource(Output);
        const auto route = source < 0 ? engine::TSubtitleRoute::srEncode : RouteSubtitle(source, id, Output->oformat, true);
        if (route == engine::TSubtitleRoute::srLeaveOut) {
            SubtitleBitstreamFilters.clear();
            SubtitleLanguage.clear();
            finish();
            return;
        }
        copy = route == engine::TSubtitleRoute::srCopy;
    }
    AVStream* st;
    TOutputStreamSetup& s = AddSetupStream(OutputFiles, Output, st);
    st->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    s.BsfNames = std::move(SubtitleBitstreamFilters);
    SubtitleBitstreamFilters.clear();
    if (SubtitleCodecTag) st->codecpar->codec_tag = SubtitleCodecTag;
    if (copy) {
        s.Copy = true;
    } else {
        AVCodecContext* c = ff::avcodec_alloc_context3(codec);
        if (!c) throw FFmpegException("avcodec_alloc_context failed");
        s.Enc.reset(c);
        s.Encoder = codec;
        c->codec_type = AVMEDIA_TYPE_SUBTITLE;
        c->codec_id = id;
        c->codec_tag = SubtitleCodecTag;
        c->time_base = AVRational{1, AV_TIME_BASE};  // subtitle times are internal time
        SetContextOptions(OptionContexts, c, OptionContexts.CodecContexts[AVMEDIA_TYPE_SUBTITLE].get(),
                          AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    }
    if (!SubtitleLanguage.empty()) {
        ff::av_dict_set(&st->metadata, "language", SubtitleLanguage.c_str(), 0);
        SubtitleLanguage.clear();
    }
    finish();
}

}  // namespace tessera
