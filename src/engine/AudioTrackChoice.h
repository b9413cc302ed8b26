#pragma once
// Which of a source's audio tracks a conversion takes when no map names one. A film from a disc or a
// TV recording carries several: the first is often not the one meant for playback, which its maker
// flags as the default. A wanted language (ISO 639-2, as the container stores it) comes before that;
// when no track has it, the choice falls back to the default-flagged track, then to the track with
// the most channels, then to the first.
#include <string>

#include "EntryPoints.h"

namespace tessera::engine {

// How well Stream fits as the audio track: higher is better; -1 for a stream that is no audio track.
// Ties go to the lower stream index (the caller's order).
long AudioTrackScore(const AVStream* Stream, const std::string& Language);

// The index of the best audio track of Input among the streams Usable accepts (all when null), or
// -1 when there is none.
template <class TUsable>
int ChooseAudioTrack(const AVFormatContext* Input, const std::string& Language, TUsable Usable) {
    int best = -1;
    long bestScore = -1;
    for (unsigned i = 0; i < Input->nb_streams; ++i) {
        if (!Usable(int(i))) continue;
        const long score = AudioTrackScore(Input->streams[i], Language);
        if (score > bestScore) {
            best = int(i);
            bestScore = score;
        }
    }
    return best;
}

inline int ChooseAudioTrack(const AVFormatContext* Input, const std::string& Language) {
    return ChooseAudioTrack(Input, Language, [](int) { return true; });
}

}  // namespace tessera::engine
