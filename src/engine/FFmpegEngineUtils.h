#pragma once
// Small helpers shared by the engine's implementation files (not part of its interface).
#include <string>
#include <string_view>

#include "EntryPoints.h"
#include "FFUtils.h"
#include "FFmpegOptionsText.h"

namespace tessera::engine {

using opttext::Format;

using tessera::LibraryErrorText;

// A picture attached to a file (cover art): a video stream of one picture that is no part of the
// programme; the engine neither counts nor converts it as video.
inline bool IsCoverPicture(const AVStream* Stream) {
    return Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (Stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

// Containers that keep a cover picture of that codec as one (ID3v2 APIC, FLAC PICTURE, MP4 and
// M4A "covr"; the library writes none into MOV or 3GP):
// a cover goes along into these as a stream of one packet. Matroska keeps it as an attached file
// instead (MuxerAttachesCover). Nowhere else.
inline bool IsCoverCodec(AVCodecID Codec) { return Codec == AV_CODEC_ID_MJPEG || Codec == AV_CODEC_ID_PNG; }
inline bool MuxerStoresCover(const AVOutputFormat* Muxer, AVCodecID Codec) {
    if (!IsCoverCodec(Codec)) return false;
    for (std::string_view name : {"mp3", "flac", "mp4", "ipod"})
        if (Muxer->name == name) return true;
    return false;
}
inline bool MuxerAttachesCover(const AVOutputFormat* Muxer, AVCodecID Codec) {
    return IsCoverCodec(Codec) && Muxer->name == std::string_view("matroska");
}

// The first cover picture of Input that Accept takes (AVStream* -> bool), else none.
template <class TAccept>
AVStream* FirstCoverPicture(const AVFormatContext* Input, TAccept Accept) {
    for (unsigned i = 0; i < Input->nb_streams; ++i)
        if (IsCoverPicture(Input->streams[i]) && Accept(Input->streams[i])) return Input->streams[i];
    return nullptr;
}

// The MP4 family (MP4, MOV, M4V/M4A, 3GP), whose subtitles are timed text (mov_text).
inline bool MuxerStoresTimedText(const AVOutputFormat* Muxer) {
    for (std::string_view name : {"mp4", "mov", "ipod", "3gp", "3g2"})
        if (Muxer->name == name) return true;
    return false;
}

// "Video", "Audio", "Data", "Subtitle", "Attachment", else "Unknown".
inline const char* TypeName(int MediaType) {
    switch (MediaType) {
        case 0: return "Video";
        case 1: return "Audio";
        case 2: return "Data";
        case 3: return "Subtitle";
        case 4: return "Attachment";
        default: return "Unknown";
    }
}

// The message for a library error code, formatted with FileName. The engine marks a file that no
// demuxer recognises with -42; the code the binding uses for that case keeps the generic text here.
inline std::string ErrorTextFor(const std::string& FileName, int Code) {
    if (Code == OpenErrorUnknownFormat) Code = AVERROR_UNKNOWN;
    else if (Code == -42) Code = OpenErrorUnknownFormat;
    return OpenErrorText(FileName, Code);
}

}  // namespace tessera::engine
