// tessera-cli engine [options] -i IN ... OUT: one conversion task in the classic converter's
// command-line syntax, run through the converter component.
//
// On a terminal a progress line (frame, fps, time, size, bit rate, speed, percent of the expected
// duration, ETA) is redrawn in place on stderr; otherwise each report line of the engine is written as a line.
// With --events the progress, log lines and the end go to standard output as the event stream
// (JSON lines, see the README) instead.
// Ctrl+C stops the task the way Stop does (the output is finalised); a third Ctrl+C ends the program
// at once (a single key press may reach the process twice, through its process group). Exit status: 0 finished, 1 failed, 130 stopped, 2 bad command line.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "AppInfo.h"
#include "CliOptions.h"
#include "Commands.h"
#include "ConversionEvents.h"
#include "EngineLists.h"
#include "EventOutput.h"
#include "FFmpegLogger.h"
#include "FFmpegTask.h"
#include "FFmpegVCL.h"
#include "MainThread.h"

namespace tessera::cli {
namespace {

volatile std::sig_atomic_t Interrupted = 0;

void OnInterrupt(int) {
    Interrupted = Interrupted + 1;
    if (Interrupted >= 3) _exit(130);
}

void PrintEngineUsage(std::FILE* Out) {
    std::fprintf(Out,
                 "Usage: tessera-cli engine [options] -i INPUT [-i INPUT ...] [output options] OUTPUT ...\n"
                 "\n"
                 "Runs one conversion task with the engine's own option table, in the classic\n"
                 "converter syntax: '-name value' options apply to the next input or output,\n"
                 "'-i FILE' opens an input, a bare word creates an output.\n"
                 "\n"
                 "  -y                      overwrite existing output files\n"
                 "  -version, -codecs, -encoders, -decoders, -formats, -filters\n"
                 "                          print the libraries' versions or what they offer, and exit\n"
                 "  --codec-threads N       codec threads per encoder and decoder (default 0 = automatic;\n"
                 "                          -threads N before a file sets it for that file)\n"
                 "  --events                write progress, log lines and the end as JSON lines to\n"
                 "                          standard output (see the README, \"Event stream\")\n"
                 "  --help                  this text\n"
                 "\n"
                 "Examples:\n"
                 "  tessera-cli engine -i in.avi -vcodec mpeg4 -b 800000 -acodec libmp3lame out.avi\n"
                 "  tessera-cli engine -ss 10 -t 30 -i in.mp4 -target pal-dvd out.mpg\n");
}

// hh:mm:ss, or hh:mm:ss.cc with Hundredths.
std::string Clock(double Seconds, bool Hundredths = false) {
    if (Seconds < 0) Seconds = 0;
    const long long s = static_cast<long long>(Seconds);
    char text[48];
    if (Hundredths)
        std::snprintf(text, sizeof text, "%02lld:%02lld:%05.2f", s / 3600, (s / 60) % 60, Seconds - double(s / 60 * 60));
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    return text;
}

// The words the engine will take as output files (bare words that are not option values).
std::vector<std::string> OutputNames(const std::vector<std::string>& Args) {
    std::vector<std::string> outputs;
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        if (arg.size() > 1 && arg[0] == '-') {
            if (!TFFmpegOptions::IsValuelessOption(arg.substr(1))) ++i;
        } else {
            outputs.push_back(arg);
        }
    }
    return outputs;
}

struct TProgressState {
    std::mutex Mutex;
    bool Terminal = false;
    bool Drawn = false;
    std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
};

}  // namespace

