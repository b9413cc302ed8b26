#include "AVProbe.h"

#include <climits>
#include <stdexcept>
#include <utility>

#include "EntryPoints.h"
#include "FFUtils.h"
#include "FFmpegLoader.h"
#include "UnicodeProtocol.h"

namespace tessera {
namespace {

int32_t ClampToInt32(int64_t Value) {
    return Value > INT32_MAX ? INT32_MAX : Value < INT32_MIN ? INT32_MIN : int32_t(Value);
}

int64_t OrMinusOne(int64_t Value) { return Value == AV_NOPTS_VALUE ? -1 : Value; }

// The number a text starts with ("2009-06-15" gives 2009, "7/12" gives 7); -1 when it starts with none.
int32_t LeadingInteger(const std::string& Text) {
    size_t i = 0;
    while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\t')) ++i;
    int64_t value = -1;
    for (; i < Text.size() && Text[i] >= '0' && Text[i] <= '9'; ++i) {
        value = (value < 0 ? 0 : value) * 10 + (Text[i] - '0');
        if (value > INT32_MAX) return -1;
    }
    return int32_t(value);
}

std::string Metadata(const AVDictionary* Dict, const char* Key) { return GetMetadataValue(Dict, Key, ""); }

}  // namespace

TCustomAVProbe::~TCustomAVProbe() { TCustomAVProbe::CloseFile(); }

void TCustomAVProbe::CheckLibraries() {
    const auto& loader = FFLoader();
    if (!loader.IsLoaded(lkAVCodec)) throw std::runtime_error("LibAVCodec not loaded.");
    if (!loader.IsLoaded(lkAVFormat)) throw std::runtime_error("LibAVFormat not loaded.");
    if (!loader.IsLoaded(lkAVUtil)) throw std::runtime_error("LibAVUtil not loaded.");
    if (!loader.IsLoaded(lkSwScale)) throw std::runtime_error("LibSwScale not loaded.");
}

bool TCustomAVProbe::LoadAVLib(const std::string& LibraryPath) {
    auto& loader = FFLoader();
    loader.SetLibraryPath(LibraryPath);
    if (loader.Load(ProbeLibraries)) return true;
    LastErrMsg_ = loader.GetLastErrMsg();
    return false;
}

bool TCustomAVProbe::LoadFile(const std::filesystem::path& FileName, const std::string& FormatName) {
    CheckLibraries();
    CloseFile();
    FileUse_.emplace(ProbeLibraries);
    const std::string name = FileName.string();

    const AVInputFormat* format = nullptr;
    if (!FormatName.empty()) {
        format = ff::av_find_input_format(FormatName.c_str());
        if (!format) {
            LastErrMsg_ = "Unknown input format: " + FormatName;
            return false;
        }
    }

    AVFormatContext* context = ff::avformat_alloc_context();
    if (!context) {
        LastErrMsg_ = OpenErrorText(name, AVERROR(ENOMEM));
        CloseFile();
        return false;
    }
    // The open call frees the context it was given when it fails.
    const std::string libraryName = ToLibraryFileName(name);
    int result = ff::avformat_open_input(&context, libraryName.c_str(), format, nullptr);
    if (result < 0) {
        LastErrMsg_ = OpenErrorText(name, ClassifyOpenError(libraryName, result));
        CloseFile();
        return false;
    }
    OwnedContext_.reset(context);
    Context_ = context;
    result = ff::avformat_find_stream_info(Context_, nullptr);
    if (result < 0) {
        LastErrMsg_ = name + ": could not find codec parameters";
        CloseFile();
        return false;
    }
    CountStreams();
    FormatName_ = FormatName;
    return true;
}

void TCustomAVProbe::CloseFile() {
    FormatName_.clear();
    // (When the libraries were unloaded under an open file, the owner can only forget the context.)
    OwnedContext_.reset();
    Context_ = nullptr;
    CountStreams();
    FileUse_.reset();
}

void TCustomAVProbe::AttachContext(AVFormatContext* Context) {
    CheckLibraries();
    CloseFile();
    if (Context) FileUse_.emplace(ProbeLibraries);
    Context_ = Context;
    CountStreams();
}

void TCustomAVProbe::CountStreams() {
    StreamCount_ = ProgramCount_ = -1;
    AudioStreamCount_ = VideoStreamCount_ = SubtitleStreamCount_ = -1;
    FirstAudioStreamIndex_ = FirstVideoStreamIndex_ = FirstSubtitleStreamIndex_ = -1;
    if (!Context_) return;
    StreamCount_ = int32_t(Context_->nb_streams);
    ProgramCount_ = int32_t(Context_->nb_programs);
    AudioStreamCount_ = VideoStreamCount_ = SubtitleStreamCount_ = 0;
    for (int32_t i = 0; i < StreamCount_; ++i) {
        switch (Context_->streams[i]->codecpar->codec_type) {
            case AVMEDIA_TYPE_VIDEO:
                ++VideoStreamCount_;
                if (FirstVideoStreamIndex_ < 0) FirstVideoStreamIndex_ = i;
                break;
            case AVMEDIA_TYPE_AUDIO:
                ++AudioStreamCount_;
                if (FirstAudioStreamIndex_ < 0) FirstAudioStreamIndex_ = i;
                break;
            case AVMEDIA_TYPE_SUBTITLE:
                ++SubtitleStreamCount_;
                if (FirstSubtitleStreamIndex_ < 0) FirstSubtitleStreamIndex_ = i;
                break;
            default: break;
        }
    }
}

void TCustomAVProbe::Fail(int Level, const std::string& Text) {
    LastErrMsg_ = Text;
    if (ff::av_log) ff::av_log(nullptr, Level, "%s\n", Text.c_str());
}

void TCustomAVProbe::GetFileStreamInfo(TFileStreamInfo& Info) {
    Info = TFileStreamInfo{};
    if (!Context_) {
        Fail(AV_LOG_WARNING, "file not loaded.");
        return;
    }
    Info.StartTime = OrMinusOne(Context_->start_time);
    Info.Duration = OrMinusOne(Context_->duration);
    Info.BitRate = ClampToInt32(Context_->bit_rate);

    // Today's format context keeps year, track, author and the recording time only as metadata.
    const AVDictionary* meta = Context_->metadata;
    const std::string created = Metadata(meta, "creation_time");
    int64_t micros = 0;
    if (!created.empty() && ff::av_parse_time(&micros, created.c_str(), 0) >= 0) Info.TimeStamp = micros / 1000000;
    std::string year = Metadata(meta, "year");
    if (year.empty()) year = Metadata(meta, "date");
    Info.Year = LeadingInteger(year);
    Info.Track = LeadingInteger(Metadata(meta, "track"));

    Info.Title = Metadata(meta, "title");
    Info.Author = Metadata(meta, "author");
    if (Info.Author.empty()) Info.Author = Metadata(meta, "artist");
    Info.Copyright = Metadata(meta, "copyright");
    Info.Comment = Metadata(meta, "comment");
    Info.Album = Metadata(meta, "album");
    Info.Genre = Metadata(meta, "genre");
}

bool TCustomAVProbe::SelectStream(int& StreamIndex, AVMediaType Type) {
    const bool audio = Type == AVMEDIA_TYPE_AUDIO;
    if (!Context_) {
        Fail(AV_LOG_WARNING, "file not loaded.");
        return false;
    }
    if (StreamIndex < 0) {
        StreamIndex = audio ? FirstAudioStreamIndex_ : FirstVideoStreamIndex_;
        if (StreamIndex == -1) {
            Fail(AV_LOG_ERROR, audio ? "no audio stream." : "no video stream.");
            return false;
        }
    } else if (StreamIndex >= StreamCount_) {
        Fail(AV_LOG_ERROR, "stream index #" + std::to_string(StreamIndex) + " is invalid.");
        return false;
    }
    if (Context_->streams[StreamIndex]->codecpar->codec_type != Type) {
        Fail(AV_LOG_ERROR, "stream #" + std::to_string(StreamIndex) + (audio ? " is not audio stream." : " is not video stream."));
        return false;
    }
    return true;
}

void TCustomAVProbe::ReadTimes(AVStream* Stream, int64_t& RawStartTime, int64_t& StartTime, int64_t& RawDuration,
                               int64_t& Duration) {
    // Some demuxers leave a time base with a zero denominator; repair it in place before dividing.
    AVRational& tb = Stream->time_base;
    if (tb.den == 0) tb.den = tb.num;
    if (tb.den == 0) tb.den = 1;
    const AVRational micro{1, AV_TIME_BASE};
    RawStartTime = OrMinusOne(Stream->start_time);
    StartTime = Stream->start_time == AV_NOPTS_VALUE ? -1 : ff::av_rescale_q(Stream->start_time, tb, micro);
    RawDuration = OrMinusOne(Stream->duration);
    Duration = Stream->duration == AV_NOPTS_VALUE ? -1 : ff::av_rescale_q(Stream->duration, tb, micro);
}

void TCustomAVProbe::GetAudioStreamInfo(int StreamIndex, TAudioStreamInfo& Info) {
    Info = TAudioStreamInfo{};
    if (!SelectStream(StreamIndex, AVMEDIA_TYPE_AUDIO)) return;
    AVStream* st = Context_->streams[StreamIndex];
    const AVCodecParameters* par = st->codecpar;
    Info.Language = Metadata(st->metadata, "language");
    Info.CodecName = GetCodecName(par, false);
    ReadTimes(st, Info.RawStartTime, Info.StartTime, Info.RawDuration, Info.Duration);
    Info.BitRate = ClampToInt32(par->bit_rate);
    Info.Channels = par->ch_layout.nb_channels;
    Info.SampleRate = par->sample_rate;
    Info.SampleFormat = par->format;
}

void TCustomAVProbe::GetVideoStreamInfo(int StreamIndex, TVideoStreamInfo& Info) {
    Info = TVideoStreamInfo{};
    if (!SelectStream(StreamIndex, AVMEDIA_TYPE_VIDEO)) return;
    AVStream* st = Context_->streams[StreamIndex];
    const AVCodecParameters* par = st->codecpar;
    Info.Language = Metadata(st->metadata, "language");
    Info.CodecName = GetCodecName(par, false);
    ReadTimes(st, Info.RawStartTime, Info.StartTime, Info.RawDuration, Info.Duration);
    Info.BitRate = ClampToInt32(par->bit_rate);
    Info.Height = par->height;
    Info.Width = par->width;
    // Floating point on purpose: an unset ratio or a zero height gives 0, inf or NaN, not a fault.
    Info.DisplayAspectRatio = float(av_q2d(par->sample_aspect_ratio) * double(par->width) / double(par->height));
    // Pictures marked with a quarter turn are converted upright: their size is reported upright too.
    const int rotation = StreamRotation(st);
    if (rotation == 90 || rotation == 270) {
        std::swap(Info.Width, Info.Height);
        if (Info.DisplayAspectRatio != 0) Info.DisplayAspectRatio = 1.0f / Info.DisplayAspectRatio;
    }
    Info.PixelFormat = par->format;
    Info.FrameRateNum = st->r_frame_rate.num;
    Info.FrameRateDen = st->r_frame_rate.den;
}

std::string TCustomAVProbe::GetFileName() const {
    if (!Context_ || !Context_->url) return "";
    return FromLibraryFileName(Context_->url);
}

TAVProbe::~TAVProbe() { TAVProbe::CloseFile(); }

void TAVProbe::CloseFile() {
    DecoderContext_.reset();
    ScaleContext_.reset();
    PictureBuffer_.reset();
    PictureBufferSize_ = 0;
    TCustomAVProbe::CloseFile();
}

}  // namespace tessera
