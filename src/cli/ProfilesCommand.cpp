// tessera-cli profiles: the display names of the system profiles, then of the user profiles, as the
// main window loads them.
#include <cstdio>

#include "AppInfo.h"
#include "Commands.h"
#include "Profile.h"

namespace tessera::cli {

// The program's profile list: the system folder, then the user folder.
void LoadProfiles(TProfileList& List) {
    List.LoadFromFolder(TAppInfo::GetProfilesFolder(), true);
    List.LoadFromFolder(TAppInfo::GetUserProfilesFolder(), false);
}

int RunProfilesCommand(const std::vector<std::string>& Args) {
    for (const auto& a : Args) {
        if (a == "--help" || a == "-h") {
            std::printf(
                "Usage: tessera-cli profiles\n"
                "\n"
                "Lists the conversion profiles by display name: the system profiles (%s),\n"
                "then the user profiles (%s).\n",
                TAppInfo::GetProfilesFolder().c_str(), TAppInfo::GetUserProfilesFolder().c_str());
            return 0;
        }
        std::fprintf(stderr, "tessera-cli profiles: unexpected argument '%s'\n", a.c_str());
        return 2;
    }
    TProfileList list;
    LoadProfiles(list);
    for (int i = 0; i < list.Count(); ++i) std::printf("%s\n", list.Items(i)->DisplayName().c_str());
    return 0;
}

}  // namespace tessera::cli
