#pragma once
// Turns a profile and a probed source into the converter component's output options, and makes the
// program's probes.
//
// TFFmpegProfile holds references it does not own (the profile and a probe already open on the
// source) and lives for one translation. It never fails: unknown or malformed values fall back to
// the defaults below or stay unset; unknown codec and format names pass through and are refused, if
// at all, by the engine when the task is set up.
// Threading: the thread that owns the probe.
#include <memory>
#include <string>

#include "AVProbe.h"
#include "FFmpegRecords.h"
#include "Profile.h"

namespace tessera {

class TFFmpegProfile {
public:
    TFFmpegProfile(const TProfile& Profile, TCustomAVProbe& Probe) : FProfile(Profile), FProbe(Probe) {}

    // Resets Options, then applies the profile rule by rule.
    void FillOutputOptions(TOutputOptions& Options) const;

    // A profile that writes DV (short name or format "dv"): it converts through the DV target of
    // its norm, whatever frame size, rate and audio rate it names.
    static bool IsDvProfile(const TProfile& Profile);

    // Kilobits per second ("128", "1.5") to bits per second; Default when the text is no number or
    // the result does not fit.
    static int ParseBitrate(const std::string& Text, int Default);

    // Option lines for a profile's VideoQuality on Encoder: the encoder's constant-quality option
    // ("crf") at the value, capped to its scale (51 for x264/x265, 63 for VP9/AV1); empty when the
    // text is no number or the encoder has no such mode here (the bit rate stands then).
    static std::string QualityOptions(const std::string& Encoder, const std::string& Quality);
    // The highest quality value the encoder takes (0: it has no constant quality here).
    static int QualityMax(const std::string& Encoder);
    // The encoder a profile's video codec name stands for (its alias, or the build's substitute).
    static std::string VideoEncoder(const std::string& VideoCodec);

    // The profile's AudioLanguage as an ISO 639-2 code in lower case ("ENG " -> "eng"); empty when it
    // is no three-letter code (then the default track choice stands).
    static std::string AudioTrackLanguage(const std::string& Text);

    // An encoder name the installed libraries lack is replaced by an encoder for the same codec
    // ("libfaac" -> "aac", "libopencore_amrnb" -> whatever AMR-NB encoder exists); a name without a
    // substitute, or any name while the codec library is not loaded, is returned as it is.
    static std::string AvailableEncoder(const std::string& Name);

    // Option lines (ExtOptions) that make an encoder convert at a practical speed where its library
    // default is many times slower than real time: libvpx's speed setting, VP9's row-based
    // multithreading, the x264 and x265 presets. Profiles have no place for them, so the translation adds them
    // by encoder name; empty for every other encoder.
    static std::string EncoderSpeedOptions(const std::string& Encoder);

private:
    // The picture's shape in an output of fixed frame size (a device's screen, a disc's norm): the
    // source scaled to fit inside with black bars, square pixels on devices, 4:3 or 16:9 on discs,
    // whichever is nearer the source. The bars come from the probed upright source size and aspect.
    void ApplyFrameShape(TOutputOptions& Options) const;
    // Pictures players decode: 8-bit 4:2:0 wherever the encoder could pick another format, and for
    // H.264 devices the profile and level they accept (ExtOptions lines).
    void ApplyPlayablePicture(TOutputOptions& Options) const;
    // Half-resolution chroma needs an even frame (x264 and x265 refuse an odd one, 1375x825 from a
    // GIF): an odd source or frame size loses its last column or row, by a scale of one pixel.
    void EvenFrameSize(TOutputOptions& Options) const;
    // The first video stream's upright display aspect (width / height as shown); 0 when unknown.
    double SourceDisplayAspect() const;
    // Output frames per second: the profile's rate, else the source's; 0 when unknown.
    double OutputFrameRate(const TOutputOptions& Options) const;

    const TProfile& FProfile;
    TCustomAVProbe& FProbe;
};

class TFFVCLUtils {
public:
    // A probe pointed at the media library folder (LibraryFolder; the program's LibAV folder when
    // empty). The caller owns it.
    static std::unique_ptr<TAVProbe> CreateProbe(const std::string& LibraryFolder = "");
};

}  // namespace tessera
