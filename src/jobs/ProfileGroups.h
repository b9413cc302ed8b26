#pragma once
// How profile lists are grouped for the user: general formats first, then devices (a fixed frame
// size: phones, players, consoles, video sites), then audio only; and the profile a first start shows.
// Plain functions; any thread.
#include <string>

namespace tessera {

class TProfile;
class TProfileList;

enum class TProfileGroup { pgGeneral, pgDevice, pgAudio };

TProfileGroup GroupOfProfile(const TProfile& Profile);

// The Name of the profile a first start (no last used profile, or one that is gone) shows.
inline constexpr const char* DefaultProfileName = "MP4 H.264";

// The profile to show at start: LastUsed (a DisplayName) when it is in the list, else the default
// profile, else nullptr (the caller takes its first item).
const TProfile* StartProfile(const TProfileList& Profiles, const std::string& LastUsed);

}  // namespace tessera
