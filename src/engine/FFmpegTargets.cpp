// Target presets (vcd, svcd, dvd, dv, dv50) with their television norms.
#include <cmath>

#include "EntryPoints.h"
#include "FFmpegOptions.h"
#include "FFmpegOptionsText.h"

namespace tessera {

using namespace opttext;

namespace {

enum TNorm { nmPAL, nmNTSC, nmFILM, nmUnknown };

// Frame rates in thousandths: 25000 is PAL, 29970 and 23976 are NTSC.
TNorm NormOfRate(int64_t Milli) {
    if (Milli == 25000) return nmPAL;
    if (Milli == 29970 || Milli == 23976) return nmNTSC;
    return nmUnknown;
}

int64_t MilliRate(AVRational R) { return std::llround(double(R.num) * 1000.0 / double(R.den)); }

}  // namespace

void TFFmpegOptions::ApplyTarget(const std::string& Value, const std::string& DefaultNorm) {
    std::string Type = Value;
    TNorm Norm = nmUnknown;
    if (StartsWith(Type, "pal-")) {
        Norm = nmPAL;
        Type.erase(0, 4);
    } else if (StartsWith(Type, "ntsc-")) {
        Norm = nmNTSC;
        Type.erase(0, 5);
    } else if (StartsWith(Type, "film-")) {
        Norm = nmFILM;
        Type.erase(0, 5);
    }

    if (Norm == nmUnknown) {
        if (FrameRate.den == 0) throw FFmpegException("frame_rate is invalid.");
        Norm = NormOfRate(MilliRate(FrameRate));
        // The video streams of the inputs opened so far.
        for (int F = 0; Norm == nmUnknown && F < InputFileCount(); ++F) {
            const AVFormatContext* Input = InputFile(F);
            if (!Input) continue;
            for (unsigned S = 0; Norm == nmUnknown && S < Input->nb_streams; ++S) {
                const AVStream* St = Input->streams[S];
                if (St->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
                AVRational R = St->r_frame_rate.den > 0 && St->r_frame_rate.num > 0 ? St->r_frame_rate
                                                                                      : St->avg_frame_rate;
                if (R.den > 0 && R.num > 0) Norm = NormOfRate(MilliRate(R));
            }
        }
        if (Norm == nmUnknown) Norm = DefaultNorm == "film" ? nmFILM : DefaultNorm == "ntsc" ? nmNTSC : nmPAL;
        if (Verbose > 0) Log(AV_LOG_VERBOSE, Format("Assuming %s for target.", Norm == nmPAL ? "PAL" : "NTSC"));
    }

    static const char* const FrameRates[] = {"25", "30000/1001", "24000/1001"};
    const bool Pal = Norm == nmPAL;
    const char* Rate = FrameRates[Norm];
    auto Generic = [this](const char* Name, const char* Val) { SetGenericOption(Name, Val); };
    auto DefaultAspect = [this](const char* Aspect) {
        if (FrameAspectRatio == 0) {
            Log(AV_LOG_INFO, Format("Assuming %s for aspect ratio", Aspect));
            ParseAspect(Aspect);
        }
    };

    if (Type == "vcd") {
        SetCodecName(AVMEDIA_TYPE_VIDEO, "mpeg1video");
        SetCodecName(AVMEDIA_TYPE_AUDIO, "mp2");
        ParseForcedFormat("vcd");
        ParseFrameSize(Pal ? "352x288" : "352x240");
        ParseFrameRate(Rate);
        Generic("g", Pal ? "15" : "18");
        Generic("b", "1150000");
        Generic("maxrate", "1150000");
        Generic("minrate", "1150000");
        Generic("bufsize", "327680");
        Generic("ab", "224000");
        AudioSampleRate = 44100;
        AudioChannels = 2;
        Generic("packetsize", "2324");
        Generic("muxrate", "1411200");
        // Enough preload for the two buffers of a VCD player: (36000 + 3 * 1200) / 90000.
        MuxPreload = (36000 + 3 * 1200) / 90000.0f;
        DefaultAspect("4:3");
    } else if (Type == "svcd") {
        SetCodecName(AVMEDIA_TYPE_VIDEO, "mpeg2video");
        SetCodecName(AVMEDIA_TYPE_AUDIO, "mp2");
        ParseForcedFormat("svcd");
        ParseFrameSize(Pal ? "480x576" : "480x480");
        ParseFrameRate(Rate);
        Generic("g", Pal ? "15" : "18");
        Generic("b", "2040000");
        Generic("maxrate", "2516000");
        Generic("minrate", "0");
        Generic("bufsize", "1835008");
        Generic("flags", "+scan_offset");
        Generic("ab", "224000");
        AudioSampleRate = 44100;
        Generic("packetsize", "2324");
        if (AudioChannels == 1) AudioChannels = 2;
        DefaultAspect("4:3");
    } else if (Type == "dvd") {
        SetCodecName(AVMEDIA_TYPE_VIDEO, "mpeg2video");
        SetCodecName(AVMEDIA_TYPE_AUDIO, "ac3");
        ParseForcedFormat("dvd");
        ParseFrameSize(Pal ? "720x576" : "720x480");
        ParseFrameRate(Rate);
        Generic("g", Pal ? "15" : "18");
        Generic("b", "6000000");
        Generic("maxrate", "9000000");
        Generic("minrate", "0");
        Generic("bufsize", "1835008");
        Generic("packetsize", "2048");
        Generic("muxrate", "10080000");
        Generic("ab", "448000");
        AudioSampleRate = 48000;
        if (AudioChannels == 1) AudioChannels = 2;
        DefaultAspect("16:9");
    } else if (Type == "dv" || Type == "dv50") {
        ParseForcedFormat("dv");
        ParseFrameSize(Pal ? "720x576" : "720x480");
        ParsePixFmt(Type == "dv50" ? "yuv422p" : Pal ? "yuv420p" : "yuv411p");
        ParseFrameRate(Rate);
        AudioSampleRate = 48000;
        AudioChannels = 2;
    } else {
        throw FFmpegException("Unknown target type");
    }
}

}  // namespace tessera
