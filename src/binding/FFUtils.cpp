#include "FFUtils.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "EntryPoints.h"
#include "LibraryObjects.h"

namespace tessera {
namespace {

// Fills "%s" with Arg and turns "%%" into "%".
std::string FormatWith(const char* Format, const std::string& Arg) {
    std::string result;
    for (const char* p = Format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            result += Arg;
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            result += '%';
            ++p;
        } else {
            result += *p;
        }
    }
    return result;
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

std::string CodecName(AVCodecID Id, uint32_t Tag, bool Encoder) {
    const AVCodec* codec = Encoder ? ff::avcodec_find_encoder(Id) : ff::avcodec_find_decoder(Id);
    if (codec) {
        std::string name = codec->name ? codec->name : "";
        const std::string longName = Trim(codec->long_name ? codec->long_name : "");
        if (!longName.empty()) name += "(" + longName + ")";
        return name;
    }
    if (Id == AV_CODEC_ID_MPEG2TS) return "mpeg2ts";
    // (The codec context no longer carries a codec-name text, so the tag is the last resort.)
    const unsigned char chars[4] = {uint8_t(Tag), uint8_t(Tag >> 8), uint8_t(Tag >> 16), uint8_t(Tag >> 24)};
    bool printable = true;
    for (unsigned char c : chars) printable = printable && c >= 32 && c <= 126;
    char buffer[64];
    if (printable)
        std::snprintf(buffer, sizeof buffer, "%c%c%c%c / 0x%04X", chars[0], chars[1], chars[2], chars[3], Tag);
    else
        std::snprintf(buffer, sizeof buffer, "0x%04x", Tag);
    return buffer;
}

}  // namespace

std::string OpenErrorText(const std::string& FileName, int ErrorCode) {
    const char* format = "%s: Error while opening file";
    switch (ErrorCode) {
        case OpenErrorUnknownFormat: format = "%s: Unknown format"; break;
        case AVERROR(EDOM):
            format =
                "%s: Incorrect image filename syntax.\r\nUse '%%d' to specify the image number:\r\n"
                "  for img1.jpg, img2.jpg, ..., use 'img%%d.jpg';\r\n"
                "  for img001.jpg, img002.jpg, ..., use 'img%%03d.jpg'.";
            break;
        case AVERROR(EINVAL):
        case AVERROR_INVALIDDATA: format = "%s: Error while parsing header"; break;
        case AVERROR(ENOMEM): format = "%s: memory allocation error occurred"; break;
        case AVERROR(EIO):
            format = "%s: I/O error occurred\r\nUsually that means that input file is truncated and/or corrupted.";
            break;
        case AVERROR(ENOENT): format = "%s: no such file or directory"; break;
        // Reasons a user can act on, said plainly rather than as a failed open.
        case AVERROR(EISDIR): format = "%s: is a folder, not a media file"; break;
        case AVERROR(ENAMETOOLONG): format = "%s: the file name is too long"; break;
        case AVERROR(EMFILE):
        case AVERROR(ENFILE): format = "%s: too many open files"; break;
        case AVERROR(ENOSPC): format = "%s: no space left on device"; break;
        case AVERROR(EACCES): format = "%s: permission denied"; break;
        default: {
            // The generic text says what the system said ("No space left on device", "Is a directory").
            std::string text = FormatWith(format, FileName);
            // System error codes are negated errno values: the C library's text needs no loaded media library.
            if (ErrorCode < 0 && ErrorCode > -4096) {
                char buffer[256];
                text += std::string(" (") + strerror_r(-ErrorCode, buffer, sizeof buffer) + ")";
            }
            return text;
        }
    }
    return FormatWith(format, FileName);
}

int ClassifyOpenError(const std::string& LibraryFileName, int ErrorCode) {
    if (ErrorCode != AVERROR_INVALIDDATA && ErrorCode != AVERROR(EINVAL)) return ErrorCode;
    TIOPtr pb;
    if (ff::avio_open2(TLibraryOut(pb), LibraryFileName.c_str(), AVIO_FLAG_READ, nullptr, nullptr) < 0)
        return ErrorCode;
    const AVInputFormat* format = nullptr;
    const int probed = ff::av_probe_input_buffer2(pb.get(), &format, LibraryFileName.c_str(), nullptr, 0, 0);
    return probed < 0 || !format ? OpenErrorUnknownFormat : ErrorCode;
}

std::string GetMetadataValue(const AVDictionary* Metadata, const std::string& Key, const std::string& Default) {
    const AVDictionaryEntry* entry = ff::av_dict_get(Metadata, Key.c_str(), nullptr, 0);
    return entry && entry->value ? entry->value : Default;
}

std::string GetCodecName(const AVCodecParameters* Par, bool Encoder) {
    return CodecName(Par->codec_id, Par->codec_tag, Encoder);
}

std::string GetCodecName(const AVCodecContext* Context, bool Encoder) {
    return CodecName(Context->codec_id, Context->codec_tag, Encoder);
}

std::string LibraryErrorText(int Code) {
    char buf[256] = {};
    if (ff::av_strerror && ff::av_strerror(Code, buf, sizeof buf) == 0) return buf;
    return "Error number " + std::to_string(Code) + " occurred";
}

std::string MediaTypeName(int Type) {
    switch (Type) {
        case AVMEDIA_TYPE_VIDEO: return "Video";
        case AVMEDIA_TYPE_AUDIO: return "Audio";
        case AVMEDIA_TYPE_DATA: return "Data";
        case AVMEDIA_TYPE_SUBTITLE: return "Subtitle";
        case AVMEDIA_TYPE_ATTACHMENT: return "Attachment";
        default: return "Unknown";
    }
}

int StreamRotation(const AVStream* Stream) {
    if (!Stream || !ff::av_stream_get_side_data || !ff::av_display_rotation_get) return 0;
    size_t size = 0;
    const uint8_t* data = ff::av_stream_get_side_data(Stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t)) return 0;
    const double angle = ff::av_display_rotation_get(reinterpret_cast<const int32_t*>(data));  // counter-clockwise
    if (std::isnan(angle)) return 0;
    const long turn = std::lround(-angle);
    const int clockwise = int(((turn % 360) + 360) % 360);
    return clockwise % 90 == 0 ? clockwise : 0;
}

}  // namespace tessera
