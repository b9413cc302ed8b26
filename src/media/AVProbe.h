#pragma once
// The media probe: opens a media file (or adopts a format context opened elsewhere), runs the
// library's stream analysis and hands the container and stream facts out as plain records.
//
// It never decodes. Failures are reported by result (false, or a record left at its defaults) with
// the text in LastErrMsg(); only a required library that is not loaded raises std::runtime_error.
// One thread at a time uses a probe; it takes no lock of its own.
//
// Ownership: a context opened by LoadFile belongs to the probe and is closed by CloseFile, the next
// LoadFile/AttachContext or destruction. An attached context stays its owner's; it must outlive the
// attachment (attach none, or close the probe, before closing it).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "FFmpegLoader.h"
#include "LibraryObjects.h"
#include "MediaHeaders.h"

namespace tessera {

// Container facts. Numbers are -1 when unknown; times are microseconds.
struct TFileStreamInfo {
    int64_t StartTime = -1;
    int64_t Duration = -1;
    int32_t BitRate = -1;     // bits per second as the library reports it (0 when it does not know)
    int64_t TimeStamp = -1;   // recording time, seconds since 1970 (metadata "creation_time")
    int32_t Year = -1;        // leading number of metadata "year", else of "date"
    int32_t Track = -1;       // leading number of metadata "track"
    std::string Title;        // metadata "title"
    std::string Author;       // metadata "author", else "artist"
    std::string Copyright;    // metadata "copyright"
    std::string Comment;      // metadata "comment"
    std::string Album;        // metadata "album"
    std::string Genre;        // metadata "genre"
};

// One audio stream. Raw times are in the stream's own time base, the others in microseconds.
struct TAudioStreamInfo {
    std::string Language;
    std::string CodecName;  // decoder's "name(long name)"
    int64_t RawStartTime = -1;
    int64_t StartTime = -1;
    int64_t RawDuration = -1;
    int64_t Duration = -1;
    int32_t BitRate = -1;
    int32_t Channels = -1;
    int32_t SampleRate = -1;
    int32_t SampleFormat = -1;  // AVSampleFormat
};

// One video stream.
struct TVideoStreamInfo {
    std::string Language;
    std::string CodecName;
    int64_t RawStartTime = -1;
    int64_t StartTime = -1;
    int64_t RawDuration = -1;
    int64_t Duration = -1;
    int32_t BitRate = -1;
    int32_t Height = -1;
    int32_t Width = -1;
    float DisplayAspectRatio = -1.0f;  // sample aspect ratio x Width / Height (0, inf or NaN when the ratio is unset)
    int32_t PixelFormat = -1;          // AVPixelFormat
    int32_t FrameRateNum = -1;         // the stream's base frame rate
    int32_t FrameRateDen = -1;
};

class TCustomAVProbe {
public:
    TCustomAVProbe() = default;
    virtual ~TCustomAVProbe();
    TCustomAVProbe(const TCustomAVProbe&) = delete;
    TCustomAVProbe& operator=(const TCustomAVProbe&) = delete;

    // Points the library loader at LibraryPath and loads the probe's libraries.
    bool LoadAVLib(const std::string& LibraryPath);
    // Opens FileName, forcing the input format FormatName unless it is empty.
    bool LoadFile(const std::filesystem::path& FileName, const std::string& FormatName = "");
    // Adopts a context opened by another part without owning it; nullptr leaves the probe closed.
    virtual void AttachContext(AVFormatContext* Context);
    // Closes an owned context, forgets an attached one.
    virtual void CloseFile();

    void GetFileStreamInfo(TFileStreamInfo& Info);
    // A negative index means the first stream of the kind.
    void GetAudioStreamInfo(TAudioStreamInfo& Info) { GetAudioStreamInfo(-1, Info); }
    void GetAudioStreamInfo(int StreamIndex, TAudioStreamInfo& Info);
    void GetVideoStreamInfo(TVideoStreamInfo& Info) { GetVideoStreamInfo(-1, Info); }
    void GetVideoStreamInfo(int StreamIndex, TVideoStreamInfo& Info);
    // The open file's name as the user gave it ("" when closed).
    std::string GetFileName() const;

    AVFormatContext* FormatContext() const { return Context_; }
    bool OwnsContext() const { return OwnedContext_ != nullptr; }
    // The last failure's text; a success does not clear it.
    const std::string& LastErrMsg() const { return LastErrMsg_; }
    // The input format the last successful LoadFile forced ("" when detected).
    const std::string& FormatName() const { return FormatName_; }
    // Counters are -1 while no file is open.
    int32_t StreamCount() const { return StreamCount_; }
    int32_t ProgramCount() const { return ProgramCount_; }
    int32_t AudioStreamCount() const { return AudioStreamCount_; }
    int32_t VideoStreamCount() const { return VideoStreamCount_; }
    int32_t SubtitleStreamCount() const { return SubtitleStreamCount_; }
    int32_t FirstAudioStreamIndex() const { return FirstAudioStreamIndex_; }
    int32_t FirstVideoStreamIndex() const { return FirstVideoStreamIndex_; }
    int32_t FirstSubtitleStreamIndex() const { return FirstSubtitleStreamIndex_; }

protected:
    // Throws std::runtime_error("LibAVCodec not loaded.") and the like.
    static void CheckLibraries();
    void CountStreams();
    // Validates StreamIndex for a getter (resolving -1); false when a failure was reported.
    bool SelectStream(int& StreamIndex, AVMediaType Type);
    // The stream's start time and duration, after repairing its time base.
    static void ReadTimes(AVStream* Stream, int64_t& RawStartTime, int64_t& StartTime, int64_t& RawDuration,
                          int64_t& Duration);
    void Fail(int Level, const std::string& Text);

    AVFormatContext* Context_ = nullptr;  // the file's context: OwnedContext_ or an attached one
    TInputPtr OwnedContext_;              // the context LoadFile opened
    std::string LastErrMsg_;
    std::string FormatName_;
    int32_t StreamCount_ = -1;
    int32_t ProgramCount_ = -1;
    int32_t AudioStreamCount_ = -1;
    int32_t VideoStreamCount_ = -1;
    int32_t SubtitleStreamCount_ = -1;
    int32_t FirstAudioStreamIndex_ = -1;
    int32_t FirstVideoStreamIndex_ = -1;
    int32_t FirstSubtitleStreamIndex_ = -1;
    // Held while a file is open, so its libraries stay bound until CloseFile.
    std::optional<TLibraryUse> FileUse_;
};

// The probe the application creates. It carries frame-grabbing state (decoder, scaler, picture
// buffer) that CloseFile releases when present; no operation fills it yet.
class TAVProbe : public TCustomAVProbe {
public:
    TAVProbe() = default;
    ~TAVProbe() override;
    void CloseFile() override;

protected:
    TCodecContextPtr DecoderContext_;
    TScalerPtr ScaleContext_;
    TLibraryBufferPtr PictureBuffer_;
    int PictureBufferSize_ = 0;
};

}  // namespace tessera
