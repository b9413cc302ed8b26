#pragma once
// Shared pieces of the player tests: a player on an in-memory surface whose events are recorded, and
// waiting on the main thread while the player's hand-overs are served.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "FFmpegLogger.h"
#include "Fixtures.h"
#include "MainThread.h"
#include "MemoryDisplaySurface.h"
#include "Player.h"

namespace tessera::playertest {

using namespace std::chrono_literals;

inline const char* StateName(TPlayState S) {
    static const char* names[] = {"play", "pause", "resume", "step", "stop", "end"};
    return names[int(S)];
}

class PlayerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        fixtures::Dir();
        MarkCurrentThreadAsMain();
        // No sound card is needed: SDL's silent driver unless a test asks for another.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_TRUE(player.LoadAVLib("")) << player.LastErrMsg();
        GetLogger().LogLevel = llError;
        GetLogger().OnLog = [this](const void*, uint32_t, TLogLevel, const std::string& Msg) { log.push_back(Msg); };
        player.OnState = [this](TCustomPlayer*, TPlayState S) {
            // psEnd repeats while the end holds: record it once in a row.
            if (S == psEnd && !states.empty() && states.back() == "end") return;
            states.push_back(StateName(S));
        };
        player.OnPosition = [this](TCustomPlayer*, int64_t Pos) { positions.push_back(Pos); };
        player.OnFileOpen = [this](TCustomPlayer*, int64_t Duration, int, int, int&, int&) { duration = Duration; };
    }
    void TearDown() override {
        player.Stop(true);
        GetLogger().OnLog = nullptr;
    }

    static bool WaitFor(const std::function<bool()>& Done, std::chrono::milliseconds Timeout = 10s) {
        return WaitServingMainThread(Done, Timeout);
    }
    // Serves hand-overs for a while.
    static void Serve(std::chrono::milliseconds Time) { WaitServingMainThread([] { return false; }, Time); }

    bool Ended() const { return !states.empty() && states.back() == "end"; }
    std::string States() const {
        std::string text;
        for (const auto& s : states) text += (text.empty() ? "" : " ") + s;
        return text;
    }

    TMemoryDisplaySurface surface{320, 240};
    ZODAdevav player;
    std::vector<std::string> states;
    std::vector<int64_t> positions;
    std::vector<std::string> log;
    int64_t duration = -2;
};

}  // namespace tessera::playertest
