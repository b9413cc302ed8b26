// tessera-cli probe [--json] FILE...: what the file properties dialog shows, for scripts and terminals.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "AVProbe.h"
#include "AppInfo.h"
#include "Commands.h"
#include "SourceFile.h"
#include "EntryPoints.h"
#include "JsonText.h"
#include "MyUtils.h"

namespace tessera::cli {
namespace {

const char* const Usage =
    "Usage: tessera-cli probe [--json] FILE...\n"
    "\n"
    "Shows each file's container (format, duration, bit rate, metadata), its first video stream\n"
    "(codec, size, aspect ratio, frame rate, pixel format, bit rate) and its first audio stream\n"
    "(codec, sample rate, channels, sample format, bit rate).\n"
    "\n"
    "  --json   print a JSON array with one object per file\n"
    "\n"
    "Exit status: 0 when every file was read, 1 when a file could not be opened (its message goes\n"
    "to standard error), 2 for a usage error.\n";

// Everything shown about one file.
struct TFileReport {
    std::string FileName;
    int64_t FileSize = -1;
    bool Opened = false;
    std::string Error;
    std::string FormatName, FormatLongName;
    TFileStreamInfo File;
    int StreamCount = 0, VideoCount = 0, AudioCount = 0, SubtitleCount = 0;
    int VideoIndex = -1, AudioIndex = -1;
    TVideoStreamInfo Video;
    TAudioStreamInfo Audio;
};

TFileReport ProbeOne(TAVProbe& Probe, const std::string& FileName) {
    TFileReport r;
    r.FileName = FileName;
    if (std::string why = RefusedSourceReason(FileName); !why.empty()) {
        r.Error = why;  // opening it would wait for ever
        return r;
    }
    r.FileSize = GetFileSize64(FileName);
    if (!Probe.LoadFile(FileName)) {
        r.Error = Probe.LastErrMsg();
        return r;
    }
    r.Opened = true;
    const AVInputFormat* format = Probe.FormatContext()->iformat;
    r.FormatName = format && format->name ? format->name : "";
    r.FormatLongName = format && format->long_name ? format->long_name : "";
    Probe.GetFileStreamInfo(r.File);
    r.StreamCount = Probe.StreamCount();
    r.VideoCount = Probe.VideoStreamCount();
    r.AudioCount = Probe.AudioStreamCount();
    r.SubtitleCount = Probe.SubtitleStreamCount();
    r.VideoIndex = Probe.FirstVideoStreamIndex();
    r.AudioIndex = Probe.FirstAudioStreamIndex();
    if (r.VideoIndex >= 0) Probe.GetVideoStreamInfo(r.VideoIndex, r.Video);
    if (r.AudioIndex >= 0) Probe.GetAudioStreamInfo(r.AudioIndex, r.Audio);
    Probe.CloseFile();
    return r;
}

// A number with up to two decimals and no trailing zeros ("25", "29.97", "0.1").
std::string TwoDecimals(double Value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", Value);
    std::string text = buffer;
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

std::string AspectRatioText(float Ratio) {
    if (std::fabs(Ratio - 4.0 / 3.0) < 0.001) return "4:3";
    if (std::fabs(Ratio - 16.0 / 9.0) < 0.001) return "16:9";
    return Ratio > 0 && std::isfinite(Ratio) ? TwoDecimals(Ratio) : "";
}

// Hours are not wrapped: "26:03:04.005".
std::string DurationText(int64_t Micros) {
    if (Micros < 0) return "unknown";
    const int64_t ms = Micros / 1000;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld.%03lld", (long long)(ms / 3600000),
                  (long long)(ms / 60000 % 60), (long long)(ms / 1000 % 60), (long long)(ms % 1000));
    return buffer;
}

std::string UtcText(int64_t Seconds) {
    const std::time_t t = std::time_t(Seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return std::to_string(Seconds);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return buffer;
}

std::string PixelFormatName(int Format) {
    const char* name = Format >= 0 ? ff::av_get_pix_fmt_name(AVPixelFormat(Format)) : nullptr;
    return name ? name : "";
}

std::string SampleFormatName(int Format) {
    const char* name = Format >= 0 ? ff::av_get_sample_fmt_name(AVSampleFormat(Format)) : nullptr;
    return name ? name : "";
}

std::string KbpsText(int32_t BitRate) { return BitRate > 0 ? std::to_string(BitRate / 1000) + " kbps" : ""; }

void Line(std::string& Out, const char* Label, const std::string& Value, int Indent = 0) {
    if (Value.empty()) return;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%*s%-*s ", Indent, "", 16 - Indent, Label);
    Out += buffer + Value + "\n";
}

std::string FormatText(const TFileReport& r) {
    std::string out;
    Line(out, "File Name:", r.FileName);
    if (r.FileSize >= 0) Line(out, "File Size:", TwoDecimals(double(r.FileSize) / 1048576) + " MB");
    Line(out, "Format:", r.FormatName + (r.FormatLongName.empty() ? "" : " (" + r.FormatLongName + ")"));
    Line(out, "Duration:", DurationText(r.File.Duration));
    if (r.File.StartTime >= 0) Line(out, "Start Time:", DurationText(r.File.StartTime));
    Line(out, "Bit Rate:", KbpsText(r.File.BitRate));
    Line(out, "Title:", r.File.Title);
    Line(out, "Author:", r.File.Author);
    Line(out, "Album:", r.File.Album);
    Line(out, "Genre:", r.File.Genre);
    if (r.File.Year >= 0) Line(out, "Year:", std::to_string(r.File.Year));
    if (r.File.Track >= 0) Line(out, "Track:", std::to_string(r.File.Track));
    Line(out, "Copyright:", r.File.Copyright);
    Line(out, "Comment:", r.File.Comment);
    if (r.File.TimeStamp >= 0) Line(out, "Recorded:", UtcText(r.File.TimeStamp));
    Line(out, "Streams:",
         std::to_string(r.StreamCount) + " (" + std::to_string(r.VideoCount) + " video, " +
             std::to_string(r.AudioCount) + " audio, " + std::to_string(r.SubtitleCount) + " subtitle)");
    if (r.VideoIndex >= 0) {
        const auto& v = r.Video;
        out += "Video (stream #" + std::to_string(r.VideoIndex) + ")\n";
        Line(out, "Codec:", v.CodecName, 2);
        Line(out, "Size:", std::to_string(v.Width) + "x" + std::to_string(v.Height), 2);
        Line(out, "Aspect Ratio:", AspectRatioText(v.DisplayAspectRatio), 2);
        if (v.FrameRateDen != 0) Line(out, "Frame Rate:", TwoDecimals(double(v.FrameRateNum) / v.FrameRateDen) + " fps", 2);
        Line(out, "Pixel Format:", PixelFormatName(v.PixelFormat), 2);
        Line(out, "Bit Rate:", KbpsText(v.BitRate), 2);
        Line(out, "Language:", v.Language, 2);
    }
    if (r.AudioIndex >= 0) {
        const auto& a = r.Audio;
        out += "Audio (stream #" + std::to_string(r.AudioIndex) + ")\n";
        Line(out, "Codec:", a.CodecName, 2);
        Line(out, "Sample Rate:", std::to_string(a.SampleRate) + " Hz", 2);
        Line(out, "Channels:", std::to_string(a.Channels), 2);
        Line(out, "Sample Format:", SampleFormatName(a.SampleFormat), 2);
        Line(out, "Bit Rate:", KbpsText(a.BitRate), 2);
        Line(out, "Language:", a.Language, 2);
    }
    return out;
}

// -1 (unknown) becomes null.
void IntOrNull(TJsonWriter& J, const char* Key, int64_t Value) {
    J.Key(Key);
    if (Value < 0)
        J.Null();
    else
        J.Int(Value);
}

void StringOrNull(TJsonWriter& J, const char* Key, const std::string& Value) {
    J.Key(Key);
    if (Value.empty())
        J.Null();
    else
        J.String(Value);
}

void WriteJson(TJsonWriter& J, const TFileReport& r) {
    J.BeginObject();
    J.Key("file");
    J.String(r.FileName);
    IntOrNull(J, "size", r.FileSize);
    if (!r.Opened) {
        J.Key("error");
        J.String(r.Error);
        J.EndObject();
        return;
    }
    J.Key("format");
    J.String(r.FormatName);
    J.Key("format_long_name");
    J.String(r.FormatLongName);
    IntOrNull(J, "duration_us", r.File.Duration);
    IntOrNull(J, "start_time_us", r.File.StartTime);
    J.Key("bit_rate");
    J.Int(r.File.BitRate);
    J.Key("metadata");
    J.BeginObject();
    for (const auto& [key, value] : {std::pair{"title", &r.File.Title}, {"author", &r.File.Author},
                                     {"copyright", &r.File.Copyright}, {"comment", &r.File.Comment},
                                     {"album", &r.File.Album}, {"genre", &r.File.Genre}}) {
        J.Key(key);
        J.String(*value);
    }
    IntOrNull(J, "year", r.File.Year);
    IntOrNull(J, "track", r.File.Track);
    IntOrNull(J, "timestamp", r.File.TimeStamp);
    J.EndObject();
    J.Key("stream_count");
    J.Int(r.StreamCount);
    J.Key("video_stream_count");
    J.Int(r.VideoCount);
    J.Key("audio_stream_count");
    J.Int(r.AudioCount);
    J.Key("subtitle_stream_count");
    J.Int(r.SubtitleCount);

    J.Key("video");
    if (r.VideoIndex < 0) {
        J.Null();
    } else {
        const auto& v = r.Video;
        J.BeginObject();
        J.Key("index");
        J.Int(r.VideoIndex);
        J.Key("codec");
        J.String(v.CodecName);
        J.Key("width");
        J.Int(v.Width);
        J.Key("height");
        J.Int(v.Height);
        J.Key("display_aspect_ratio");
        J.Number(v.DisplayAspectRatio > 0 ? double(v.DisplayAspectRatio) : NAN);
        J.Key("frame_rate_num");
        J.Int(v.FrameRateNum);
        J.Key("frame_rate_den");
        J.Int(v.FrameRateDen);
        StringOrNull(J, "pixel_format", PixelFormatName(v.PixelFormat));
        IntOrNull(J, "bit_rate", v.BitRate);
        IntOrNull(J, "start_time_us", v.StartTime);
        IntOrNull(J, "duration_us", v.Duration);
        StringOrNull(J, "language", v.Language);
        J.EndObject();
    }
    J.Key("audio");
    if (r.AudioIndex < 0) {
        J.Null();
    } else {
        const auto& a = r.Audio;
        J.BeginObject();
        J.Key("index");
        J.Int(r.AudioIndex);
        J.Key("codec");
        J.String(a.CodecName);
        J.Key("sample_rate");
        J.Int(a.SampleRate);
        J.Key("channels");
        J.Int(a.Channels);
        StringOrNull(J, "sample_format", SampleFormatName(a.SampleFormat));
        IntOrNull(J, "bit_rate", a.BitRate);
        IntOrNull(J, "start_time_us", a.StartTime);
        IntOrNull(J, "duration_us", a.Duration);
        StringOrNull(J, "language", a.Language);
        J.EndObject();
    }
    J.EndObject();
}

}  // namespace

int RunProbeCommand(const std::vector<std::string>& Args) {
    bool json = false;
    bool optionsDone = false;
    std::vector<std::string> files;
    for (const auto& arg : Args) {
        if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && (arg == "--help" || arg == "-h")) {
            std::fputs(Usage, stdout);
            return 0;
        } else if (!optionsDone && arg == "--json") {
            json = true;
        } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "tessera-cli probe: unknown option '%s'\n\n%s", arg.c_str(), Usage);
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "tessera-cli probe: no file given\n\n%s", Usage);
        return 2;
    }

    TAVProbe probe;
    if (!probe.LoadAVLib(TAppInfo::GetLibAVFolder().string())) {
        std::fprintf(stderr, "%s\n", probe.LastErrMsg().c_str());
        return 1;
    }
    int status = 0;
    TJsonWriter writer;
    writer.BeginArray();
    for (size_t i = 0; i < files.size(); ++i) {
        const TFileReport report = ProbeOne(probe, files[i]);
        if (!report.Opened) {
            std::fprintf(stderr, "%s\n", report.Error.c_str());
            status = 1;
        }
        if (json) {
            WriteJson(writer, report);
        } else if (report.Opened) {
            std::fputs(((i > 0 ? "\n" : "") + FormatText(report)).c_str(), stdout);
        }
    }
    writer.EndArray();
    if (json) std::fputs(writer.Text().c_str(), stdout);
    return status;
}

}  // namespace tessera::cli
