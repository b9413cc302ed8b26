// The profile settings dialog's file operations: Save, Save As, Rename, Delete and the name checks,
// on a temporary system folder and user folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <system_error>

#include "MOXRSStore.h"
#include "ProfileStore.h"
#include "TempDir.h"

using namespace tessera;
using tessera::testing::ReadBytes;
using tessera::testing::TTempDir;
using tessera::testing::WriteBytes;
namespace fs = std::filesystem;

namespace {

std::string ProfileXml(const std::string& Attributes) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TProfile " + Attributes + "></TProfile>\r\n";
}

// A system folder with "AVI" (avi.xml) and "Été" (ete.xml), a user folder with "Mine" (mine[1].xml,
// derived from AVI), loaded like the main window loads them.
class ProfileStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Sys);
        fs::create_directories(User);
        WriteBytes(Sys / "avi.xml", ProfileXml("Name=\"AVI\" FileExt=\"avi\" VideoBitrate=\"800\" AudioBitrate=\"128\""));
        WriteBytes(Sys / "ete.xml", ProfileXml("Name=\"\xC3\x89t\xC3\xA9\" FileExt=\"mp4\""));
        WriteBytes(User / "mine[1].xml",
                   ProfileXml("SysProfileName=\"AVI\" Name=\"Mine\" FileExt=\"avi\" VideoBitrate=\"1200\""));
        Reload();
    }
    void Reload() {
        List.LoadFromFolder(Sys, true);
        List.LoadFromFolder(User, false);
    }
    TProfile* Find(const std::string& Name) const {
        for (int i = 0; i < List.Count(); ++i)
            if (List.Items(i)->Name() == Name) return List.Items(i);
        return nullptr;
    }
    // The profile with one value changed, as the dialog hands it over.
    static std::unique_ptr<TProfile> Edited(const TProfile& P, const std::string& VideoBitrate) {
        auto v = P.Clone();
        v->SetVideoBitrate(VideoBitrate);
        return v;
    }
    static TProfile Loaded(const fs::path& Path) {
        TProfile p;
        p.LoadFromFile(Path);
        return p;
    }
    // Every file of both folders with its bytes, to prove that nothing changed.
    std::map<fs::path, std::string> Snapshot() const {
        std::map<fs::path, std::string> files;
        for (const fs::path& folder : {Sys, User})
            for (const auto& e : fs::directory_iterator(folder)) files[e.path()] = ReadBytes(e.path());
        return files;
    }

    TTempDir Dir;
    fs::path Sys = Dir / "Profiles", User = Dir / "UserProfiles";
    TProfileList List;
    TProfileStore Store{List, Sys, User};
};

}  // namespace

TEST_F(ProfileStoreTest, NameChecksTrimAndIgnoreCaseOfEveryLetter) {
    const struct {
        std::string Name;
        TProfileNameCheck Expected;
    } cases[] = {
        {"", TProfileNameCheck::pncEmpty},
        {" \t\r\n ", TProfileNameCheck::pncEmpty},
        {"AVI", TProfileNameCheck::pncExists},
        {"  avi\t", TProfileNameCheck::pncExists},
        {"mINE", TProfileNameCheck::pncExists},              // user profiles count too
        {"\xC3\xA9t\xC3\xA9", TProfileNameCheck::pncExists},  // "été" against "Été"
        {"\xC3\x89T\xC3\x89", TProfileNameCheck::pncExists},  // "ÉTÉ"
        {"Ete", TProfileNameCheck::pncOk},
        {"AVI 2", TProfileNameCheck::pncOk},
    };
    for (const auto& c : cases) EXPECT_EQ(TProfileStore::CheckName(List, c.Name), c.Expected) << "'" << c.Name << "'";
    EXPECT_EQ(TProfileStore::TrimName("  My AVI \t"), "My AVI");
}

