#include "FFmpegLogger.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "EntryPoints.h"
#include "MainThread.h"
#include "MyUtils.h"

namespace tessera {

std::atomic<int> CurrentLogLevel{AV_LOG_INFO};

namespace {

constexpr size_t LineBufferSize = 2048;
constexpr size_t MaxLine = LineBufferSize - 1;

std::atomic<TFFLogger*> Instance{nullptr};
std::mutex CreateMutex;

// The unfinished line of the calling thread. Being per thread, fragments of different threads never
// meet, and a thread's text goes away with the thread.
std::string& PendingText() {
    thread_local std::string pending;
    return pending;
}

// Muted library lines on this thread (TLibraryLogMute).
thread_local int MutedDepth = 0;

void LogCallback(void* Context, int Level, const char* Format, va_list Args) {
    if (Level > CurrentLogLevel.load(std::memory_order_relaxed) || MutedDepth > 0) return;
    // Nothing may unwind into the library that called us.
    try {
        std::string& pending = PendingText();
        char buffer[LineBufferSize] = {};
        size_t used = 0;
        const AVClass* cls = Context ? *static_cast<const AVClass* const*>(Context) : nullptr;
        if (cls && pending.empty()) {
            const char* name = cls->item_name ? cls->item_name(Context) : cls->class_name;
            const int n = std::snprintf(buffer, sizeof buffer, "[%s @ %p]", name ? name : "NULL", Context);
            used = n < 0 ? 0 : std::min(size_t(n), sizeof buffer - 1);
        }
        if (used < sizeof buffer - 1) std::vsnprintf(buffer + used, sizeof buffer - used, Format, Args);

        // Settle this thread's pending text before delivering: a handler running on this very thread
        // may log again. A line is cut at MaxLine bytes; an unfinished one that long is delivered as it
        // is, so that one endless fragment cannot swallow the thread's later lines.
        std::string text = pending + buffer;
        std::vector<std::string> lines;
        std::string line;
        while (text.find('\n') != std::string::npos) {
            SplitAtSeparator(text, "\n", true, line);
            if (line.size() > MaxLine) line.resize(MaxLine);
            lines.push_back(std::move(line));
        }
        if (text.size() >= MaxLine) {
            text.resize(MaxLine);
            lines.push_back(std::move(text));
            text.clear();
        }
        pending = std::move(text);

        TFFLogger* logger = Instance.load();
        if (!logger) return;
        const uint32_t threadId = CurrentThreadID();
        for (const auto& l : lines) logger->LogLibraryLine(threadId, Level, l);
    } catch (...) {
    }
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

}  // namespace

int LibraryLogLevel(TLogLevel Level) { return (int(Level) - 1) * 8; }

TLogLevel LogLevelOfLibrary(int LibraryLevel) {
    if (LibraryLevel < AV_LOG_QUIET) return llQuiet;
    if (LibraryLevel >= AV_LOG_DEBUG) return llDebug;
    return TLogLevel(LibraryLevel / 8 + 1);
}

uint32_t CurrentThreadID() { return uint32_t(::gettid()); }

TFFLogger::TFFLogger() {
    TFFLogger* none = nullptr;
    if (!Instance.compare_exchange_strong(none, this))
        throw std::logic_error("Allow creating only one instance of TFFLogger.");
}

TFFLogger::~TFFLogger() {
    TFFLogger* self = this;
    Instance.compare_exchange_strong(self, nullptr);
}

void TFFLogger::Deliver(const void* Sender, uint32_t ThreadID, TLogLevel Level, const std::string& Text) {
    CallInMainThread([this, Sender, ThreadID, Level, Text] {
        if (OnLog) OnLog(Sender, ThreadID, Level, Text);
    });
}

void TFFLogger::LogLibraryLine(uint32_t ThreadID, int LibraryLevel, const std::string& Line) {
    if (!OnLog) return;
    Deliver(this, ThreadID, LogLevelOfLibrary(LibraryLevel), Line);
}

void TFFLogger::LogMessage(const void* Sender, TLogLevel Level, const std::string& Text) {
    if (!OnLog) return;
    const TLogLevel current = LogLevel.load();
    const bool verboseShown = Level == llVerbose && current != llQuiet;
    if (current < Level && !verboseShown) return;
    Deliver(Sender, CurrentThreadID(), Level, Text);
}

TFFLogger& GetLogger() {
    std::lock_guard lock(CreateMutex);
    if (TFFLogger* logger = Instance.load()) return *logger;
    // Kept to the end of the process: library threads may still log while statics are destroyed.
    return *new TFFLogger;
}

TLibraryLogMute::TLibraryLogMute() { ++MutedDepth; }
TLibraryLogMute::~TLibraryLogMute() { --MutedDepth; }

void InstallLogCallback() {
    if (!ff::av_log_set_callback) throw std::logic_error("FFmpegLogger: avutil is not loaded.");
    GetLogger();
    ff::av_log_set_callback(&LogCallback);
}

void SetLogLevel(TLogLevel Level) {
    GetLogger().LogLevel = Level;
    if (ff::av_log_set_level) {
        CurrentLogLevel = LibraryLogLevel(Level);
        ff::av_log_set_level(CurrentLogLevel);
    }
}

void SetLogLevelByName(const std::string& Text) {
    static const struct {
        const char* Name;
        int Level;
    } Names[] = {
        {"quiet", AV_LOG_QUIET},     {"panic", AV_LOG_PANIC}, {"fatal", AV_LOG_FATAL},
        {"error", AV_LOG_ERROR},     {"warning", AV_LOG_WARNING}, {"info", AV_LOG_INFO},
        {"verbose", AV_LOG_VERBOSE}, {"debug", AV_LOG_DEBUG},
    };
    const std::string lower = Lower(Text);
    for (const auto& n : Names) {
        if (lower == n.Name) {
            SetLogLevel(LogLevelOfLibrary(n.Level));
            return;
        }
    }
    // A decimal number, blanks around it allowed.
    const auto first = Text.find_first_not_of(" \t");
    const auto last = Text.find_last_not_of(" \t");
    int level = 0;
    bool ok = first != std::string::npos;
    if (ok) {
        const char* begin = Text.data() + first;
        const char* end = Text.data() + last + 1;
        const auto result = std::from_chars(begin, end, level);
        ok = result.ec == std::errc() && result.ptr == end;
    }
    if (!ok) throw std::invalid_argument("'" + Text + "' is not a valid integer value");
    SetLogLevel(LogLevelOfLibrary(level));
}

void LogMessage(const void* Sender, TLogLevel Level, const std::string& Text) {
    GetLogger().LogMessage(Sender, Level, Text);
}

}  // namespace tessera
