// What the converting benchmarks share: the media libraries loaded with a system profile found by
// a part of its name, a classic command line run as one task, and a file's media seconds.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "AVProbe.h"
#include "FFmpegLoader.h"
#include "FFmpegVCL.h"
#include "MainThread.h"
#include "Profile.h"

namespace tessera::bench {

// Loads the engine's libraries and Profiles (the system profiles); the first whose name contains
// Part, or nullptr with the reason printed.
inline const TProfile* LoadEngineAndProfile(TProfileList& Profiles, const std::string& Part) {
    if (!FFLoader().Load(EngineLibraries)) {
        std::fprintf(stderr, "%s\n", FFLoader().GetLastErrMsg().c_str());
        return nullptr;
    }
    Profiles.LoadFromFolder(TESSERA_PROFILES_DIR, true);
    for (int i = 0; i < Profiles.Count(); ++i)
        if (Profiles.Items(i)->DisplayName().find(Part) != std::string::npos) return Profiles.Items(i);
    std::fprintf(stderr, "no system profile named like \"%s\"\n", Part.c_str());
    return nullptr;
}

// Runs Args (a classic converter command line) as one task; "" or why it failed.
inline std::string RunCommandLine(const std::vector<std::string>& Args) {
    RIRovevIRE c;
    std::atomic<bool> ended{false};
    std::string error;
    c.OnTerminate = [&](int AIndex, bool AFinished, bool AException, const std::string& AMessage) {
        if (AIndex < 0) {
            ended = true;
            WakeMainThread();
        } else if (!AFinished || AException) {
            error = AMessage.empty() ? "conversion failed" : AMessage;
        }
    };
    if (c.AddCommandLine(Args) < 0) return c.LastErrMsg();
    c.StartConvert(1);
    WaitServingMainThread([&] { return ended.load(); });
    return error;
}

// Media seconds of File (its probe's duration), 0 when unknown.
inline double MediaSeconds(const std::filesystem::path& File) {
    TAVProbe probe;
    probe.LoadAVLib("");
    if (!probe.LoadFile(File.string(), "")) return 0;
    TFileStreamInfo info;
    probe.GetFileStreamInfo(info);
    probe.CloseFile();
    return std::max(0.0, double(info.Duration) / 1e6);
}

}  // namespace tessera::bench