TEST_F(ProfileStoreTest, OnlyUserProfilesInTheUserFolderCanChange) {
    TProfile* avi = Find("AVI");
    TProfile* mine = Find("Mine");
    EXPECT_FALSE(Store.CanChange(*avi));
    EXPECT_TRUE(Store.CanChange(*mine));
    // A file in the system folder that calls itself a user profile is still never written.
    WriteBytes(Sys / "fake.xml", ProfileXml("SysProfileName=\"AVI\" Name=\"Fake\""));
    Reload();
    TProfile* fake = Find("Fake");
    ASSERT_TRUE(fake);
    EXPECT_FALSE(fake->IsSystemProfile());
    EXPECT_FALSE(Store.CanChange(*fake));
    // The same folder spelt another way is recognised.
    TProfile other = *Find("Mine")->Clone();
    other.FilePath = User / "." / "mine[1].xml";
    EXPECT_TRUE(Store.CanChange(other));
    other.FilePath = User / ".." / "Profiles" / "avi.xml";
    EXPECT_FALSE(Store.CanChange(other));

    const auto before = Snapshot();
    const int count = List.Count();
    for (TProfile* p : {Find("AVI"), Find("Fake")}) {
        SCOPED_TRACE(p->Name());
        auto v = Edited(*p, "99");
        TProfileStoreResult r = Store.Save(*p, *v);
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.ErrorText, TMOXRSStore::SystemProfileCannotBeChanged());
        EXPECT_FALSE(Store.Rename(*p, *v, "Brand New").Ok);
        EXPECT_FALSE(Store.Delete(*p).Ok);
        EXPECT_NE(p->VideoBitrate(), "99");
    }
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(List.Count(), count);
}

TEST_F(ProfileStoreTest, SaveWritesTheValuesUnderTheSameNameAndFile) {
    TProfile* mine = Find("Mine");
    auto values = Edited(*mine, "2000");
    values->SetName("Ignored");  // Save never renames
    values->DisableAudio = true;
    TProfileStoreResult r = Store.Save(*mine, *values);
    ASSERT_TRUE(r.Ok) << r.ErrorText;
    EXPECT_EQ(mine->VideoBitrate(), "2000");
    EXPECT_EQ(mine->Name(), "Mine");
    EXPECT_TRUE(mine->DisableAudio);
    TProfile back = Loaded(User / "mine[1].xml");
    EXPECT_EQ(back.VideoBitrate(), "2000");
    EXPECT_EQ(back.Name(), "Mine");
    EXPECT_EQ(back.SysProfileName(), "AVI");
}

TEST_F(ProfileStoreTest, SaveFromAJobsCopyKeepsTheListProfileInStepWithItsFile) {
    TProfile* mine = Find("Mine");
    auto jobCopy = mine->Clone();
    auto values = Edited(*jobCopy, "3000");
    ASSERT_TRUE(Store.Save(*jobCopy, *values).Ok);
    EXPECT_EQ(jobCopy->VideoBitrate(), "3000");
    EXPECT_EQ(mine->VideoBitrate(), "3000");
    EXPECT_EQ(Loaded(mine->FilePath).VideoBitrate(), "3000");

    ASSERT_TRUE(Store.Rename(*jobCopy, *jobCopy, "Renamed").Ok);
    EXPECT_EQ(mine->Name(), "Renamed");
    EXPECT_EQ(jobCopy->Name(), "Renamed");

    // Delete removes the list's profile; the job keeps its own copy.
    const int count = List.Count();
    TProfileStoreResult r = Store.Delete(*jobCopy);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(List.Count(), count - 1);
    EXPECT_EQ(Find("Renamed"), nullptr);
    EXPECT_EQ(jobCopy->Name(), "Renamed");
    EXPECT_EQ(r.Profile, Find("AVI"));
}

