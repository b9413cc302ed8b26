// Profile model, XML byte form and the profile folder loader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "Profile.h"
#include "TempDir.h"

using namespace tessera;
using tessera::testing::ReadBytes;
using tessera::testing::TTempDir;
using tessera::testing::WriteBytes;

namespace {

const std::string Decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

std::filesystem::path Golden() { return std::filesystem::path(TESSERA_JOBS_TEST_DATA) / "golden_profile.xml"; }

// A file with only the given attributes.
std::string ProfileXml(const std::string& Attributes) { return Decl + "<TProfile " + Attributes + "></TProfile>\r\n"; }

}  // namespace

TEST(ProfileXml, GoldenFileRoundTripsByteForByte) {
    TTempDir dir;
    TProfile p;
    p.LoadFromFile(Golden());
    EXPECT_EQ(p.Name(), "My AVI & \"friends\"");
    EXPECT_EQ(p.FrameSizeCandidates(), "auto,320x240 <QVGA>,640x480 VGA");
    EXPECT_EQ(p.FilePath, Golden());
    p.SaveToFile(dir / "out.xml");
    EXPECT_EQ(ReadBytes(dir / "out.xml"), ReadBytes(Golden()));
    EXPECT_EQ(TXmlSerializer::SaveToString(p), ReadBytes(Golden()));
}

TEST(ProfileXml, EmptyProfileWritesAllAttributesInOrder) {
    TProfile p;
    std::string expected = Decl + "<TProfile";
    for (int i = 0; i < OptionalProfilePropFirst; ++i)
        expected += std::string(" ") + TProfile::PropName(TProfileProp(i)) + "=\"\"";
    expected += "></TProfile>\r\n";
    EXPECT_EQ(TXmlSerializer::SaveToString(p), expected);
}

// The optional attributes appear only with a value, after the 25, and read back; a file without them
// reads them empty.
TEST(ProfileXml, OptionalAttributesAreWrittenOnlyWithAValue) {
    TProfile p;
    p.SetName("Q");
    p.SetVideoQuality("23");
    const std::string text = TXmlSerializer::SaveToString(p);
    EXPECT_NE(text.find("AudioChannelsCandidates=\"\" VideoQuality=\"23\">"), std::string::npos) << text;
    EXPECT_EQ(text.find("AudioLanguage"), std::string::npos);
    p.SetAudioLanguage("deu");
    TProfile back;
    TXmlSerializer::LoadFromString(back, TXmlSerializer::SaveToString(p));
    EXPECT_EQ(back.AudioLanguage(), "deu");
    EXPECT_EQ(back.VideoQuality(), "23");
    EXPECT_EQ(p.Clone()->AudioLanguage(), "deu");
    TProfile old;
    old.SetAudioLanguage("x");
    TXmlSerializer::LoadFromString(old, Decl + "<TProfile Name=\"Old\"></TProfile>\r\n");
    EXPECT_EQ(old.AudioLanguage(), "x");  // an absent attribute keeps the value, as for the 25
    EXPECT_EQ(old.Name(), "Old");
}

TEST(ProfileXml, ValueEscapingAndLineEnds) {
    struct Case {
        std::string Value, Written, ReadBack;
    };
    const Case cases[] = {
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f", "a&b<c>d\"e'f"},
        {std::string("x\x01y\x1fz\x7f", 7), "xyz\x7f", "xyz\x7f"},  // control characters left out
        {"tab\there", "tab\there", "tab\there"},
        {"two\r\nlines", "two\r\r\nlines", "two\r\nlines"},  // CR LF survives a save and load
        {"lf\nonly", "lf\r\nonly", "lf\nonly"},
        // Every mix of line ends reads back as it was saved (a lone CR, a blank line, LF CR, CR CR LF).
        {"cr\ronly", "cr\ronly", "cr\ronly"},
        {"blank\n\nline", "blank\r\n\r\nline", "blank\n\nline"},
        {"lf\n\rcr", "lf\r\n\rcr", "lf\n\rcr"},
        {"a\r\r\nb", "a\r\r\r\nb", "a\r\r\nb"},
        {"end\r", "end\r", "end\r"},
        {"caf\xc3\xa9 \xe5\x90\x8d", "caf\xc3\xa9 \xe5\x90\x8d", "caf\xc3\xa9 \xe5\x90\x8d"},  // UTF-8 as is
    };
    for (const auto& c : cases) {
        TProfile p;
        p.SetName(c.Value);
        std::string xml = TXmlSerializer::SaveToString(p);
        EXPECT_NE(xml.find(" Name=\"" + c.Written + "\" "), std::string::npos) << xml;
        TProfile back;
        TXmlSerializer::LoadFromString(back, xml);
        EXPECT_EQ(back.Name(), c.ReadBack);
    }
}

