#pragma once
// What the profile settings dialog shows for a profile and how its value boxes go back into a
// profile, without any window: the dialog copies this state onto its controls.
//
// Threading: any; plain values. Nothing here fails.
#include <array>
#include <string>

#include <filesystem>

#include "Profile.h"

namespace tessera {

class TCustomAVProbe;

// The value boxes of the dialog, in the order of their rows.
enum TProfileBox : int {
    pbVideoCodec,
    pbVideoSize,
    pbVideoBitrate,
    pbFrameRate,
    pbAspectRatio,
    pbNormType,
    pbAudioCodec,
    pbAudioBitrate,
    pbSampleRate,
    pbChannels,
    pbCount
};

// One drop-down list: its items, the selected one, and whether the user may change it.
struct TValueBox {
    TStringList Items;
    int ItemIndex = -1;
    bool Enabled = false;
};

struct TProfileSettingsState {
    std::array<TValueBox, pbCount> Boxes;
    bool VideoEnabled = false;    // the Video group and its labels
    bool NormTypeShown = false;   // the Standard row
    bool DisableAudio = false;
    // Save, Rename and Delete; the action button shows Save when true, else Save As.
    bool UserActionsEnabled = false;
};

class TProfileSettings {
public:
    // The candidates with Value selected: the first item equal to it without regard to case, else
    // Value inserted as the first item. Enabled only with more than one item.
    static TValueBox FillValueBox(const TStringList& Candidates, const std::string& Value);
    // Every box of Profile; CanChange: the profile is a user profile the store may write.
    static TProfileSettingsState State(const TProfile& Profile, bool CanChange);
    // Stores the box texts into Profile: the nine values always, NormType only when its row is shown.
    static void Apply(TProfile& Profile, const std::array<std::string, pbCount>& Texts, bool NormTypeShown,
                      bool DisableAudio);

    // The highest constant quality the video codec's encoder takes (51 for x264/x265, 63 for
    // VP9/AV1); 0 when it has no constant-quality mode here.
    static int QualityMax(const std::string& VideoCodec);
    // The languages of FileName's audio tracks in track order, each once, as ISO 639-2 codes;
    // tracks without a language add nothing. Empty when the file cannot be read (a pipe or device is
    // not opened, it could wait for ever).
    static TStringList AudioTrackLanguages(const std::filesystem::path& FileName, TCustomAVProbe& Probe);
    // Languages offered where no source is at hand.
    static const TStringList& CommonLanguages();
};

}  // namespace tessera