TEST_F(ProfileStoreTest, SaveAsNamesTheFileAfterTheSourceMadeUnique) {
    const struct {
        const char* Source;  // profile name
        std::vector<std::string> ExistingUserFiles;
        std::string Expected;
    } cases[] = {
        {"AVI", {}, "avi.xml"},
        {"AVI", {"avi.xml"}, "avi[1].xml"},
        {"AVI", {"avi.xml", "avi[1].xml", "avi[2].xml"}, "avi[3].xml"},
        {"Mine", {}, "mine.xml"},  // mine[1].xml: the counter is stripped first
        {"Mine", {"mine.xml"}, "mine[2].xml"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Source) + " -> " + c.Expected);
        for (const auto& f : c.ExistingUserFiles) WriteBytes(User / f, ProfileXml("Name=\"Other " + f + "\""));
        Reload();
        const TProfile* source = Find(c.Source);
        ASSERT_TRUE(source);
        const auto systemBefore = ReadBytes(Sys / "avi.xml");
        auto values = Edited(*source, "1500");
        const std::string name = "Copy " + std::to_string(++n);
        TProfileStoreResult r = Store.SaveAs(*values, "  " + name + " ");
        ASSERT_TRUE(r.Ok) << r.ErrorText;
        ASSERT_TRUE(r.Profile);
        EXPECT_EQ(List.Items(List.Count() - 1), r.Profile);
        EXPECT_EQ(r.Profile->FilePath, User / c.Expected);
        EXPECT_EQ(r.Profile->Name(), name);
        EXPECT_EQ(r.Profile->SysProfileName(), "AVI");  // the root of the family
        const TProfile back = Loaded(User / c.Expected);
        EXPECT_EQ(back.Name(), name);
        EXPECT_EQ(back.VideoBitrate(), "1500");
        EXPECT_EQ(back.SysProfileName(), "AVI");
        EXPECT_EQ(ReadBytes(Sys / "avi.xml"), systemBefore);
        EXPECT_NE(source->VideoBitrate(), "1500");  // the source profile is not changed
        for (const auto& e : fs::directory_iterator(User)) fs::remove(e.path());
        WriteBytes(User / "mine[1].xml",
                   ProfileXml("SysProfileName=\"AVI\" Name=\"Mine\" FileExt=\"avi\" VideoBitrate=\"1200\""));
    }
}

TEST_F(ProfileStoreTest, NameClashesAreRefusedWithTheirMessages) {
    const auto before = Snapshot();
    const int count = List.Count();
    const struct {
        std::string Name, Text;
    } cases[] = {
        {"avi", TMOXRSStore::ProfileAlreadyExists()},  // Save As of a system profile under its own name
        {"\xC3\xA9T\xC3\xA9", TMOXRSStore::ProfileAlreadyExists()},
        {"Mine", TMOXRSStore::ProfileAlreadyExists()},  // renaming to the current name
        {"   ", TMOXRSStore::ProfileNameCannotBeEmpty()},
    };
    TProfile* mine = Find("Mine");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TProfileStoreResult saveAs = Store.SaveAs(*Find("AVI"), c.Name);
        EXPECT_FALSE(saveAs.Ok);
        EXPECT_EQ(saveAs.ErrorText, c.Text);
        TProfileStoreResult rename = Store.Rename(*mine, *mine, c.Name);
        EXPECT_FALSE(rename.Ok);
        EXPECT_EQ(rename.ErrorText, c.Text);
    }
    EXPECT_EQ(mine->Name(), "Mine");
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(List.Count(), count);
}