// What a file holds reads as the value it stands for: references of any kind, the writer's CR LF,
// and what is no reference stays as it is.
TEST(ProfileXml, StoredTextReadsAsItsValue) {
    const std::pair<std::string, std::string> cases[] = {
        {"a&#13;&#10;b", "a\r\nb"},         {"a&#10;&#10;b", "a\n\nb"},
        {"euro &#x20AC; &#8364;", "euro \xe2\x82\xac \xe2\x82\xac"}, {"&lt;&amp;&gt;&quot;&apos;", "<&>\"'"},
        {"a\r\nb", "a\nb"},                 {"odd &foo; &#0; &#xD800; & ;", "odd &foo; &#0; &#xD800; & ;"},
    };
    for (const auto& [stored, value] : cases) {
        TProfile p;
        TXmlSerializer::LoadFromString(p, ProfileXml("Name=\"" + stored + "\""));
        EXPECT_EQ(p.Name(), value) << stored;
    }
}

TEST(ProfileXml, SaveWritesNormalisedValues) {
    struct Case {
        TProfileProp Prop;
        std::string Stored, Written;
    };
    const Case cases[] = {
        {TProfileProp::ppFileExt, "mp4", ".mp4"},     {TProfileProp::ppFileExt, ".mkv", ".mkv"},
        {TProfileProp::ppFileExt, "", ""},            {TProfileProp::ppVideoCodec, "WMV3X", "wmv2x"},
        {TProfileProp::ppVideoCodec, "wmv3", "wmv3"}, {TProfileProp::ppAudioCodec, "wmalsl", "wma7x"},
        {TProfileProp::ppAudioCodec, "WMA9x", "wma7x"}, {TProfileProp::ppAudioCodec, "wma8x", "wma8x"},
    };
    for (const auto& c : cases) {
        TProfile p;
        p.Set(c.Prop, c.Stored);
        std::string attr = std::string(" ") + TProfile::PropName(c.Prop) + "=\"" + c.Written + "\"";
        EXPECT_NE(TXmlSerializer::SaveToString(p).find(attr), std::string::npos) << attr;
        EXPECT_EQ(p.Clone()->Stored(c.Prop), c.Written);
    }
}

TEST(ProfileXml, ReadingRules) {
    TProfile p;
    p.SetFormat("kept");
    p.SetName("old");
    // Case-sensitive names, extra attributes ignored, element name not checked, missing keep values.
    TXmlSerializer::LoadFromString(p, Decl + "<Other name=\"lower\" Name=\"N\" Extra=\"1\" FileExt=\"ogg\"/>");
    EXPECT_EQ(p.Name(), "N");
    EXPECT_EQ(p.Format(), "kept");
    EXPECT_EQ(p.FileExt(), ".ogg");

    TProfile q;
    q.SetName("stays");
    TXmlSerializer::LoadFromString(q, Decl + "<TProfile name=\"lower\" NAME=\"upper\"/>");
    EXPECT_EQ(q.Name(), "stays");

    // Blank text does nothing; a byte-order mark and LF-only line ends read as well.
    TXmlSerializer::LoadFromString(q, "  \r\n ");
    EXPECT_EQ(q.Name(), "stays");
    TXmlSerializer::LoadFromString(q, "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<TProfile Name=\"bom\"/>\n");
    EXPECT_EQ(q.Name(), "bom");
}

TEST(ProfileXml, MalformedTextRaisesClearError) {
    const char* bad[] = {"<TProfile Name=\"x\"", "<TProfile Name=x/>", "not xml at all", "<a></b>",
                         "<?xml version=\"1.0\"?>"};
    for (const char* text : bad) {
        TProfile p;
        p.SetName("before");
        try {
            TXmlSerializer::LoadFromString(p, text);
            ADD_FAILURE() << "no error for " << text;
        } catch (const EXmlSerializerError& e) {
            EXPECT_NE(std::string(e.what()).find("XML"), std::string::npos) << e.what();
        }
    }
}

