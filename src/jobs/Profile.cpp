#include "Profile.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "ztUtils.h"

namespace tessera {

namespace {

char Lower(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

TStringList SplitWithout(const std::string& Text, std::initializer_list<const char*> Skip) {
    TStringList items = SplitCandidates(Text);
    std::erase_if(items, [&](const std::string& s) {
        return std::any_of(Skip.begin(), Skip.end(), [&](const char* k) { return SameTextNoCase(s, k); });
    });
    return items;
}

bool HasXmlExtension(const std::filesystem::path& P) {
    std::string ext = P.extension().string();
    return SameTextNoCase(ext, ".xml");
}

}  // namespace

bool SameTextNoCase(const std::string& A, const std::string& B) { return TStrUtils::SameText(A, B); }

bool ContainsNoCase(const std::string& Text, const std::string& Part) {
    auto it = std::search(Text.begin(), Text.end(), Part.begin(), Part.end(),
                          [](char x, char y) { return Lower(x) == Lower(y); });
    return it != Text.end() || Part.empty();
}

TStringList SplitCandidates(const std::string& Text) {
    TStringList items;
    if (Text.empty()) return items;
    size_t start = 0;
    for (;;) {
        size_t comma = Text.find(',', start);
        if (comma == std::string::npos) {
            items.push_back(Text.substr(start));
            break;
        }
        items.push_back(Text.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

const char* TProfile::PropName(TProfileProp P) {
    static const char* const names[ProfilePropCount] = {
#define TESSERA_PROFILE_NAME(N) #N,
        TESSERA_PROFILE_PROPERTIES(TESSERA_PROFILE_NAME)
#undef TESSERA_PROFILE_NAME
    };
    return names[int(P)];
}

std::string TProfile::Get(TProfileProp P) const {
    const std::string& s = Stored(P);
    switch (P) {
        case TProfileProp::ppFileExt:
            if (!s.empty() && s[0] != '.') return "." + s;
            return s;
        case TProfileProp::ppVideoCodec:
            if (SameTextNoCase(s, "wmv3x")) return "wmv2x";
            return s;
        case TProfileProp::ppAudioCodec:
            if (SameTextNoCase(s, "wma9x") || SameTextNoCase(s, "wmalsl")) return "wma7x";
            return s;
        default:
            return s;
    }
}

bool TProfile::IsAudioOnly() const {
    return Stored(TProfileProp::ppVideoCodec).empty() && Stored(TProfileProp::ppFrameSize).empty() &&
           Stored(TProfileProp::ppVideoBitrate).empty() && Stored(TProfileProp::ppFrameRate).empty() &&
           Stored(TProfileProp::ppFrameAspectRatio).empty();
}

std::string TProfile::DisplayName() const { return Name() + " (" + FileExt() + ")"; }

std::string TProfile::ShortName() const {
    if (!Stored(TProfileProp::ppSName).empty()) return SName();
    std::string ext = FileExt();
    if (ext.size() < 2) return Name();
    std::string s = ext.substr(1);
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TStringList TProfile::NormTypeItems() const { return SplitCandidates(NormTypeCandidates()); }
TStringList TProfile::VideoCodecItems() const { return SplitWithout(VideoCodecCandidates(), {"wmv3x"}); }
TStringList TProfile::FrameSizeItems() const { return SplitCandidates(FrameSizeCandidates()); }
TStringList TProfile::VideoBitrateItems() const { return SplitCandidates(VideoBitrateCandidates()); }
TStringList TProfile::FrameRateItems() const { return SplitCandidates(FrameRateCandidates()); }
TStringList TProfile::FrameAspectRatioItems() const { return SplitCandidates(FrameAspectRatioCandidates()); }
TStringList TProfile::AudioCodecItems() const {
    return SplitWithout(AudioCodecCandidates(), {"wma9x", "wmalsl"});
}
TStringList TProfile::AudioBitrateItems() const { return SplitCandidates(AudioBitrateCandidates()); }
TStringList TProfile::AudioSampleRateItems() const { return SplitCandidates(AudioSampleRateCandidates()); }
TStringList TProfile::AudioChannelsItems() const { return SplitCandidates(AudioChannelsCandidates()); }

const TPropTable& TProfile::PublishedProps() const {
    static const TPropTable table = [] {
        TPropTable t;
        for (int i = 0; i < ProfilePropCount; ++i) {
            auto p = TProfileProp(i);
            TPropInfo info;
            info.Name = PropName(p);
            info.Kind = TPropKind::pkString;
            info.GetString = [p](const TSerializable& o) { return static_cast<const TProfile&>(o).Get(p); };
            info.SetString = [p](TSerializable& o, const std::string& v) { static_cast<TProfile&>(o).Set(p, v); };
            info.OmitWhenEmpty = i >= OptionalProfilePropFirst;
            t.push_back(std::move(info));
        }
        return t;
    }();
    return table;
}

void TProfile::LoadFromFile(const std::filesystem::path& Path) {
    TXmlSerializer::LoadFromFile(*this, Path);
    FilePath = Path;
}

void TProfile::SaveToFile(const std::filesystem::path& Path) {
    FilePath = Path;
    TXmlSerializer::SaveToFile(*this, Path);
}

std::unique_ptr<TProfile> TProfile::Clone() const {
    auto copy = std::make_unique<TProfile>();
    TXmlSerializer::LoadFromString(*copy, TXmlSerializer::SaveToString(const_cast<TProfile&>(*this)));
    copy->FilePath = FilePath;
    copy->DisableAudio = DisableAudio;
    return copy;
}

std::unique_ptr<TProfile> TProfile::CloneAsUserProfile() const {
    auto copy = Clone();
    copy->SetSysProfileName(IsSystemProfile() ? Name() : SysProfileName());
    return copy;
}

TProfile* TProfileList::Add() { return AddProfile(std::make_unique<TProfile>()); }

TProfile* TProfileList::AddProfile(std::unique_ptr<TProfile> Profile) {
    Items_.push_back(std::move(Profile));
    return Items_.back().get();
}

int TProfileList::IndexOf(const TProfile* Profile) const {
    for (size_t i = 0; i < Items_.size(); ++i)
        if (Items_[i].get() == Profile) return int(i);
    return -1;
}

void TProfileList::Remove(TProfile* Profile) {
    int i = IndexOf(Profile);
    if (i >= 0) Items_.erase(Items_.begin() + i);
}

void TProfileList::LoadFromFolder(const std::filesystem::path& Folder, bool ClearFirst) {
    if (ClearFirst) Clear();
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code dirEc;
        if (it->is_directory(dirEc)) continue;
        if (HasXmlExtension(it->path())) files.push_back(it->path());
    }
    for (const auto& file : files) {
        TProfile* p = Add();
        try {
            p->LoadFromFile(file);
        } catch (...) {
            p->SetName("");
        }
        if (p->Name().empty()) Remove(p);
    }
}

TProfile* TProfileList::FindSystemProfile(const TProfile* Profile) const {
    if (!Profile || Profile->IsSystemProfile()) return nullptr;
    for (const auto& p : Items_)
        if (p->IsSystemProfile() && SameTextNoCase(p->Name(), Profile->SysProfileName())) return p.get();
    return nullptr;
}

bool TProfileList::NameExists(const std::string& Name) const {
    return std::any_of(Items_.begin(), Items_.end(), [&](const auto& p) { return SameTextNoCase(p->Name(), Name); });
}

TProfile* TProfileList::FindByDisplayName(const std::string& Text) const {
    for (const auto& p : Items_)
        if (SameTextNoCase(p->DisplayName(), Text)) return p.get();
    for (const auto& p : Items_)
        if (SameTextNoCase(p->Name(), Text)) return p.get();
    return nullptr;
}

}  // namespace tessera