int RunEngineCommand(const std::vector<std::string>& Arguments) {
    std::vector<std::string> args;
    bool overwrite = false, events = false;
    int codecThreads = 0;  // automatic, as `convert` does; -threads N sets it per file
    for (size_t i = 0; i < Arguments.size(); ++i) {
        const std::string& a = Arguments[i];
        if (a == "--help" || a == "-h") {
            PrintEngineUsage(stdout);
            return 0;
        }
        if (IsEngineListOption(a)) return PrintEngineList(a);
        if (a == "--codec-threads") {
            // A whole number: never an empty or half-read value taken as 0 (automatic), nor the
            // option itself taken as an output's name when it ends the line.
            std::string value = i + 1 < Arguments.size() ? Arguments[++i] : std::string();
            if (value == "auto") value = "0";  // as convert spells automatic
            const bool digits = !value.empty() && value.size() < 6 &&
                                std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (!digits) {
                std::fprintf(stderr, "tessera-cli engine: --codec-threads needs a number of at least 0\n");
                return 2;
            }
            codecThreads = std::stoi(value);
            continue;
        }
        if (a == "--events") {
            events = true;
            continue;
        }
        if (a == "-y") overwrite = true;
        args.push_back(a);
    }
    const std::vector<std::string> outputs = OutputNames(args);
    if (outputs.empty() || std::find(args.begin(), args.end(), "-i") == args.end()) {
        PrintEngineUsage(stderr);
        return 2;
    }
    if (!overwrite) {
        for (const std::string& out : outputs) {
            std::error_code ec;
            if (std::filesystem::exists(out, ec)) {
                std::fprintf(stderr, "File '%s' already exists. Use -y to overwrite.\n", out.c_str());
                return 1;
            }
        }
    }

    RIRovevIRE component;
    if (!component.LoadAVLib(TAppInfo::GetLibAVFolder().string())) {
        std::fprintf(stderr, "%s\n", component.LastErrMsg().c_str());
        return 1;
    }
    // -q keeps the errors, -v adds the engine's verbose lines.
    const TLogLevel shown = Verbosity() == TVerbosity::vbQuiet     ? llError
                            : Verbosity() == TVerbosity::vbVerbose ? llVerbose
                                                                   : llInfo;
    GetLogger().OnLog = [events, shown](const void*, uint32_t, TLogLevel Level, const std::string& Msg) {
        if (Level > shown) return;
        std::string line = Msg;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.empty()) return;
        if (!events) {
            std::fprintf(stderr, "%s\n", line.c_str());
            return;
        }
        TConversionEvent e;
        e.Kind = TEventKind::ekLog;
        e.Index = 0;
        e.Level = Level;
        e.Message = line;
        WriteEvent(e);
    };
    component.SetCodecThreads(codecThreads);

    const int index = component.AddCommandLine(args);
    if (index < 0) {
        std::fprintf(stderr, "%s\n", component.LastErrMsg().c_str());
        if (events) {
            TConversionEvent e;
            e.Kind = TEventKind::ekError;
            e.Index = 0;
            e.Message = component.LastErrMsg();
            WriteEvent(e);
            e.Kind = TEventKind::ekEnd;
            e.Exception = true;
            WriteEvent(e);
        }
        return 1;
    }
    std::shared_ptr<TFFmpeg> task = component.Task(index);

    TProgressState progress;
    progress.Terminal = isatty(STDERR_FILENO) == 1 && !events;
    const bool quiet = Verbosity() == TVerbosity::vbQuiet;

    component.OnProgress = [&](int, int AFrameNumber, int AFPS, int ACurrentDuration, float AQuality, float ABitRate,
                               int64_t ACurrentSize, int ATotalOutputDuration) {
        std::lock_guard lock(progress.Mutex);
        if (events) {
            WriteEvent(ProgressEvent(0, AFrameNumber, AFPS, ACurrentDuration, AQuality, ABitRate, ACurrentSize, ATotalOutputDuration));
            return;
        }
        if (quiet) return;
        if (!progress.Terminal) {
            std::fprintf(stderr, "%s\n", task->LastReport.c_str());
            return;
        }
        // The engine's ExpectedDuration in ms (inputs, seeks, start and recording time); -1 unknown.
        const int64_t expected = ATotalOutputDuration;
        std::string line;
        char part[160];
        if (AFrameNumber >= 0) {
            std::snprintf(part, sizeof part, "frame=%6d fps=%4d ", AFrameNumber, AFPS);
            line += part;
        }
        std::snprintf(part, sizeof part, "time=%s size=%8.0fkB bitrate=%7.1fkbits/s",
                      Clock(ACurrentDuration / 1000.0, true).c_str(), double(ACurrentSize) / 1024, double(ABitRate));
        line += part;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.Start).count();
        if (elapsed >= 0.5 && ACurrentDuration > 0) {
            std::snprintf(part, sizeof part, " speed=%.1fx", ACurrentDuration / 1000.0 / elapsed);
            line += part;
        }
        if (expected > 0) {
            const double ratio = std::clamp(double(ACurrentDuration) / double(expected), 0.0, 1.0);
            constexpr int Width = 20;
            const int filled = static_cast<int>(ratio * Width);
            line += " [" + std::string(filled, '#') + std::string(Width - filled, '-') + "]";
            std::snprintf(part, sizeof part, " %3d%%", static_cast<int>(ratio * 100));
            line += part;
            if (ratio > 0.001) line += " ETA " + Clock(elapsed / ratio - elapsed);
        }
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        progress.Drawn = true;
    };

    std::atomic<bool> ended{false};
    bool finished = false, failed = false;
    std::string message;
    component.OnTerminate = [&](int AIndex, bool AFinished, bool AException, const std::string& AMessage) {
        if (AIndex < 0) {
            ended = true;
            WakeMainThread();
            return;
        }
        finished = AFinished;
        failed = AException;
        message = AMessage;
        if (events) WriteEvent(EndEvent(0, AFinished, AException, AMessage));
    };

    Interrupted = 0;
    auto previous = std::signal(SIGINT, OnInterrupt);
    component.StartConvert(1);
    bool stopped = false;
    while (!ended) {
        WaitServingMainThread([&] { return ended.load() || Interrupted != 0; }, std::chrono::milliseconds(200));
        if (Interrupted && !stopped) {
            stopped = true;
            component.Stop(true);
        }
    }
    std::signal(SIGINT, previous);
    // Off a terminal every report, the last one included, is already written.
    if (progress.Terminal && !quiet)
        std::fprintf(stderr, "%s%s\n", progress.Drawn ? "\n" : "", task->LastReport.c_str());
    if (failed) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    if (!finished) {
        std::fprintf(stderr, "Stopped.\n");
        return 130;
    }
    return 0;
}

}  // namespace tessera::cli
