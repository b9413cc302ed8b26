// The built-in presets, the translation of option names and values today's libraries no longer
// accept, and ApplyPreset.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FFmpegOptions.h"
#include "FFmpegOptionsText.h"

namespace tessera {

using namespace opttext;

namespace {

// The presets as they were written for the 2009 libx264 wrapper; TranslateLegacyOption turns each
// line into what today's libraries accept.
constexpr TOptionsPreset Presets[] = {
    {"libx264-baseline",
     "coder=0\nbf=0\nflags2=-wpred-dct8x8\n"},
    {"libx264-default",
     "coder=1\nflags=+loop\ncmp=+chroma\npartitions=+parti8x8+parti4x4+partp8x8+partb8x8\n"
     "me_method=hex\nsubq=7\nme_range=16\ng=250\nkeyint_min=25\nsc_threshold=40\n"
     "i_qfactor=0.71\nb_strategy=1\nqcomp=0.6\nqmin=10\nqmax=51\nqdiff=4\nbf=3\nrefs=3\n"
     "directpred=1\ntrellis=1\nflags2=+mixed_refs+wpred+dct8x8+fastpskip\n"},
    {"libx264-fastfirstpass",
     "coder=1\nflags=+loop\ncmp=+chroma\n"
     "partitions=-parti8x8-parti4x4-partp8x8-partp4x4-partb8x8\nme_method=dia\nsubq=1\n"
     "me_range=16\ng=250\nkeyint_min=25\nsc_threshold=40\ni_qfactor=0.71\nb_strategy=1\n"
     "qcomp=0.6\nqmin=10\nqmax=51\nqdiff=4\nbf=3\nrefs=1\ndirectpred=3\ntrellis=0\n"
     "flags2=-bpyramid-wpred-mixed_refs-dct8x8+fastpskip\n"},
    {"libx264-hq",
     "coder=1\nflags=+loop\ncmp=+chroma\npartitions=+parti8x8+parti4x4+partp8x8+partb8x8\n"
     "me_method=umh\nsubq=8\nme_range=16\ng=250\nkeyint_min=25\nsc_threshold=40\n"
     "i_qfactor=0.71\nb_strategy=2\nqcomp=0.6\nqmin=10\nqmax=51\nqdiff=4\nbf=3\nrefs=4\n"
     "directpred=3\ntrellis=1\nflags2=+wpred+mixed_refs+dct8x8+fastpskip\n"},
    {"libx264-ipod320",
     "coder=0\nbf=0\nflags2=-wpred-dct8x8\nlevel=13\nmaxrate=768000\nbufsize=3000000\n"},
    {"libx264-ipod640",
     "coder=0\nbf=0\nrefs=1\nflags2=-wpred-dct8x8\nlevel=30\nmaxrate=10000000\n"
     "bufsize=10000000\n"},
    {"libx264-lossless_fast",
     "coder=0\nflags=+loop\ncmp=+chroma\n"
     "partitions=-parti8x8+parti4x4+partp8x8-partp4x4-partb8x8\nme_method=hex\nsubq=3\n"
     "me_range=16\ng=250\nkeyint_min=25\nsc_threshold=40\ni_qfactor=0.71\nb_strategy=1\n"
     "qcomp=0.6\nqmin=10\nqmax=51\nqdiff=4\ndirectpred=1\nflags2=+fastpskip\ncqp=0\n"},
    {"libx264-lossless_max",
     "coder=1\nflags=+loop\ncmp=+chroma\n"
     "partitions=+parti8x8+parti4x4+partp8x8+partp4x4-partb8x8\nme_method=esa\nsubq=8\n"
     "me_range=16\ng=250\nkeyint_min=25\nsc_threshold=40\ni_qfactor=0.71\nb_strategy=1\n"
     "qcomp=0.6\nqmin=10\nqmax=51\nqdiff=4\nrefs=16\ndirectpred=1\n"
     "flags2=+mixed_refs+dct8x8+fastpskip\ncqp=0\n"},
    {"libx264-lossless_medium",
     "coder=1\nflags=+loop\ncmp=+chroma\n"
     "partitions=-parti8x8+parti4x4+partp8x8+partp4x4-partb8x8\nme_method=hex\nsubq=5\n"
     "me_range=16\ng=250\nkeyint_min=25\nsc_threshold=40\ni_qfactor=0.71\nb_strategy=1\n"
     "qcomp=0.6\nqmin=10\nqmax=51\nqdiff=4\ndirectpred=1\nflags2=+fastpskip\ncqp=0\n"},
    {"libx264-lossless_slow",
     "coder=1\nflags=+loop\ncmp=+chroma\n"
     "partitions=+parti8x8+parti4x4+partp8x8+partp4x4-partb8x8\nme_method=umh\nsubq=6\n"
     "me_range=16\ng=250\nkeyint_min=25\nsc_threshold=40\ni_qfactor=0.71\nb_strategy=1\n"
     "qcomp=0.6\nqmin=10\nqmax=51\nqdiff=4\nrefs=2\ndirectpred=1\nflags2=+dct8x8+fastpskip\n"
     "cqp=0\n"},
    {"libx264-lossless_slower",
     "coder=1\nflags=+loop\ncmp=+chroma\n"
     "partitions=+parti8x8+parti4x4+partp8x8+partp4x4-partb8x8\nme_method=umh\nsubq=8\n"
     "me_range=16\ng=250\nkeyint_min=25\nsc_threshold=40\ni_qfactor=0.71\nb_strategy=1\n"
     "qcomp=0.6\nqmin=10\nqmax=51\nqdiff=4\nrefs=4\ndirectpred=1\n"
     "flags2=+mixed_refs+dct8x8+fastpskip\ncqp=0\n"},
    {"libx264-lossless_ultrafast",
     "coder=0\nflags=+loop\ncmp=+chroma\n"
     "partitions=-parti8x8-parti4x4-partp8x8-partp4x4-partb8x8\nme_method=dia\nsubq=0\n"
     "me_range=16\ng=250\nkeyint_min=25\nsc_threshold=40\ni_qfactor=0.71\nb_strategy=1\n"
     "qcomp=0.6\nqmin=10\nqmax=51\nqdiff=4\ndirectpred=1\nflags2=+fastpskip\ncqp=0\n"},
    {"libx264-main",
     "flags2=-dct8x8\n"},
    {"libx264-max",
     "coder=1\nflags=+loop\ncmp=+chroma\n"
     "partitions=+parti8x8+parti4x4+partp8x8+partp4x4+partb8x8\nme_method=tesa\nsubq=10\n"
     "me_range=24\ng=250\nkeyint_min=25\nsc_threshold=40\ni_qfactor=0.71\nb_strategy=2\n"
     "qcomp=0.6\nqmin=10\nqmax=51\nqdiff=4\nbf=3\nrefs=16\ndirectpred=3\ntrellis=2\n"
     "flags2=+wpred+mixed_refs+dct8x8-fastpskip\n"},
    {"libx264-normal",
     "coder=1\nflags=+loop\ncmp=+chroma\npartitions=+parti8x8+parti4x4+partp8x8+partb8x8\n"
     "me_method=hex\nsubq=6\nme_range=16\ng=250\nkeyint_min=25\nsc_threshold=40\n"
     "i_qfactor=0.71\nb_strategy=1\nqcomp=0.6\nqmin=10\nqmax=51\nqdiff=4\nbf=3\nrefs=2\n"
     "directpred=3\ntrellis=0\nflags2=+wpred+dct8x8+fastpskip\n"},
    {"libx264-slowfirstpass",
     "coder=1\nflags=+loop\ncmp=+chroma\npartitions=+parti8x8+parti4x4+partp8x8+partb8x8\n"
     "me_method=hex\nsubq=6\nme_range=16\ng=250\nkeyint_min=25\nsc_threshold=40\n"
     "i_qfactor=0.71\nb_strategy=2\nqcomp=0.6\nqmin=10\nqmax=51\nqdiff=4\nbf=3\nrefs=1\n"
     "directpred=3\ntrellis=0\nflags2=+wpred+dct8x8+fastpskip\n"},

};

// ---- Translation tables (data; TranslateLegacyOption walks them) ----

// Renamed options, value unchanged.
struct TRenamedOption {
    const char* From;
    const char* To;
};
constexpr TRenamedOption RenamedOptions[] = {
    {"directpred", "direct-pred"},
    {"cqp", "qp"},
};

// Tokens of flag options ("+token" / "-token") that became options of their own. A token whose
// option has no such row stays in the flag option.
struct TFlagToken {
    const char* Option;
    const char* Token;
    const char* Name;
    const char* IfSet;
    const char* IfCleared;
    const char* ExtraNameIfCleared;  // a second option a cleared token also sets, or nullptr
    const char* ExtraValueIfCleared;
};
constexpr TFlagToken FlagTokens[] = {
    {"flags2", "mixed_refs", "mixed-refs", "1", "0", nullptr, nullptr},
    // Weighted P prediction is on by default now; a preset that turned weighting off wants
    // baseline-compatible output, which needs it off too.
    {"flags2", "wpred", "weightb", "1", "0", "weightp", "none"},
    {"flags2", "dct8x8", "8x8dct", "1", "0", nullptr, nullptr},
    {"flags2", "fastpskip", "fast-pskip", "1", "0", nullptr, nullptr},
    {"flags2", "bpyramid", "b-pyramid", "normal", "none", nullptr, nullptr},
    {"flags", "scan_offset", "scan_offset", "1", "0", nullptr, nullptr},
};

// Options whose "+a-b+c" token sets became a comma list of the set tokens' new names ("none" when
// no token is set).
struct TListToken {
    const char* Option;
    const char* Token;
    const char* Item;
};
constexpr TListToken ListTokens[] = {
    {"partitions", "parti8x8", "i8x8"}, {"partitions", "parti4x4", "i4x4"}, {"partitions", "partp8x8", "p8x8"},
    {"partitions", "partp4x4", "p4x4"}, {"partitions", "partb8x8", "b8x8"},
};
constexpr const char* EmptyListValue = "none";

// "+a-b+c" or "a+b": (sign, token) pairs; a token without sign counts as set.
std::vector<std::pair<char, std::string>> SplitFlagTokens(const std::string& Value) {
    std::vector<std::pair<char, std::string>> Tokens;
    size_t I = 0;
    while (I < Value.size()) {
        char Sign = '+';
        if (Value[I] == '+' || Value[I] == '-') Sign = Value[I++];
        size_t E = Value.find_first_of("+-", I);
        if (E == std::string::npos) E = Value.size();
        Tokens.emplace_back(Sign, Value.substr(I, E - I));
        I = E;
    }
    return Tokens;
}

const TFlagToken* FindFlagToken(const std::string& Option, const std::string& Token) {
    for (const auto& T : FlagTokens)
        if (Option == T.Option && Token == T.Token) return &T;
    return nullptr;
}

const TListToken* FindListToken(const std::string& Option, const std::string& Token) {
    for (const auto& T : ListTokens)
        if (Option == T.Option && Token == T.Token) return &T;
    return nullptr;
}

bool IsListOption(const std::string& Option) {
    for (const auto& T : ListTokens)
        if (Option == T.Option) return true;
    return false;
}

bool IsFlagTokenOption(const std::string& Option) {
    for (const auto& T : FlagTokens)
        if (Option == T.Option) return true;
    return false;
}

const TOptionsPreset* FindPreset(const std::string& Name) {
    for (const auto& P : Presets)
        if (SameText(Name, P.Name)) return &P;
    return nullptr;
}

}  // namespace

const std::vector<TOptionsPreset>& BuiltinPresets() {
    static const std::vector<TOptionsPreset> List(std::begin(Presets), std::end(Presets));
    return List;
}

std::vector<std::pair<std::string, std::string>> TranslateLegacyOption(const std::string& Name,
                                                                       const std::string& Value) {
    for (const auto& R : RenamedOptions)
        if (Name == R.From) return {{R.To, Value}};

    if (IsListOption(Name) && !Value.empty() && (Value[0] == '+' || Value[0] == '-')) {
        auto Tokens = SplitFlagTokens(Value);
        std::string List;
        bool AllKnown = true;
        for (auto& [Sign, Token] : Tokens) {
            const TListToken* T = FindListToken(Name, Token);
            if (!T) {
                AllKnown = false;
                break;
            }
            if (Sign == '+') List += (List.empty() ? "" : ",") + std::string(T->Item);
        }
        if (AllKnown) return {{Name, List.empty() ? EmptyListValue : List}};
    }

    if (IsFlagTokenOption(Name)) {
        auto Tokens = SplitFlagTokens(Value);
        std::vector<std::pair<std::string, std::string>> Out;
        std::string Kept;
        bool Translated = false;
        for (auto& [Sign, Token] : Tokens) {
            if (const TFlagToken* T = FindFlagToken(Name, Token)) {
                Translated = true;
                Out.emplace_back(T->Name, Sign == '+' ? T->IfSet : T->IfCleared);
                if (Sign == '-' && T->ExtraNameIfCleared) Out.emplace_back(T->ExtraNameIfCleared, T->ExtraValueIfCleared);
            } else {
                Kept += Sign + Token;
            }
        }
        if (Translated) {
            if (!Kept.empty()) Out.insert(Out.begin(), {Name, Kept});
            return Out;
        }
    }
    return {{Name, Value}};
}

void TFFmpegOptions::ApplyPreset(const std::string& OptionName, const std::string& PresetName) {
    if (OptionName.empty() || PresetName.empty()) return;
    std::string Tried = PresetName;
    std::string Text;
    const TOptionsPreset* P = FindPreset(PresetName);
    if (!P) {
        const std::string* Codec = nullptr;
        if (OptionName == "vpre" && !VideoCodecName.empty())
            Codec = &VideoCodecName;
        else if (OptionName == "apre" && !AudioCodecName.empty())
            Codec = &AudioCodecName;
        else if (!SubtitleCodecName.empty())
            Codec = &SubtitleCodecName;
        if (Codec) {
            Tried = *Codec + "-" + PresetName;
            P = FindPreset(Tried);
        }
    }
    if (P) {
        Text = P->Options;
    } else {
        std::error_code Ec;
        std::filesystem::path File(PresetName);
        if (std::filesystem::is_regular_file(File, Ec)) {
            Tried = PresetName;
            // A preset file is a short text; anything larger is not one.
            if (std::filesystem::file_size(File, Ec) <= 1024 * 1024 && !Ec) {
                std::ifstream In(File, std::ios::binary);
                std::ostringstream S;
                S << In.rdbuf();
                Text = S.str();
            }
        }
    }
    if (Text.empty()) throw FFmpegException(Format("Preset \"%s\" not found", Tried.c_str()));

    std::string All = NormaliseLineBreaks(Trim(Text));
    size_t Pos = 0;
    while (Pos <= All.size()) {
        size_t End = All.find('\n', Pos);
        if (End == std::string::npos) End = All.size();
        std::string Line = Trim(All.substr(Pos, End - Pos));
        Pos = End + 1;
        if (Line.empty()) continue;
        size_t Eq = Line.find('=');
        std::string Key = Eq == std::string::npos ? Line : Line.substr(0, Eq);
        std::string Value = Eq == std::string::npos ? std::string() : Line.substr(Eq + 1);
        if (Key.empty() || Value.empty())
            throw FFmpegException(Format("%s: Invalid syntax: \"%s\"", PresetName.c_str(), Line.c_str()));
        if (SameText(Key, "acodec"))
            SetCodecName(AVMEDIA_TYPE_AUDIO, Value);
        else if (SameText(Key, "vcodec"))
            SetCodecName(AVMEDIA_TYPE_VIDEO, Value);
        else if (SameText(Key, "scodec"))
            SetCodecName(AVMEDIA_TYPE_SUBTITLE, Value);
        else if (!SetGenericOption(Key, Value))
            throw FFmpegException(Format("%s: Invalid option or argument: \"%s\", parsed as \"%s\" = \"%s\"",
                                         PresetName.c_str(), Line.c_str(), Key.c_str(), Value.c_str()));
    }
}

}  // namespace tessera
