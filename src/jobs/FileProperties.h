#pragma once
// What the file properties dialog shows about a source file: the texts of its General, Video and
// Audio groups, read from the file system and from a probe of the file.
//
// Failures: nothing throws for a bad file. A file that is gone leaves every text empty; a file the
// probe cannot open, or that is not a regular file (a pipe or device could block the probe), keeps
// only the General texts, and so do media libraries that are not loaded; a group without a stream of
// its kind stays empty.
// Threading: the caller's thread; the probe is used by one thread at a time.
#include <cstdint>
#include <filesystem>
#include <string>

#include "AVProbe.h"

namespace tessera {

struct TVideoPropertyTexts {
    std::string Codec, Size, Bitrate, FrameRate, AspectRatio;
};

struct TAudioPropertyTexts {
    std::string Codec, Bitrate, SampleRate, Channels;
};

struct TFilePropertyTexts {
    std::string FileName;  // the full path as given
    std::string FileSize;  // "0.## MB", empty when the size cannot be read
    // Last modification, seconds since 1970 (UTC); -1 when unknown. The window formats it in the
    // user's locale.
    int64_t ModificationTime = -1;
    bool Probed = false;  // the probe opened the file
    TVideoPropertyTexts Video;
    TAudioPropertyTexts Audio;
};

class TFileProperties {
public:
    // Codec name, "W x H" (as "WxH"), bit rate "N kbps" (only above 0), "0.## fps" (only for a known
    // rate) and the aspect ratio (TMOXUtils::FormatAspectRatio).
    static TVideoPropertyTexts VideoTexts(const TVideoStreamInfo& Info, char DecimalSeparator = '.');
    // Codec name, "N kbps" (only above 0), "N Hz" and the channel count (only when known).
    static TAudioPropertyTexts AudioTexts(const TAudioStreamInfo& Info);
    // "0.## MB" of a byte count (1572864 -> "1.5 MB").
    static std::string SizeText(int64_t Bytes, char DecimalSeparator = '.');

    // Reads everything for FileName with Probe (whose libraries are loaded); the probe is closed
    // again at the end.
    static TFilePropertyTexts Read(const std::filesystem::path& FileName, TCustomAVProbe& Probe,
                                   char DecimalSeparator = '.');
};

}  // namespace tessera
