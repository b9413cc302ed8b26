#pragma once
// The profile settings dialog's operations on the profile files: Save a user profile into its own
// file, Save As a new user profile, Rename and Delete a user profile, and the checks of a new name.
//
// Safety:
//  - Every write goes through TXmlSerializer::SaveToFile, which writes a temporary file and renames
//    it over the target, so a profile file is never left half-written.
//  - The list and the profile objects change only after the file operation succeeded; a failure
//    (read-only folder, full disk) leaves the old file, the list and the objects as they were and
//    hands back the reason as text for the user.
//  - Only a user profile whose file lies directly in the user profiles folder can be saved over,
//    renamed or deleted (CanChange). Nothing here ever writes or deletes a file in the system
//    profiles folder, whatever a profile's SysProfileName says.
//
// The dialog may work on a profile the list does not hold (a job's own copy): Save and Rename then
// change that object, and the list's profile loaded from the same file follows the file; Delete
// removes the list's profile of that file, while the job keeps its copy.
//
// Ownership: the store refers to the list; it owns nothing. Threading: main thread only.
#include <filesystem>
#include <functional>
#include <string>

#include "Profile.h"

namespace tessera {

enum class TProfileNameCheck { pncOk, pncEmpty, pncExists };

struct TProfileStoreResult {
    bool Ok = false;
    std::string ErrorText;        // when not Ok: the reason, ready to show
    TProfile* Profile = nullptr;  // Save As: the new list profile; Delete: the system profile it derived from (may be null)
};

class TProfileStore {
public:
    TProfileStore(TProfileList& List, std::filesystem::path SystemFolder, std::filesystem::path UserFolder);

    // A user profile whose file lies directly in the user folder and not in the system folder.
    bool CanChange(const TProfile& Profile) const;

    // Trims blanks and control characters at both ends.
    static std::string TrimName(const std::string& Name);
    // The trimmed name must not be empty and no profile of the list (system or user, the one being
    // renamed included) may carry it, compared without regard to case for every letter.
    static TProfileNameCheck CheckName(const TProfileList& List, const std::string& Name);

    // Values: the profile as the user wants it, normally a Clone of Profile with the dialog's boxes
    // applied. Save writes Values under Profile's Name to Profile's file, then Profile takes them.
    TProfileStoreResult Save(TProfile& Profile, const TProfile& Values);
    // A CloneAsUserProfile of Values named NewName (trimmed), written to SaveAsFileName and appended
    // to the list; Result.Profile is the new profile.
    TProfileStoreResult SaveAs(const TProfile& Values, const std::string& NewName);
    // Values under NewName (trimmed) written to Profile's own file, then Profile takes them.
    TProfileStoreResult Rename(TProfile& Profile, const TProfile& Values, const std::string& NewName);
    // Deletes Profile's file (one already gone counts as deleted) and removes the list's profiles of
    // that file, which frees them: when Profile is one of them, it is gone after a successful call.
    // Result.Profile: the system profile it derived from (FindSystemProfile), null if none.
    TProfileStoreResult Delete(TProfile& Profile);

    // The user folder plus the file name of Source's file, made unique (an earlier "[n]" counter
    // stripped first): avi[1].xml gives avi.xml when that is free.
    std::filesystem::path SaveAsFileName(const TProfile& Source) const;

    // Writes one profile file; tests replace it to simulate failures. Raises on failure.
    using TWriter = std::function<void(TProfile&, const std::filesystem::path&)>;
    void SetWriter(TWriter Writer);

private:
    TProfileStoreResult Refused(const std::string& Text) const;
    // Writes Profile to Path; false with the reason in Error when that failed.
    bool Write(TProfile& Profile, const std::filesystem::path& Path, std::string& Error) const;
    bool InSystemFolder(const std::filesystem::path& Path) const;
    // Profile itself and every list profile loaded from the same file.
    std::vector<TProfile*> ProfilesOfFile(const TProfile& Profile) const;

    TProfileList& FList;
    std::filesystem::path FSystemFolder, FUserFolder;
    TWriter FWriter;
};

}  // namespace tessera
