#pragma once
// Option contexts: textual options applied to settings-only codec, container and scaler contexts,
// later copied into the contexts the engine really opens. Options that only an encoder's, decoder's or
// (de)muxer's private table knows are recorded as pending private options and handed over as an
// AVDictionary when the real codec or container is opened.
//
// Ownership: TOptionContexts holds every library object in an owner; FreeOptionContexts releases
// them early. One thread at a time (an engine task). Failures are reported by results and by lines
// in the library log; nothing here throws.
#include <string>
#include <vector>

#include "LibraryObjects.h"
#include "MediaHeaders.h"

namespace tessera {

// Media types of the option contexts, in the library's order.
constexpr int OptionContextTypeCount = 5;  // video, audio, data, subtitle, attachment

// Option-table flag of each media type: video 16, audio 8, data 0, subtitle 32, attachment 0.
int OptionTypeFlag(int MediaType);

// An option only a private table (some codec's or (de)muxer's) knows, waiting for the real one.
struct TPendingPrivateOption {
    std::string Name;   // the library's option name
    std::string Value;  // as given
    int Flags = 0;      // union of the flags of the options found under that name
    bool Used = false;  // some opened codec or container took it
};

struct TOptionContexts {
    TOptionContexts() = default;
    ~TOptionContexts() = default;
    TOptionContexts(const TOptionContexts&) = delete;
    TOptionContexts& operator=(const TOptionContexts&) = delete;

    // Names accepted so far, in order, each as the library spells it (a name given with an "a", "v"
    // or "s" prefix that only matched without it is recorded without it).
    std::vector<std::string> Names;
    // Per entry of Names: the media type flags (OptionTypeFlag) of the codec contexts that took it, or
    // all of them for container and scaler options. A value is only copied into a codec of those types.
    std::vector<int> NameTypes;
    TUnopenedCodecContextPtr CodecContexts[OptionContextTypeCount];  // never opened
    TFormatContextPtr FormatContext;
    TScalerPtr ScalerContext;
    // Pending private options of codecs and of containers.
    std::vector<TPendingPrivateOption> CodecPrivate;
    std::vector<TPendingPrivateOption> FormatPrivate;

    bool Allocated() const { return FormatContext != nullptr; }
};

// All fields empty (does not free).
void InitOptionContexts(TOptionContexts& Contexts);
// Makes the five codec contexts, the container context and a 16x16 scaler with ScalerFlags.
// Frees what was there first. False when the library refused one (the rest is freed).
bool AllocOptionContexts(TOptionContexts& Contexts, int ScalerFlags);
// Frees every context and forgets the recorded names and pending private options. Safe when the
// libraries are already unloaded (then the objects are left to the process end).
void FreeOptionContexts(TOptionContexts& Contexts);

// The generic fallback: True only when an option context or a private option table accepted Name
// with Value. A name no context knows that starts with "a", "v" or "s" is tried without that letter
// on the audio, video or subtitle context. A refused value logs
// "Invalid value \"<Value>\" for option \"<Name>\"" at error level and gives False.
bool SetGenericOption(TOptionContexts& Contexts, const std::string& Name, const std::string& Value);

// Copies every recorded option whose flags contain all bits of Flags from Source (one of the option
// contexts) into Target (a real codec, container or scaler context), skipping options set only for
// other media types than those in Flags. Flags: encoding 1, decoding 2, audio 8, video 16, subtitle 32,
// combined.
void SetContextOptions(TOptionContexts& Contexts, void* Target, void* Source, int Flags);

// Pending private options for one open, handed to avcodec_open2 / avformat_write_header /
// avformat_open_input. Usage (engine):
//     TPrivateOptions Opts(Contexts, TPrivateOptions::Codec, 17);   // video encoding
//     ret = ff::avcodec_open2(ctx, codec, Opts.Dict());
//     Opts.Done();                     // marks the entries the codec consumed
//     ... after every codec and container is open:  WarnUnusedPrivateOptions(Contexts);
class TPrivateOptions {
public:
    enum TKind { Codec, Format };
    TPrivateOptions(TOptionContexts& Contexts, TKind Kind, int Flags);
    ~TPrivateOptions();
    TPrivateOptions(const TPrivateOptions&) = delete;
    TPrivateOptions& operator=(const TPrivateOptions&) = delete;

    // The dictionary to pass (may point to nullptr when nothing is pending); owned by this object.
    AVDictionary** Dict() { return &Dictionary; }
    // After the open call: entries that were handed over and are no longer in the dictionary were
    // consumed by the codec or container.
    void Done();

private:
    TOptionContexts& Contexts;
    TKind Kind;
    AVDictionary* Dictionary = nullptr;
    std::vector<size_t> Given;
};

// Logs one warning line per pending private option that no opened codec or container consumed:
// "Option \"<Name>\" = \"<Value>\" was not used by any codec or container". Returns their count.
int WarnUnusedPrivateOptions(TOptionContexts& Contexts);

}  // namespace tessera
