// tessera-cli profiles: the display names of the system profiles, then of the user profiles, from the
// folders the main window loads them from.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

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
    // System profiles first, then user profiles; each group sorted as the profile lists show them.
    std::vector<std::string> system, user;
    for (int i = 0; i < list.Count(); ++i)
        (list.Items(i)->IsSystemProfile() ? system : user).push_back(list.Items(i)->DisplayName());
    auto byName = [](const std::string& A, const std::string& B) {
        return std::lexicographical_compare(A.begin(), A.end(), B.begin(), B.end(), [](char X, char Y) {
            return std::tolower(static_cast<unsigned char>(X)) < std::tolower(static_cast<unsigned char>(Y));
        });
    };
    std::stable_sort(system.begin(), system.end(), byName);
    std::stable_sort(user.begin(), user.end(), byName);
    for (const auto& n : system) std::printf("%s\n", n.c_str());
    for (const auto& n : user) std::printf("%s\n", n.c_str());
    return 0;
}

}  // namespace tessera::cli
