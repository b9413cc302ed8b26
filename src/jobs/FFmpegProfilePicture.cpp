// The picture side of the profile translation: the shape inside fixed frames and pictures that the
// profiles' players decode. Both read the probed source, so they extend the plain rule-by-rule
// translation in FFmpegProfile.cpp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "EntryPoints.h"
#include "FFmpegProfile.h"
#include "FramePlacement.h"

namespace tessera {

namespace {

void AddOptionLine(TOutputOptions& Options, const std::string& Line) {
    Options.ExtOptions += (Options.ExtOptions.empty() ? "" : "\n") + Line;
}

// A line of Lines begins with Start ("s=" for the option s).
bool HasOptionNamed(const std::string& Lines, const std::string& Start) {
    for (size_t at = 0; at <= Lines.size();) {
        const size_t end = std::min(Lines.find('\n', at), Lines.size());
        if (Lines.compare(at, Start.size(), Start) == 0) return true;
        at = end + 1;
    }
    return false;
}

// "16:9", "1.7778"; 0 when the text is neither.
double AspectOfText(const std::string& Text) {
    const char* s = Text.c_str();
    char* end = nullptr;
    const double a = std::strtod(s, &end);
    if (end == s) return 0;
    if (*end == ':') {
        const char* b = end + 1;
        const double d = std::strtod(b, &end);
        return end != b && d > 0 && a > 0 ? a / d : 0;
    }
    return a > 0 && std::isfinite(a) ? a : 0;
}

// "720x576"; false when the text is no size.
bool SizeOfText(const std::string& Text, int& Width, int& Height) {
    return std::sscanf(Text.c_str(), "%dx%d", &Width, &Height) == 2 && Width > 0 && Height > 0;
}

// Disc frames: VCD 352 wide, SVCD 480, DVD 720; 576 lines in PAL, 480 (VCD 240, 288) in NTSC.
void TargetFrame(int Target, bool Pal, int& Width, int& Height) {
    static const int Widths[] = {0, 352, 480, 720};
    static const int PalHeights[] = {0, 288, 576, 576};
    static const int NtscHeights[] = {0, 240, 480, 480};
    Width = Widths[Target];
    Height = Pal ? PalHeights[Target] : NtscHeights[Target];
}

// Where the DV target's option line starts ("target=dv", "target=pal-dv", "target=ntsc-dv").
size_t DvTargetAt(const std::string& Lines) {
    for (size_t at = 0; at < Lines.size();) {
        const size_t end = std::min(Lines.find('\n', at), Lines.size());
        const std::string line = Lines.substr(at, end - at);
        if (line == "target=dv" || line == "target=pal-dv" || line == "target=ntsc-dv") return at;
        at = end + 1;
    }
    return std::string::npos;
}

// The H.264 devices among the system profiles, by the name of the profile at the root of the
// family (a user copy keeps its system profile's name): the profile they decode and the lowest
// level they are labelled with; the frame size and rate raise the level where they need more.
struct TH264Device {
    const char* Family;
    int Profile;     // profile_idc: 66 Baseline (constrained), 77 Main, 100 High
    int LevelFloor;  // ten times the level number
};
constexpr TH264Device H264Devices[] = {
    {"iPod and iPhone", 66, 30}, {"PSP", 77, 30},        {"PlayStation 3", 100, 41},  {"Xbox 360", 100, 41},
    {"iPad", 77, 31},            {"Android Phone", 77, 30}, {"Android Tablet", 77, 31}, {"YouTube HD", 100, 0},
};

}  // namespace

double TFFmpegProfile::SourceDisplayAspect() const {
    if (FProbe.VideoStreamCount() <= 0) return 0;
    TVideoStreamInfo v;
    FProbe.GetVideoStreamInfo(v);
    double a = v.DisplayAspectRatio;
    if (!(a > 0) || !std::isfinite(a)) a = v.Width > 0 && v.Height > 0 ? double(v.Width) / v.Height : 0;
    return a;
}

double TFFmpegProfile::OutputFrameRate(const TOutputOptions& Options) const {
    if (!Options.FrameRate.empty()) {
        const double r = AspectOfText(Options.FrameRate);  // "30000:1001" or "29.97"
        if (r > 0) return r;
    }
    if (FProbe.VideoStreamCount() <= 0) return 0;
    TVideoStreamInfo v;
    FProbe.GetVideoStreamInfo(v);
    return v.FrameRateNum > 0 && v.FrameRateDen > 0 ? double(v.FrameRateNum) / v.FrameRateDen : 0;
}

void TFFmpegProfile::ApplyFrameShape(TOutputOptions& Options) const {
    const double source = SourceDisplayAspect();
    if (source <= 0) return;
    int width = 0, height = 0, widthStep = 2;
    double shown = AspectOfText(Options.FrameAspectRatio);
    const bool disc = Options.Target >= 1 && Options.Target <= 3;
    const size_t dv = DvTargetAt(Options.ExtOptions);
    if (disc || dv != std::string::npos) {
        // The norm is settled here, as the engine would settle it (25 fps is PAL, 29.97 and 23.976
        // NTSC, any other rate the default norm), so that the bars are computed for its frame.
        const long milli = std::lround(OutputFrameRate(Options) * 1000);
        const int byRate = milli == 25000 ? 1 : milli == 29970 || milli == 23976 ? 2 : 0;
        bool pal;
        if (disc) {
            if (Options.NormType == 0) Options.NormType = byRate ? byRate : Options.DefaultNorm == 1 ? 1 : 2;
            pal = Options.NormType == 1;
            TargetFrame(Options.Target, pal, width, height);
        } else {
            const std::string line = Options.ExtOptions.substr(dv, Options.ExtOptions.find('\n', dv) - dv);
            // The DV target's own default norm, for rates of neither, is NTSC.
            pal = line == "target=pal-dv" || (line == "target=dv" && byRate == 1);
            width = 720;
            height = pal ? 576 : 480;
            widthStep = pal ? 2 : 4;  // NTSC DV pictures are 4:1:1
        }
        if (shown <= 0) {
            // A VCD is 4:3 only; SVCD, DVD and DV take 4:3 or 16:9, whichever is nearer the source.
            const bool wide = Options.Target != 1 && std::abs(std::log(source / (16.0 / 9))) < std::abs(std::log(source / (4.0 / 3)));
            Options.FrameAspectRatio = wide ? "16:9" : "4:3";
            shown = wide ? 16.0 / 9 : 4.0 / 3;
        }
    } else {
        if (!SizeOfText(Options.FrameSize, width, height)) return;  // the source's own size: no bars
        if (shown <= 0) {
            Options.FrameAspectRatio = std::to_string(width) + ":" + std::to_string(height);  // square pixels
            shown = double(width) / height;
        }
    }
    const TFramePlacement fit = FitInsideFrame(width, height, shown, source, widthStep);
    const bool bars = fit.PadTop || fit.PadBottom || fit.PadLeft || fit.PadRight;
    if (!bars) return;
    Options.FrameSize = std::to_string(fit.Width) + "x" + std::to_string(fit.Height);
    if (SameTextNoCase(Options.VideoCodec, "gif")) {
        // A palette picture takes no bars: the animation is simply the fitted size, pixels square.
        Options.FrameAspectRatio = std::to_string(fit.Width) + ":" + std::to_string(fit.Height);
        return;
    }
    // The engine turns the pad colour into full-range YUV: RGB 16,16,16 is the black of the
    // limited-range pictures most encoders make (Y 16), RGB 0 that of full-range JPEG pictures.
    Options.PadColor = SameTextNoCase(Options.VideoCodec, "mjpeg") ? 0 : 0x101010;
    Options.PadTop = fit.PadTop;
    Options.PadBottom = fit.PadBottom;
    Options.PadLeft = fit.PadLeft;
    Options.PadRight = fit.PadRight;
}

void TFFmpegProfile::EvenFrameSize(TOutputOptions& Options) const {
    // Bars are placed on an even frame already; a disc's norm and filters size the picture
    // themselves.
    if (Options.PadTop > 0 || Options.PadBottom > 0 || Options.PadLeft > 0 || Options.PadRight > 0) return;
    if (Options.Target != 0 || !Options.VideoFilters.empty()) return;
    for (const char* sized : {"s=", "vf=", "filter:v=", "target="})
        if (HasOptionNamed(Options.ExtOptions, sized)) return;
    int width = 0, height = 0;
    if (!SizeOfText(Options.FrameSize, width, height)) {
        if (FProbe.VideoStreamCount() <= 0) return;
        TVideoStreamInfo v;  // upright, as the engine turns it
        FProbe.GetVideoStreamInfo(v);
        width = v.Width;
        height = v.Height;
    }
    if (width <= 1 || height <= 1 || (width % 2 == 0 && height % 2 == 0)) return;
    Options.FrameSize = std::to_string(width & ~1) + "x" + std::to_string(height & ~1);
}

void TFFmpegProfile::ApplyPlayablePicture(TOutputOptions& Options) const {
    // DV forces the pixel format of its norm.
    if (IsDvProfile(FProfile) || Options.VideoCodec.empty()) return;
    if (!ff::avcodec_find_encoder_by_name) return;
    const AVCodec* encoder = ff::avcodec_find_encoder_by_name(Options.VideoCodec.c_str());
    if (!encoder || !encoder->pix_fmts) return;
    bool yuv420 = false, others = false, halved = true;
    for (const AVPixelFormat* f = encoder->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
        const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(*f);
        yuv420 = yuv420 || *f == AV_PIX_FMT_YUV420P;
        others = others || !d || d->comp[0].depth != 8 || d->log2_chroma_w != 1 || d->log2_chroma_h != 1;
        halved = halved && d && d->log2_chroma_w == 1 && d->log2_chroma_h == 1;
    }
    // Left alone the engine keeps the source's format where the encoder takes it: a 10-bit 4:2:2
    // camera clip would become H.264 High 4:2:2 or HEVC Rext, which phones, browsers and players refuse.
    if (yuv420 && others) AddOptionLine(Options, "pix_fmt=yuv420p");
    if ((yuv420 && others) || halved) EvenFrameSize(Options);

    if (encoder->id != AV_CODEC_ID_H264) return;
    const std::string family = FProfile.IsSystemProfile() ? FProfile.Name() : FProfile.SysProfileName();
    for (const TH264Device& d : H264Devices) {
        if (!SameTextNoCase(family, d.Family)) continue;
        int width = 0, height = 0;
        if (!SizeOfText(Options.FrameSize, width, height) && FProbe.VideoStreamCount() > 0) {
            TVideoStreamInfo v;
            FProbe.GetVideoStreamInfo(v);
            width = v.Width;
            height = v.Height;
        }
        width += std::max(0, Options.PadLeft) + std::max(0, Options.PadRight);
        height += std::max(0, Options.PadTop) + std::max(0, Options.PadBottom);
        const int level = H264LevelFor(width, height, OutputFrameRate(Options), d.LevelFloor);
        // The "v" prefix keeps them off the audio encoder, which has options of the same names.
        AddOptionLine(Options, "vprofile=" + std::to_string(d.Profile));
        AddOptionLine(Options, "vlevel=" + std::to_string(level));
        return;
    }
    // Other H.264 profiles keep the encoder's choice, which for 8-bit 4:2:0 is Main or High.
}

}  // namespace tessera
