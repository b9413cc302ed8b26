#pragma once
// The log bridge between the media libraries' log callback and the program's log event.
//
// The libraries log in fragments from any thread (their own worker threads included). The bridge keeps
// each thread's unfinished line apart, filters by CurrentLogLevel, and hands every whole line to the
// single TFFLogger, which raises OnLog on the main thread (CallInMainThread): the logging thread waits
// until the handler has returned. The program's own components log through LogMessage.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace tessera {

enum class TLogLevel : int { llQuiet, llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug };
using enum TLogLevel;

// The library's numeric level of a TLogLevel: -8, 0, 8, ... 48.
int LibraryLogLevel(TLogLevel Level);
// Back: (level / 8) + 1 truncating toward zero, llQuiet below -8 and llDebug from 48 on.
TLogLevel LogLevelOfLibrary(int LibraryLevel);

// The library level the callback filters with (process-wide, AV_LOG_INFO at start).
extern std::atomic<int> CurrentLogLevel;

using TLogEvent = std::function<void(const void* Sender, uint32_t ThreadID, TLogLevel Level, const std::string& Msg)>;

class TFFLogger {
public:
    // At most one logger exists; a second one is a programming error (std::logic_error).
    TFFLogger();
    ~TFFLogger();
    TFFLogger(const TFFLogger&) = delete;
    TFFLogger& operator=(const TFFLogger&) = delete;

    std::atomic<TLogLevel> LogLevel{llInfo};
    // Runs on the main thread. Assign it on the main thread while no other thread logs.
    TLogEvent OnLog;

    // A whole library line: delivered (Sender = this logger) when OnLog is assigned.
    void LogLibraryLine(uint32_t ThreadID, int LibraryLevel, const std::string& Line);
    // The program's own log call; see LogMessage below for the filter.
    void LogMessage(const void* Sender, TLogLevel Level, const std::string& Text);

private:
    void Deliver(const void* Sender, uint32_t ThreadID, TLogLevel Level, const std::string& Text);
};

// The logger, created (and kept to the end of the process) when there is none.
TFFLogger& GetLogger();

// Installs the bridge's callback with av_log_set_callback (avutil must be bound) and creates the logger.
void InstallLogCallback();

// While one lives, the libraries' lines logged on the calling thread are dropped (another thread's
// still pass): a task that opens its files a second time repeats nothing the first open said.
class TLibraryLogMute {
public:
    TLibraryLogMute();
    ~TLibraryLogMute();
    TLibraryLogMute(const TLibraryLogMute&) = delete;
    TLibraryLogMute& operator=(const TLibraryLogMute&) = delete;
};

// LogLevel := Level; when avutil is bound also CurrentLogLevel and the library's own level.
void SetLogLevel(TLogLevel Level);
// "quiet" .. "debug" (any case) or a decimal library level; other text throws std::invalid_argument.
void SetLogLevelByName(const std::string& Text);

// Dropped when OnLog is not assigned or LogLevel < Level, except that llVerbose passes whenever
// LogLevel is not llQuiet. Delivered with the calling thread's id.
void LogMessage(const void* Sender, TLogLevel Level, const std::string& Text);

// The id the bridge reports for the calling thread (the kernel's thread id).
uint32_t CurrentThreadID();

}  // namespace tessera
