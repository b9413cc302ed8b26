#pragma once
// Conversion profiles: a named set of conversion settings stored one per XML file, and the list that
// holds the system and user profiles.
//
// Ownership: TProfileList owns its profiles (Remove and Clear free them). Jobs never share a profile
// with the list; they own Clone copies.
// Threading: main thread only.
// Failures: LoadFromFile and SaveToFile raise EXmlSerializerError; LoadFromFolder skips profiles that
// cannot be read or have no Name, silently.
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "XmlSerializer.h"

namespace tessera {

// The persistent properties in declaration order (the order of the attributes in the file): the 25
// every profile file carries, then the optional ones (OptionalProfilePropFirst on), written only when
// they hold a value, so files without them stay as they were and older readers ignore them.
#define TESSERA_PROFILE_PROPERTIES(X) \
    X(SysProfileName)                 \
    X(Name)                           \
    X(SName)                          \
    X(Format)                         \
    X(FileExt)                        \
    X(NormType)                       \
    X(VideoCodec)                     \
    X(FrameSize)                      \
    X(VideoBitrate)                   \
    X(FrameRate)                      \
    X(FrameAspectRatio)               \
    X(AudioCodec)                     \
    X(AudioBitrate)                   \
    X(AudioSampleRate)                \
    X(AudioChannels)                  \
    X(NormTypeCandidates)             \
    X(VideoCodecCandidates)           \
    X(FrameSizeCandidates)            \
    X(VideoBitrateCandidates)         \
    X(FrameRateCandidates)            \
    X(FrameAspectRatioCandidates)     \
    X(AudioCodecCandidates)           \
    X(AudioBitrateCandidates)         \
    X(AudioSampleRateCandidates)      \
    X(AudioChannelsCandidates)        \
    X(AudioLanguage)                  \
    X(VideoQuality)

enum class TProfileProp : int {
#define TESSERA_PROFILE_ENUM(N) pp##N,
    TESSERA_PROFILE_PROPERTIES(TESSERA_PROFILE_ENUM)
#undef TESSERA_PROFILE_ENUM
};
constexpr int ProfilePropCount = 27;
// AudioLanguage: the source's audio track to convert, as an ISO 639-2 code ("eng"); empty or a
// language the source lacks: the default-flagged track, else the one with most channels, else the
// first. VideoQuality: a constant quality in place of VideoBitrate (0-51 for x264/x265, 0-63 for
// VP9/AV1; empty: the bit rate).
constexpr int OptionalProfilePropFirst = int(TProfileProp::ppAudioLanguage);

using TStringList = std::vector<std::string>;

class TProfile : public TSerializable {
public:
    TProfile() = default;

    // Stored text of any property; FileExt, VideoCodec and AudioCodec read through their
    // normalising accessors below, which the serializer uses too.
    const std::string& Stored(TProfileProp P) const { return Values[size_t(P)]; }
    void Set(TProfileProp P, std::string Value) { Values[size_t(P)] = std::move(Value); }
    std::string Get(TProfileProp P) const;
    static const char* PropName(TProfileProp P);

#define TESSERA_PROFILE_ACCESSORS(N)                                              \
    void Set##N(std::string Value) { Set(TProfileProp::pp##N, std::move(Value)); } \
    std::string N() const { return Get(TProfileProp::pp##N); }
    TESSERA_PROFILE_PROPERTIES(TESSERA_PROFILE_ACCESSORS)
#undef TESSERA_PROFILE_ACCESSORS

    // In memory only, never written.
    std::filesystem::path FilePath;
    bool DisableAudio = false;

    bool IsSystemProfile() const { return Stored(TProfileProp::ppSysProfileName).empty(); }
    bool IsAudioOnly() const;
    std::string DisplayName() const;
    std::string ShortName() const;

    TStringList NormTypeItems() const;
    TStringList VideoCodecItems() const;
    TStringList FrameSizeItems() const;
    TStringList VideoBitrateItems() const;
    TStringList FrameRateItems() const;
    TStringList FrameAspectRatioItems() const;
    TStringList AudioCodecItems() const;
    TStringList AudioBitrateItems() const;
    TStringList AudioSampleRateItems() const;
    TStringList AudioChannelsItems() const;

    void LoadFromFile(const std::filesystem::path& Path);
    void SaveToFile(const std::filesystem::path& Path);
    // A copy made through the XML form (so it holds the normalised values); the caller owns it.
    std::unique_ptr<TProfile> Clone() const;
    // Clone whose SysProfileName names the system profile at the root of this profile's family.
    std::unique_ptr<TProfile> CloneAsUserProfile() const;

    std::string ClassName() const override { return "TProfile"; }
    const TPropTable& PublishedProps() const override;

private:
    std::array<std::string, ProfilePropCount> Values;
};

// Splits at every ","; pieces are kept as they are, empty ones included; "" gives no items.
TStringList SplitCandidates(const std::string& Text);

class TProfileList : public TSerializable, public ISerializableList {
public:
    TProfileList() = default;
    TProfileList(const TProfileList&) = delete;
    TProfileList& operator=(const TProfileList&) = delete;

    TProfile* Add();
    TProfile* AddProfile(std::unique_ptr<TProfile> Profile);
    void Clear() { Items_.clear(); }
    int Count() const { return int(Items_.size()); }
    TProfile* Items(int Index) const { return Items_.at(size_t(Index)).get(); }
    void Remove(TProfile* Profile);
    int IndexOf(const TProfile* Profile) const;

    // Loads every "*.xml" file directly in Folder (directory order, no sorting); a file that cannot be
    // read or yields an empty Name is skipped.
    void LoadFromFolder(const std::filesystem::path& Folder, bool ClearFirst);
    TProfile* FindSystemProfile(const TProfile* Profile) const;
    bool NameExists(const std::string& Name) const;
    // The first profile whose DisplayName equals Text, else whose Name equals it (without regard to
    // case); nullptr when none.
    TProfile* FindByDisplayName(const std::string& Text) const;

    std::string ClassName() const override { return "TProfileList"; }
    ISerializableList* AsSerializableList() override { return this; }
    TSerializable* AddSerializableItem() override { return Add(); }
    void ClearSerializableItems() override { Clear(); }
    int SerializableItemCount() const override { return Count(); }
    TSerializable* SerializableItem(int Index) const override { return Items(Index); }

private:
    std::vector<std::unique_ptr<TProfile>> Items_;
};

// Without regard to case for every letter that has two cases, not only ASCII ("Été" equals "éTÉ").
bool SameTextNoCase(const std::string& A, const std::string& B);
bool ContainsNoCase(const std::string& Text, const std::string& Part);

}  // namespace tessera