TEST(ProfileModel, DerivedValues) {
    struct Case {
        std::string Name, SName, FileExt, Display, Short;
    };
    const Case cases[] = {
        {"AVI", "", "avi", "AVI (.avi)", "AVI"},    {"MP4 H.264", "", ".mp4", "MP4 H.264 (.mp4)", "MP4"},
        {"DVD", "dvd", "mpg", "DVD (.mpg)", "dvd"}, {"Odd", "", ".", "Odd (.)", "Odd"},
        {"None", "", "", "None ()", "None"},
    };
    for (const auto& c : cases) {
        TProfile p;
        p.SetName(c.Name);
        p.SetSName(c.SName);
        p.SetFileExt(c.FileExt);
        EXPECT_EQ(p.DisplayName(), c.Display);
        EXPECT_EQ(p.ShortName(), c.Short);
    }
    TProfile p;
    EXPECT_TRUE(p.IsSystemProfile());
    EXPECT_TRUE(p.IsAudioOnly());
    p.SetAudioCodec("mp3");
    EXPECT_TRUE(p.IsAudioOnly());
    p.SetFrameRate("auto");
    EXPECT_FALSE(p.IsAudioOnly());
    p.SetSysProfileName("AVI");
    EXPECT_FALSE(p.IsSystemProfile());
}

TEST(ProfileModel, CandidateLists) {
    struct Case {
        std::string Text;
        TStringList Items;
    };
    const Case cases[] = {
        {"", {}},
        {"1000,,2000,", {"1000", "", "2000", ""}},
        {" a , b", {" a ", " b"}},
        {",", {"", ""}},
    };
    for (const auto& c : cases) {
        TProfile p;
        p.SetVideoBitrateCandidates(c.Text);
        p.SetAudioChannelsCandidates(c.Text);
        EXPECT_EQ(p.VideoBitrateItems(), c.Items) << c.Text;
        EXPECT_EQ(p.AudioChannelsItems(), c.Items) << c.Text;
    }
    TProfile p;
    p.SetVideoCodecCandidates("wmv1x,WMV3x,wmv2x");
    p.SetAudioCodecCandidates("wma7x,wma9x,WMALSL,wma8x");
    EXPECT_EQ(p.VideoCodecItems(), (TStringList{"wmv1x", "wmv2x"}));
    EXPECT_EQ(p.AudioCodecItems(), (TStringList{"wma7x", "wma8x"}));
}

TEST(ProfileModel, CloneKeepsMemoryOnlyMembersAndUserCloneNamesItsRoot) {
    TProfile sys;
    sys.SetName("AVI");
    sys.SetFileExt("avi");
    sys.FilePath = "/x/AVI.xml";
    sys.DisableAudio = true;
    auto c = sys.Clone();
    EXPECT_EQ(c->FilePath, sys.FilePath);
    EXPECT_TRUE(c->DisableAudio);
    EXPECT_EQ(c->Stored(TProfileProp::ppFileExt), ".avi");
    auto user = sys.CloneAsUserProfile();
    EXPECT_EQ(user->SysProfileName(), "AVI");
    user->SetName("Mine");
    auto grandchild = user->CloneAsUserProfile();
    EXPECT_EQ(grandchild->SysProfileName(), "AVI");
}

