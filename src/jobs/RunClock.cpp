#include "RunClock.h"

#include <cstdio>

#include "MOXRSStore.h"

namespace tessera {

void TRunStopwatch::Start(TClock::time_point Now) {
    if (FStarted) return;
    FStarted = FRunning = true;
    FSince = Now;
}

void TRunStopwatch::Pause(TClock::time_point Now) {
    if (!FRunning) return;
    FBanked += Now - FSince;
    FRunning = false;
}

void TRunStopwatch::Resume(TClock::time_point Now) {
    if (!FStarted || FStopped || FRunning) return;
    FRunning = true;
    FSince = Now;
}

void TRunStopwatch::Stop(TClock::time_point Now) {
    Pause(Now);
    FStopped = true;
}

int64_t TRunStopwatch::ElapsedMs(TClock::time_point Now) const {
    TClock::duration d = FBanked;
    if (FRunning && Now > FSince) d += Now - FSince;
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

std::string TRunClock::FormatClock(int64_t Ms) {
    const int64_t s = Ms > 0 ? Ms / 1000 : 0;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return text;
}

int64_t TRunClock::RemainingMs(int64_t ElapsedMs, int64_t DoneMs, int64_t TotalMs) {
    if (TotalMs <= 0 || DoneMs <= 0) return -1;
    if (DoneMs >= TotalMs) return 0;
    if (ElapsedMs < 1000) return -1;  // no rate worth extrapolating yet
    // Done × 100 < Total × 5, in a form that cannot overflow for any run of sane length.
    if (DoneMs * 100 < TotalMs * EstimateAfterPercent) return -1;
    const long double left = static_cast<long double>(ElapsedMs) * static_cast<long double>(TotalMs - DoneMs) /
                             static_cast<long double>(DoneMs);
    return static_cast<int64_t>(left + 0.5L);
}

std::string TRunClock::EstimateText(int64_t ElapsedMs, int64_t RemainingMs) {
    return FormatMessage(TMOXRSStore::ElapsedEstimateFmt(),
                         {FormatClock(ElapsedMs), RemainingMs < 0 ? std::string("--:--") : FormatClock(RemainingMs)});
}

std::string TRunClock::SpeedText(int64_t MediaMs, int64_t ConvertingMs) {
    if (ConvertingMs < 500 || MediaMs <= 0) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%.1fx", static_cast<double>(MediaMs) / static_cast<double>(ConvertingMs));
    return text;
}

}  // namespace tessera
