#include "ProfileGroups.h"

#include "Profile.h"

namespace tessera {

TProfileGroup GroupOfProfile(const TProfile& Profile) {
    if (Profile.IsAudioOnly()) return TProfileGroup::pgAudio;
    // A device plays a few frame sizes only: no "auto" (the source's size) among the candidates.
    for (const std::string& Size : SplitCandidates(Profile.FrameSizeCandidates()))
        if (Size == "auto") return TProfileGroup::pgGeneral;
    return TProfileGroup::pgDevice;
}

const TProfile* StartProfile(const TProfileList& Profiles, const std::string& LastUsed) {
    if (!LastUsed.empty())
        for (int I = 0; I < Profiles.Count(); ++I)
            if (SameTextNoCase(Profiles.Items(I)->DisplayName(), LastUsed)) return Profiles.Items(I);
    for (int I = 0; I < Profiles.Count(); ++I)
        if (Profiles.Items(I)->IsSystemProfile() && SameTextNoCase(Profiles.Items(I)->Name(), DefaultProfileName))
            return Profiles.Items(I);
    return nullptr;
}

}  // namespace tessera