TEST(ProfileStore, LoadFromFolderRules) {
    TTempDir sys, user;
    WriteBytes(sys / "a.xml", ProfileXml("Name=\"AVI\" FileExt=\"avi\""));
    WriteBytes(sys / "b.XML", ProfileXml("Name=\"avi\" FileExt=\"mp4\""));  // duplicate name, any case
    WriteBytes(sys / "noname.xml", ProfileXml("FileExt=\"avi\""));
    WriteBytes(sys / "emptyname.xml", ProfileXml("Name=\"\""));
    WriteBytes(sys / "lower.xml", ProfileXml("name=\"lower\""));
    WriteBytes(sys / "empty.xml", "");
    WriteBytes(sys / "broken.xml", "<TProfile Name=\"Broken\"");
    WriteBytes(sys / "notxml.txt", ProfileXml("Name=\"Text\""));
    std::filesystem::create_directory(sys / "dir.xml");
    std::filesystem::create_directory(sys / "sub");
    WriteBytes(sys / "sub" / "deep.xml", ProfileXml("Name=\"Deep\""));
    ASSERT_EQ(::mkfifo((sys / "fifo.xml").c_str(), 0600), 0);  // must not block the loader
    WriteBytes(user / "u.xml", ProfileXml("SysProfileName=\"avi\" Name=\"Mine\""));
    WriteBytes(user / "orphan.xml", ProfileXml("SysProfileName=\"Gone\" Name=\"Orphan\""));

    TProfileList list;
    list.Add()->SetName("cleared");
    list.LoadFromFolder(sys.Path(), true);
    std::set<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.insert(list.Items(i)->Name());
    EXPECT_EQ(names, (std::set<std::string>{"AVI", "avi"}));

    list.LoadFromFolder(user.Path(), false);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_TRUE(list.Items(0)->IsSystemProfile());
    EXPECT_TRUE(list.Items(1)->IsSystemProfile());
    EXPECT_FALSE(list.Items(2)->IsSystemProfile());
    EXPECT_TRUE(list.NameExists("MINE"));
    EXPECT_FALSE(list.NameExists("Deep"));

    TProfile* mine = nullptr;
    TProfile* orphan = nullptr;
    for (int i = 2; i < 4; ++i) (list.Items(i)->Name() == "Mine" ? mine : orphan) = list.Items(i);
    ASSERT_TRUE(mine && orphan);
    EXPECT_EQ(list.FindSystemProfile(mine), list.Items(0));  // the first of the duplicates
    EXPECT_EQ(list.FindSystemProfile(orphan), nullptr);
    EXPECT_EQ(list.FindSystemProfile(list.Items(0)), nullptr);
    EXPECT_EQ(mine->FilePath, user.Path() / "u.xml");

    list.LoadFromFolder(user.Path(), false);  // a second load duplicates every user profile
    EXPECT_EQ(list.Count(), 6);
    list.Remove(mine);
    EXPECT_EQ(list.Count(), 5);
    list.LoadFromFolder(sys.Path() / "missing", true);
    EXPECT_EQ(list.Count(), 0);
}

TEST(ProfileStore, FindByDisplayNameThenName) {
    TProfileList list;
    TProfile* a = list.Add();
    a->SetName("MP4");
    a->SetFileExt("mp4");
    TProfile* b = list.Add();
    b->SetName("MP4 (.mp4)");
    b->SetFileExt("m4v");
    EXPECT_EQ(list.FindByDisplayName("mp4 (.mp4)"), a);
    EXPECT_EQ(list.FindByDisplayName("MP4 (.mp4) (.m4v)"), b);
    EXPECT_EQ(list.FindByDisplayName("mp4"), a);
    EXPECT_EQ(list.FindByDisplayName("nothing"), nullptr);
}

TEST(ProfileStore, FailedSaveKeepsTheOldFileWhole) {
    TTempDir dir;
    TProfile p;
    p.SetName("First");
    p.SaveToFile(dir / "p.xml");
    const std::string before = ReadBytes(dir / "p.xml");

    // A folder that cannot exist (its parent is a file): an error naming the file, nothing written.
    p.SetName("Second");
    try {
        p.SaveToFile(dir / "p.xml" / "q.xml");
        ADD_FAILURE() << "no error";
    } catch (const EXmlSerializerError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot write file"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadBytes(dir / "p.xml"), before);

    // Read-only folder (skipped as root, who may write anyway): the old file stays as it was.
    if (::geteuid() != 0) {
        std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_THROW(p.SaveToFile(dir / "p.xml"), EXmlSerializerError);
        std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all);
        EXPECT_EQ(ReadBytes(dir / "p.xml"), before);
    }

    // A successful save replaces the file and leaves no temporary file behind.
    p.SaveToFile(dir / "p.xml");
    TProfile back;
    back.LoadFromFile(dir / "p.xml");
    EXPECT_EQ(back.Name(), "Second");
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
    EXPECT_EQ(files, 1);
}

