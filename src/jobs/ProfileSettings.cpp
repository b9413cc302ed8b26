#include "ProfileSettings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "AVProbe.h"
#include "FFmpegProfile.h"

namespace tessera {

TValueBox TProfileSettings::FillValueBox(const TStringList& Candidates, const std::string& Value) {
    TValueBox box;
    box.Items = Candidates;
    for (size_t i = 0; i < box.Items.size(); ++i)
        if (SameTextNoCase(box.Items[i], Value)) {
            box.ItemIndex = int(i);
            break;
        }
    if (box.ItemIndex < 0) {
        box.Items.insert(box.Items.begin(), Value);
        box.ItemIndex = 0;
    }
    box.Enabled = box.Items.size() > 1;
    return box;
}

TProfileSettingsState TProfileSettings::State(const TProfile& Profile, bool CanChange) {
    TProfileSettingsState s;
    s.UserActionsEnabled = CanChange && !Profile.IsSystemProfile();
    s.VideoEnabled = !Profile.IsAudioOnly();
    s.DisableAudio = Profile.DisableAudio;
    auto& b = s.Boxes;
    // The codecs as read through their normalising accessors, the others as stored.
    b[pbVideoCodec] = FillValueBox(Profile.VideoCodecItems(), Profile.VideoCodec());
    b[pbVideoSize] = FillValueBox(Profile.FrameSizeItems(), Profile.Stored(TProfileProp::ppFrameSize));
    b[pbVideoBitrate] = FillValueBox(Profile.VideoBitrateItems(), Profile.Stored(TProfileProp::ppVideoBitrate));
    b[pbFrameRate] = FillValueBox(Profile.FrameRateItems(), Profile.Stored(TProfileProp::ppFrameRate));
    b[pbAspectRatio] = FillValueBox(Profile.FrameAspectRatioItems(), Profile.Stored(TProfileProp::ppFrameAspectRatio));
    b[pbAudioCodec] = FillValueBox(Profile.AudioCodecItems(), Profile.AudioCodec());
    b[pbAudioBitrate] = FillValueBox(Profile.AudioBitrateItems(), Profile.Stored(TProfileProp::ppAudioBitrate));
    b[pbSampleRate] = FillValueBox(Profile.AudioSampleRateItems(), Profile.Stored(TProfileProp::ppAudioSampleRate));
    b[pbChannels] = FillValueBox(Profile.AudioChannelsItems(), Profile.Stored(TProfileProp::ppAudioChannels));
    s.NormTypeShown = s.VideoEnabled && !Profile.Stored(TProfileProp::ppNormType).empty() &&
                      !Profile.Stored(TProfileProp::ppNormTypeCandidates).empty();
    if (s.NormTypeShown)
        b[pbNormType] = FillValueBox(Profile.NormTypeItems(), Profile.Stored(TProfileProp::ppNormType));
    return s;
}

void TProfileSettings::Apply(TProfile& Profile, const std::array<std::string, pbCount>& Texts, bool NormTypeShown,
                             bool DisableAudio) {
    Profile.SetVideoCodec(Texts[pbVideoCodec]);
    Profile.SetFrameSize(Texts[pbVideoSize]);
    Profile.SetVideoBitrate(Texts[pbVideoBitrate]);
    Profile.SetFrameRate(Texts[pbFrameRate]);
    Profile.SetFrameAspectRatio(Texts[pbAspectRatio]);
    Profile.SetAudioCodec(Texts[pbAudioCodec]);
    Profile.SetAudioBitrate(Texts[pbAudioBitrate]);
    Profile.SetAudioSampleRate(Texts[pbSampleRate]);
    Profile.SetAudioChannels(Texts[pbChannels]);
    if (NormTypeShown) Profile.SetNormType(Texts[pbNormType]);
    Profile.DisableAudio = DisableAudio;
}

int TProfileSettings::QualityMax(const std::string& VideoCodec) {
    // The encoder and scale the translation itself takes for the profile's codec name.
    return TFFmpegProfile::QualityMax(TFFmpegProfile::VideoEncoder(VideoCodec));
}

TStringList TProfileSettings::AudioTrackLanguages(const std::filesystem::path& FileName, TCustomAVProbe& Probe) {
    TStringList Languages;
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Languages;
    try {
        if (!Probe.LoadFile(FileName)) return Languages;
        for (int I = 0; I < Probe.StreamCount(); ++I) {
            TAudioStreamInfo Info;
            if (Probe.FormatContext()->streams[I]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
            Probe.GetAudioStreamInfo(I, Info);
            const std::string Code = TFFmpegProfile::AudioTrackLanguage(Info.Language);
            if (!Code.empty() && Code != "und" && std::find(Languages.begin(), Languages.end(), Code) == Languages.end())
                Languages.push_back(Code);
        }
    } catch (const std::runtime_error&) {
        // media libraries not loaded: nothing known about the tracks
    }
    Probe.CloseFile();
    return Languages;
}

const TStringList& TProfileSettings::CommonLanguages() {
    static const TStringList Codes = {"eng", "deu", "fra", "spa", "ita", "por", "nld", "pol", "rus",
                                      "jpn", "zho", "kor", "ara", "tur", "swe", "dan", "nor", "fin"};
    return Codes;
}

}  // namespace tessera
