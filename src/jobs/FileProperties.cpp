#include "FileProperties.h"

#include <sys/stat.h>

#include <stdexcept>

#include "MOXUtils.h"

namespace tessera {

TVideoPropertyTexts TFileProperties::VideoTexts(const TVideoStreamInfo& Info, char DecimalSeparator) {
    TVideoPropertyTexts t;
    t.Codec = Info.CodecName;
    if (Info.Width > 0 && Info.Height > 0) t.Size = std::to_string(Info.Width) + "x" + std::to_string(Info.Height);
    if (Info.BitRate > 0) t.Bitrate = std::to_string(Info.BitRate / 1000) + " kbps";
    // -1/-1 means unknown: a plain "not 0" test would show it as 1 fps.
    if (Info.FrameRateDen > 0 && Info.FrameRateNum > 0)
        t.FrameRate = TMOXUtils::FormatFloat2(double(Info.FrameRateNum) / Info.FrameRateDen, DecimalSeparator) + " fps";
    t.AspectRatio = TMOXUtils::FormatAspectRatio(Info.DisplayAspectRatio, DecimalSeparator);
    return t;
}

TAudioPropertyTexts TFileProperties::AudioTexts(const TAudioStreamInfo& Info) {
    TAudioPropertyTexts t;
    t.Codec = Info.CodecName;
    if (Info.BitRate > 0) t.Bitrate = std::to_string(Info.BitRate / 1000) + " kbps";
    if (Info.SampleRate > 0) t.SampleRate = std::to_string(Info.SampleRate) + " Hz";
    if (Info.Channels > 0) t.Channels = std::to_string(Info.Channels);
    return t;
}

std::string TFileProperties::SizeText(int64_t Bytes, char DecimalSeparator) {
    return TMOXUtils::FormatFloat2(double(Bytes) / 1048576.0, DecimalSeparator) + " MB";
}

TFilePropertyTexts TFileProperties::Read(const std::filesystem::path& FileName, TCustomAVProbe& Probe,
                                         char DecimalSeparator) {
    TFilePropertyTexts t;
    t.FileName = FileName.string();
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0) return t;  // gone: nothing to show beyond the name
    t.ModificationTime = int64_t(st.st_mtime);
    if (!S_ISREG(st.st_mode)) return t;  // opening a pipe or device could wait for ever
    t.FileSize = SizeText(int64_t(st.st_size), DecimalSeparator);

    try {
        if (!Probe.LoadFile(FileName)) return t;
    } catch (const std::runtime_error&) {
        return t;  // media libraries not loaded: the General texts are still worth showing
    }
    t.Probed = true;
    if (Probe.VideoStreamCount() > 0) {
        TVideoStreamInfo v;
        Probe.GetVideoStreamInfo(v);
        t.Video = VideoTexts(v, DecimalSeparator);
    }
    if (Probe.AudioStreamCount() > 0) {
        TAudioStreamInfo a;
        Probe.GetAudioStreamInfo(a);
        t.Audio = AudioTexts(a);
    }
    Probe.CloseFile();
    return t;
}

}  // namespace tessera