TEST(ProfileStore, UnreadableFilesRaiseClearErrors) {
    TTempDir dir;
    WriteBytes(dir / "big.xml", std::string(TXmlSerializer::MaxFileSize + 1, ' '));
    std::filesystem::create_directory(dir / "folder.xml");
    struct Case {
        std::filesystem::path Path;
        std::string Fragment;
    };
    const Case cases[] = {{dir / "missing.xml", "Cannot open"},
                          {dir / "big.xml", "too large"},
                          {dir / "folder.xml", "not a regular file"}};
    for (const auto& c : cases) {
        TProfile p;
        try {
            p.LoadFromFile(c.Path);
            ADD_FAILURE() << c.Path;
        } catch (const EXmlSerializerError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Fragment), std::string::npos) << e.what();
        }
    }
}

// The serializer's other kinds: ordinals, floats, nested objects and list items.
namespace {

struct TEntry : TSerializable {
    std::string Title;
    int64_t Count = 0;
    bool Read = false;
    double Date = 0;
    std::string ClassName() const override { return "TEntry"; }
    const TPropTable& PublishedProps() const override {
        static const TPropTable t = [] {
            TPropTable t(4);
            t[0].Name = "Title";
            t[0].Kind = TPropKind::pkString;
            t[0].GetString = [](const TSerializable& o) { return static_cast<const TEntry&>(o).Title; };
            t[0].SetString = [](TSerializable& o, const std::string& v) { static_cast<TEntry&>(o).Title = v; };
            t[1].Name = "Count";
            t[1].Kind = TPropKind::pkInt64;
            t[1].GetOrdinal = [](const TSerializable& o) { return static_cast<const TEntry&>(o).Count; };
            t[1].SetOrdinal = [](TSerializable& o, int64_t v) { static_cast<TEntry&>(o).Count = v; };
            t[2].Name = "Read";
            t[2].Kind = TPropKind::pkEnumeration;
            t[2].GetOrdinal = [](const TSerializable& o) { return int64_t(static_cast<const TEntry&>(o).Read); };
            t[2].SetOrdinal = [](TSerializable& o, int64_t v) { static_cast<TEntry&>(o).Read = v != 0; };
            t[3].Name = "Date";
            t[3].Kind = TPropKind::pkFloat;
            t[3].GetFloat = [](const TSerializable& o) { return static_cast<const TEntry&>(o).Date; };
            t[3].SetFloat = [](TSerializable& o, double v) { static_cast<TEntry&>(o).Date = v; };
            return t;
        }();
        return t;
    }
};

struct TEntries : TSerializable, ISerializableList {
    TEntry Header;
    std::vector<std::unique_ptr<TEntry>> Items;
    std::string ClassName() const override { return "TEntries"; }
    const TPropTable& PublishedProps() const override {
        static const TPropTable t = [] {
            TPropTable t(1);
            t[0].Name = "Header";
            t[0].Kind = TPropKind::pkClass;
            t[0].GetObject = [](TSerializable& o) -> TSerializable* { return &static_cast<TEntries&>(o).Header; };
            return t;
        }();
        return t;
    }
    ISerializableList* AsSerializableList() override { return this; }
    TSerializable* AddSerializableItem() override { return Items.emplace_back(std::make_unique<TEntry>()).get(); }
    void ClearSerializableItems() override { Items.clear(); }
    int SerializableItemCount() const override { return int(Items.size()); }
    TSerializable* SerializableItem(int i) const override { return Items[size_t(i)].get(); }
};

}  // namespace

