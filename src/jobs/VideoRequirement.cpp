#include "VideoRequirement.h"

#include "EntryPoints.h"
#include "FFmpegProfile.h"

namespace tessera {

namespace {

// Formats made for players that show a picture, named as profiles name them (short name or format).
constexpr const char* PictureFormats[] = {"vcd", "svcd", "dvd", "dv", "dv50", "psp", "pspext"};

bool NamesPictureFormat(const std::string& Name) {
    for (const char* f : PictureFormats)
        if (SameTextNoCase(Name, f)) return true;
    return false;
}

// The container the profile writes holds no sound (a picture format or a raw video stream).
bool ContainerHoldsNoSound(const TProfile& Profile, TCustomAVProbe& Probe) {
    if (!ff::av_guess_format) return false;
    TOutputOptions options;
    TFFmpegProfile(Profile, Probe).FillOutputOptions(options);
    const std::string name = "x" + options.FileExt;
    const AVOutputFormat* format =
        ff::av_guess_format(options.FileFormat.empty() ? nullptr : options.FileFormat.c_str(), name.c_str(), nullptr);
    return format && format->audio_codec == AV_CODEC_ID_NONE;
}

}  // namespace

bool ProfileNeedsVideo(const TProfile& Profile) {
    if (Profile.IsAudioOnly() || Profile.VideoCodec().empty()) return false;
    return NamesPictureFormat(Profile.SName()) || NamesPictureFormat(Profile.Format());
}

bool SourceHasVideo(const TCustomAVProbe& Probe) {
    const AVFormatContext* context = Probe.FormatContext();
    if (!context) return false;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* st = context->streams[i];
        // A cover picture is one still of the album, not a programme to convert.
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return true;
    }
    return false;
}

bool SourceHasAudio(const TCustomAVProbe& Probe) {
    const AVFormatContext* context = Probe.FormatContext();
    if (!context) return false;
    for (unsigned i = 0; i < context->nb_streams; ++i)
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return true;
    return false;
}

std::string MissingVideoReason(const TProfile& Profile, TCustomAVProbe& Probe) {
    const bool sound = Profile.IsAudioOnly();
    // The engine would only say that the output "does not contain any stream".
    if (sound && !SourceHasAudio(Probe)) return "has no audio stream, and \"" + Profile.DisplayName() + "\" needs one";
    if (!sound && !SourceHasVideo(Probe) && !SourceHasAudio(Probe)) return "has no audio or video stream";
    if (sound || Profile.VideoCodec().empty() || SourceHasVideo(Probe)) return "";
    if (!ProfileNeedsVideo(Profile) && !ContainerHoldsNoSound(Profile, Probe)) return "";
    return "has no video stream, and \"" + Profile.DisplayName() + "\" needs one";
}

}  // namespace tessera
