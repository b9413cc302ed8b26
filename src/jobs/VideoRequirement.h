#pragma once
// Which jobs need a picture: one rule for every video profile whose output is no use without one.
//
// Disc and camera formats (VCD, SVCD, DVD, DV), the PSP's video format and containers that hold no
// sound at all (animated GIF, raw video streams) make nothing a player takes from a source without
// video, so such a job is refused before it is converted, with the reason. Every other video profile
// turns a sound-only source into a sound-only file of its container (MP4, MKV, AVI, ...), which
// players take as they take an M4A or MKA file. Likewise a sound profile refuses a source without
// sound, and every profile a source with neither sound nor picture (subtitles or data only).
// Threading: the probe's thread. The container check needs avformat bound (without it only the
// named formats count).
#include <string>

#include "AVProbe.h"
#include "Profile.h"

namespace tessera {

// The profile makes video that is no use (or impossible) without a picture.
bool ProfileNeedsVideo(const TProfile& Profile);

// The open source has a video stream beyond cover pictures.
bool SourceHasVideo(const TCustomAVProbe& Probe);

// The open source has an audio stream.
bool SourceHasAudio(const TCustomAVProbe& Probe);

// Why the job of Profile cannot convert the source open in Probe for want of a picture or of sound
// ("has no video stream, and \"DV (.dv)\" needs one", "has no audio stream, and \"MP3 (.mp3)\"
// needs one", "has no audio or video stream"); "" when nothing stands in the way.
std::string MissingVideoReason(const TProfile& Profile, TCustomAVProbe& Probe);

}  // namespace tessera