TEST(XmlSerializer, OtherKindsNestedObjectsAndListsRoundTrip) {
    TEntries e;
    e.Header.Title = "head";
    e.Header.Count = -9000000000LL;
    e.Header.Date = 46000.5;
    for (int i = 0; i < 2; ++i) {
        auto* it = static_cast<TEntry*>(e.AddSerializableItem());
        it->Title = "item" + std::to_string(i);
        it->Read = i == 1;
        it->Date = 0.1 + 0.2;
    }
    std::string xml = TXmlSerializer::SaveToString(e);
    EXPECT_EQ(xml, Decl +
                       "<TEntries>\r\n"
                       "<Header Title=\"head\" Count=\"-9000000000\" Read=\"0\" Date=\"46000.5\"></Header>\r\n"
                       "<TEntry IsListItem=\"1\" Title=\"item0\" Count=\"0\" Read=\"0\" Date=\"0.3\"></TEntry>\r\n"
                       "<TEntry IsListItem=\"1\" Title=\"item1\" Count=\"0\" Read=\"1\" Date=\"0.3\"></TEntry>\r\n"
                       "</TEntries>\r\n");
    TEntries back;
    back.AddSerializableItem();  // cleared by the read
    std::istringstream in(xml);
    TXmlSerializer::LoadFromStream(back, in);
    EXPECT_EQ(back.Header.Count, -9000000000LL);
    EXPECT_DOUBLE_EQ(back.Header.Date, 46000.5);
    ASSERT_EQ(back.Items.size(), 2u);
    EXPECT_TRUE(back.Items[1]->Read);
    EXPECT_EQ(back.Items[1]->Title, "item1");

    // A list item element is never read as the nested object; "true" counts as a list item mark.
    TEntries other;
    TXmlSerializer::LoadFromString(other, "<TEntries><Header IsListItem=\"true\" Title=\"x\"/></TEntries>");
    EXPECT_EQ(other.Header.Title, "");
    EXPECT_EQ(other.Items.size(), 1u);

    // A number that does not convert ends the whole read with an error.
    for (const char* bad : {"<E><Header Date=\"1,5\"/></E>", "<E><Header Count=\"12x\"/></E>"}) {
        TEntries t;
        EXPECT_THROW(TXmlSerializer::LoadFromString(t, bad), EXmlSerializerError) << bad;
    }

    // The iterator walks the declared order, filtered by kind.
    std::vector<std::string> names;
    TEntry entry;
    for (TPublishedPropIterator it(entry, {TPropKind::pkFloat, TPropKind::pkString}); it.Next();)
        names.push_back(it.Current().Name());
    EXPECT_EQ(names, (std::vector<std::string>{"Title", "Date"}));

    // A stream positioned at its end reads nothing.
    std::istringstream done(xml);
    done.seekg(0, std::ios::end);
    done.get();
    TEntries untouched;
    untouched.Header.Title = "keep";
    TXmlSerializer::LoadFromStream(untouched, done);
    EXPECT_EQ(untouched.Header.Title, "keep");
}

// The shipped system profiles: canonical byte form, unique names, defaults offered by their lists.
TEST(SystemProfiles, ShippedSetIsCanonicalAndConsistent) {
    TProfileList list;
    list.LoadFromFolder(TESSERA_PROFILES_DIR, true);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(TESSERA_PROFILES_DIR)) files += e.path().extension() == ".xml";
    ASSERT_EQ(list.Count(), files);
    EXPECT_GE(list.Count(), 30);
    std::set<std::string> names, displayNames;
    for (int i = 0; i < list.Count(); ++i) {
        TProfile* p = list.Items(i);
        SCOPED_TRACE(p->FilePath.string());
        EXPECT_TRUE(p->IsSystemProfile());
        EXPECT_FALSE(p->FileExt().empty());
        std::string lower = p->Name();
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(names.insert(lower).second);
        EXPECT_TRUE(displayNames.insert(p->DisplayName()).second);
        EXPECT_EQ(TXmlSerializer::SaveToString(*p), ReadBytes(p->FilePath));

        const std::pair<std::string, TStringList> pairs[] = {
            {p->NormType(), p->NormTypeItems()},
            {p->Stored(TProfileProp::ppVideoCodec), SplitCandidates(p->VideoCodecCandidates())},
            {p->FrameSize(), p->FrameSizeItems()},
            {p->VideoBitrate(), p->VideoBitrateItems()},
            {p->FrameRate(), p->FrameRateItems()},
            {p->FrameAspectRatio(), p->FrameAspectRatioItems()},
            {p->Stored(TProfileProp::ppAudioCodec), SplitCandidates(p->AudioCodecCandidates())},
            {p->AudioBitrate(), p->AudioBitrateItems()},
            {p->AudioSampleRate(), p->AudioSampleRateItems()},
            {p->AudioChannels(), p->AudioChannelsItems()},
        };
        for (const auto& [value, items] : pairs) {
            if (value.empty()) continue;
            EXPECT_NE(std::find(items.begin(), items.end(), value), items.end()) << value << " not offered";
        }
    }
}
