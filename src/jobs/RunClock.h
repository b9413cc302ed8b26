#pragma once
// The clock of a conversion run: the time the run has been converting (pauses not counted), the
// estimate of the time left from the share of the source durations done so far, and a job's speed
// as media time per converting time ("2.4x").
//
// Pure values: every operation takes the current time, so tests drive it with made-up instants.
#include <chrono>
#include <cstdint>
#include <string>

namespace tessera {

// Converting time of a run: runs from Start, stands still between Pause and Resume.
class TRunStopwatch {
public:
    using TClock = std::chrono::steady_clock;

    void Start(TClock::time_point Now);
    void Pause(TClock::time_point Now);
    void Resume(TClock::time_point Now);
    // Stops for good (the run ended); later reads give the time up to here.
    void Stop(TClock::time_point Now);
    bool Started() const { return FStarted; }
    // Milliseconds converted so far; 0 before Start.
    int64_t ElapsedMs(TClock::time_point Now) const;

private:
    bool FStarted = false;
    bool FRunning = false;
    bool FStopped = false;
    TClock::duration FBanked{};
    TClock::time_point FSince{};
};

class TRunClock {
public:
    // Share of the run that must be done before an estimate is shown, in per cent.
    static constexpr int64_t EstimateAfterPercent = 5;

    // Milliseconds as "HH:MM:SS" (hours not wrapped, negative as 0).
    static std::string FormatClock(int64_t Ms);
    // Milliseconds left: Elapsed × (Total − Done) / Done; −1 before EstimateAfterPercent of Total is
    // done, during the first second, or when Total is unknown (≤ 0); 0 once Done reaches Total.
    static int64_t RemainingMs(int64_t ElapsedMs, int64_t DoneMs, int64_t TotalMs);
    // The line under the overall bar: "Elapsed 00:03:12 · about 00:05:40 left", "--:--" standing
    // for an estimate not yet known.
    static std::string EstimateText(int64_t ElapsedMs, int64_t RemainingMs);
    // Media time per converting time with one decimal ("2.4x"); empty until a job has converted
    // for a moment (below 500 ms the figure is noise) or while its media time is unknown.
    static std::string SpeedText(int64_t MediaMs, int64_t ConvertingMs);
};

}  // namespace tessera
