#include "ProfileStore.h"

#include <system_error>

#include "MOXRSStore.h"
#include "ztUtils.h"

namespace tessera {

namespace fs = std::filesystem;

namespace {

// The folder with symbolic links and "." / ".." resolved, so two spellings of one folder compare equal.
fs::path CanonicalFolder(const fs::path& Folder) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(Folder, ec);
    if (ec) p = Folder.lexically_normal();
    if (!p.empty() && !p.has_filename()) p = p.parent_path();  // no trailing separator
    return p;
}

bool IsUnder(const fs::path& Path, const fs::path& Folder) {
    fs::path rel = Path.lexically_relative(Folder);
    return !rel.empty() && *rel.begin() != "..";
}

void AssignStored(TProfile& To, const TProfile& From) {
    for (int i = 0; i < ProfilePropCount; ++i) To.Set(TProfileProp(i), From.Stored(TProfileProp(i)));
}

}  // namespace

TProfileStore::TProfileStore(TProfileList& List, fs::path SystemFolder, fs::path UserFolder)
    : FList(List), FSystemFolder(std::move(SystemFolder)), FUserFolder(std::move(UserFolder)) {
    FWriter = [](TProfile& Profile, const fs::path& Path) { TXmlSerializer::SaveToFile(Profile, Path); };
}

void TProfileStore::SetWriter(TWriter Writer) { FWriter = std::move(Writer); }

bool TProfileStore::InSystemFolder(const fs::path& Path) const {
    return !FSystemFolder.empty() && IsUnder(CanonicalFolder(Path.parent_path()) / Path.filename(),
                                             CanonicalFolder(FSystemFolder));
}

bool TProfileStore::CanChange(const TProfile& Profile) const {
    if (Profile.IsSystemProfile() || Profile.FilePath.empty() || !Profile.FilePath.has_filename()) return false;
    if (CanonicalFolder(Profile.FilePath.parent_path()) != CanonicalFolder(FUserFolder)) return false;
    return !InSystemFolder(Profile.FilePath);
}

std::string TProfileStore::TrimName(const std::string& Name) {
    size_t first = 0, last = Name.size();
    while (first < last && static_cast<unsigned char>(Name[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(Name[last - 1]) <= ' ') --last;
    return Name.substr(first, last - first);
}

TProfileNameCheck TProfileStore::CheckName(const TProfileList& List, const std::string& Name) {
    const std::string trimmed = TrimName(Name);
    if (trimmed.empty()) return TProfileNameCheck::pncEmpty;
    if (List.NameExists(trimmed)) return TProfileNameCheck::pncExists;
    return TProfileNameCheck::pncOk;
}

TProfileStoreResult TProfileStore::Refused(const std::string& Text) const {
    TProfileStoreResult r;
    r.ErrorText = Text;
    return r;
}

bool TProfileStore::Write(TProfile& Profile, const fs::path& Path, std::string& Error) const {
    if (InSystemFolder(Path)) {
        Error = TMOXRSStore::SystemProfileCannotBeChanged();
        return false;
    }
    try {
        FWriter(Profile, Path);
        return true;
    } catch (const std::exception& e) {
        Error = FormatMessage(TMOXRSStore::CannotSaveProfileFmt(), {e.what()});
    }
    return false;
}

std::vector<TProfile*> TProfileStore::ProfilesOfFile(const TProfile& Profile) const {
    std::vector<TProfile*> result;
    for (int i = 0; i < FList.Count(); ++i) {
        TProfile* p = FList.Items(i);
        if (p == &Profile || (!Profile.FilePath.empty() && p->FilePath == Profile.FilePath)) result.push_back(p);
    }
    return result;
}

TProfileStoreResult TProfileStore::Save(TProfile& Profile, const TProfile& Values) {
    if (!CanChange(Profile)) return Refused(TMOXRSStore::SystemProfileCannotBeChanged());
    auto staged = Values.Clone();
    staged->SetName(Profile.Name());  // Save never renames nor moves a profile to another family
    staged->SetSysProfileName(Profile.SysProfileName());
    TProfileStoreResult r;
    if (!Write(*staged, Profile.FilePath, r.ErrorText)) return r;
    // The list's profile of this file follows the file; the edited object also takes the memory-only switch.
    for (TProfile* p : ProfilesOfFile(Profile)) AssignStored(*p, *staged);
    AssignStored(Profile, *staged);
    Profile.DisableAudio = Values.DisableAudio;
    r.Ok = true;
    r.Profile = &Profile;
    return r;
}

TProfileStoreResult TProfileStore::SaveAs(const TProfile& Values, const std::string& NewName) {
    switch (CheckName(FList, NewName)) {
        case TProfileNameCheck::pncEmpty: return Refused(TMOXRSStore::ProfileNameCannotBeEmpty());
        case TProfileNameCheck::pncExists: return Refused(TMOXRSStore::ProfileAlreadyExists());
        case TProfileNameCheck::pncOk: break;
    }
    auto created = Values.CloneAsUserProfile();
    created->SetName(TrimName(NewName));
    const fs::path path = SaveAsFileName(Values);
    TProfileStoreResult r;
    if (!Write(*created, path, r.ErrorText)) return r;
    created->FilePath = path;
    r.Profile = FList.AddProfile(std::move(created));
    r.Ok = true;
    return r;
}

TProfileStoreResult TProfileStore::Rename(TProfile& Profile, const TProfile& Values, const std::string& NewName) {
    if (!CanChange(Profile)) return Refused(TMOXRSStore::SystemProfileCannotBeChanged());
    switch (CheckName(FList, NewName)) {
        case TProfileNameCheck::pncEmpty: return Refused(TMOXRSStore::ProfileNameCannotBeEmpty());
        case TProfileNameCheck::pncExists: return Refused(TMOXRSStore::ProfileAlreadyExists());
        case TProfileNameCheck::pncOk: break;
    }
    auto staged = Values.Clone();
    staged->SetName(TrimName(NewName));
    staged->SetSysProfileName(Profile.SysProfileName());
    TProfileStoreResult r;
    if (!Write(*staged, Profile.FilePath, r.ErrorText)) return r;
    for (TProfile* p : ProfilesOfFile(Profile)) AssignStored(*p, *staged);
    AssignStored(Profile, *staged);
    Profile.DisableAudio = Values.DisableAudio;
    r.Ok = true;
    r.Profile = &Profile;
    return r;
}

TProfileStoreResult TProfileStore::Delete(TProfile& Profile) {
    if (!CanChange(Profile)) return Refused(TMOXRSStore::SystemProfileCannotBeChanged());
    TProfileStoreResult r;
    r.Profile = FList.FindSystemProfile(&Profile);
    std::error_code ec;
    fs::remove(Profile.FilePath, ec);  // a file that is already gone is no failure
    if (ec) {
        r.Profile = nullptr;
        r.ErrorText = FormatMessage(TMOXRSStore::CannotDeleteProfileFmt(),
                                    {"\"" + Profile.FilePath.string() + "\": " + ec.message()});
        return r;
    }
    for (TProfile* p : ProfilesOfFile(Profile)) FList.Remove(p);
    r.Ok = true;
    return r;
}

fs::path TProfileStore::SaveAsFileName(const TProfile& Source) const {
    fs::path name = Source.FilePath.filename();
    if (name.empty() || name == "." || name == "..") name = "Profile.xml";
    return fs::path(TFileUtils::UniqueFileName((FUserFolder / name).string()));
}

}  // namespace tessera