TEST_F(ProfileStoreTest, RenameKeepsThePathAndRewritesTheFile) {
    TProfile* mine = Find("Mine");
    auto values = Edited(*mine, "640");
    TProfileStoreResult r = Store.Rename(*mine, *values, " Mon \xC3\xA9t\xC3\xA9 ");
    ASSERT_TRUE(r.Ok) << r.ErrorText;
    EXPECT_EQ(mine->Name(), "Mon \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(mine->FilePath, User / "mine[1].xml");
    EXPECT_EQ(mine->VideoBitrate(), "640");
    const TProfile back = Loaded(User / "mine[1].xml");
    EXPECT_EQ(back.Name(), "Mon \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(back.SysProfileName(), "AVI");
    // A different case of one's own name is taken as the same name.
    EXPECT_FALSE(Store.Rename(*mine, *mine, "MON \xC3\x89T\xC3\x89").Ok);
}

TEST_F(ProfileStoreTest, DeleteRemovesFileAndProfileAndNamesTheSystemProfile) {
    WriteBytes(User / "orphan.xml", ProfileXml("SysProfileName=\"Gone\" Name=\"Orphan\""));
    WriteBytes(User / "vanished.xml", ProfileXml("SysProfileName=\"AVI\" Name=\"Vanished\""));
    Reload();
    const int count = List.Count();
    const struct {
        const char* Name;
        bool HasSystemProfile;
    } cases[] = {{"Mine", true}, {"Orphan", false}, {"Vanished", true}};
    fs::remove(User / "vanished.xml");  // a file that is already gone is not reported
    int removed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TProfile* p = Find(c.Name);
        ASSERT_TRUE(p);
        const fs::path file = p->FilePath;
        TProfileStoreResult r = Store.Delete(*p);
        ASSERT_TRUE(r.Ok) << r.ErrorText;
        EXPECT_EQ(r.Profile, c.HasSystemProfile ? Find("AVI") : nullptr);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(Find(c.Name), nullptr);
        EXPECT_EQ(List.Count(), count - ++removed);
    }
    EXPECT_TRUE(fs::exists(Sys / "avi.xml"));
}

TEST_F(ProfileStoreTest, FailedWritesChangeNeitherFileNorList) {
    Store.SetWriter([](TProfile&, const fs::path& Path) {
        throw EXmlSerializerError("Cannot write file \"" + Path.string() + "\": " +
                                  std::error_code(ENOSPC, std::generic_category()).message());
    });
    const auto before = Snapshot();
    const int count = List.Count();
    TProfile* mine = Find("Mine");
    auto values = Edited(*mine, "5000");

    const TProfileStoreResult results[] = {
        Store.Save(*mine, *values),
        Store.SaveAs(*values, "New One"),
        Store.Rename(*mine, *values, "New Name"),
    };
    for (const auto& r : results) {
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.ErrorText.rfind("The profile could not be saved. Cannot write file", 0), 0u) << r.ErrorText;
        EXPECT_NE(r.ErrorText.find("No space left on device"), std::string::npos) << r.ErrorText;
    }
    EXPECT_EQ(mine->Name(), "Mine");
    EXPECT_EQ(mine->VideoBitrate(), "1200");
    EXPECT_EQ(List.Count(), count);
    EXPECT_FALSE(List.NameExists("New One"));
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(ProfileStoreTest, RealFileSystemFailuresAreReported) {
    const int count = List.Count();
    // A user folder that cannot be created: the place is taken by a file.
    TProfileList other;
    other.LoadFromFolder(Sys, true);
    WriteBytes(Dir / "blocked", "");
    TProfileStore blocked(other, Sys, Dir / "blocked");
    TProfileStoreResult r = blocked.SaveAs(*other.Items(0), "Copy");
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.ErrorText.find("Cannot write file"), std::string::npos) << r.ErrorText;
    EXPECT_EQ(other.Count(), 2);

    // A user profile's file that cannot be removed (a non-empty folder stands there).
    fs::create_directories(User / "stuck.xml" / "inside");
    TProfile stuck = *Find("Mine")->Clone();
    stuck.FilePath = User / "stuck.xml";
    r = Store.Delete(stuck);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.ErrorText.rfind("The profile could not be deleted.", 0), 0u) << r.ErrorText;
    EXPECT_EQ(List.Count(), count);

    // A read-only user folder (root may write anyway, so only checked for other users).
    if (::geteuid() != 0) {
        const auto before = Snapshot();
        fs::permissions(User, fs::perms::owner_read | fs::perms::owner_exec);
        TProfile* mine = Find("Mine");
        EXPECT_FALSE(Store.Save(*mine, *Edited(*mine, "1")).Ok);
        EXPECT_FALSE(Store.SaveAs(*mine, "Copy").Ok);
        EXPECT_FALSE(Store.Delete(*mine).Ok);
        fs::permissions(User, fs::perms::owner_all);
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(List.Count(), count);
    }
}
