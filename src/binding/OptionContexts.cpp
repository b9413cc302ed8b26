#include "OptionContexts.h"

#include "EntryPoints.h"
#include "FFmpegLogger.h"
#include "LibraryObjects.h"

namespace tessera {

namespace {

constexpr int AllMediaTypeFlags = AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_SUBTITLE_PARAM;

bool IsBlank(const std::string& S) { return S.find_first_not_of(' ') == std::string::npos; }

int MediaTypeOfPrefix(char C) {
    switch (C) {
        case 'a': return AVMEDIA_TYPE_AUDIO;
        case 'v': return AVMEDIA_TYPE_VIDEO;
        case 's': return AVMEDIA_TYPE_SUBTITLE;
        default: return -1;
    }
}

// Remembers a pending private option; a name given again takes the new value in its old place.
void RecordPrivate(std::vector<TPendingPrivateOption>& List, const std::string& Name, const std::string& Value,
                   int Flags) {
    for (auto& E : List)
        if (E.Name == Name) {
            E.Value = Value;
            E.Flags |= Flags;
            E.Used = false;
            return;
        }
    List.push_back({Name, Value, Flags, false});
}

// Tries Value on a throw-away context of every codec whose private table has Name with the type
// flags: 1 accepted by one, 0 refused by all that have it, -1 no codec has it.
// The trials are silent: a value meant for one encoder ("preset=faster" for x264) does not parse
// for others of the same option name, and their complaints are no errors of the conversion.
int CheckCodecPrivateValue(const std::string& Name, const std::string& Value, int TypeFlags) {
    TLibraryLogMute quiet;
    void* Iter = nullptr;
    int Result = -1;
    while (const AVCodec* Codec = ff::av_codec_iterate(&Iter)) {
        if (!Codec->priv_class) continue;
        const AVOption* O =
            ff::av_opt_find(const_cast<AVClass**>(&Codec->priv_class), Name.c_str(), nullptr, TypeFlags,
                            AV_OPT_SEARCH_FAKE_OBJ);
        if (!O) continue;
        TUnopenedCodecContextPtr Tmp(ff::avcodec_alloc_context3(Codec));
        if (!Tmp) continue;
        int Ret = ff::av_opt_set(Tmp.get(), Name.c_str(), Value.c_str(), AV_OPT_SEARCH_CHILDREN);
        if (Ret >= 0) return 1;
        Result = 0;
    }
    return Result;
}

// The same for muxers; demuxer-only options are not checked (-1).
int CheckFormatPrivateValue(const std::string& Name, const std::string& Value) {
    TLibraryLogMute quiet;
    void* Iter = nullptr;
    int Result = -1;
    while (const AVOutputFormat* Muxer = ff::av_muxer_iterate(&Iter)) {
        if (!Muxer->priv_class) continue;
        if (!ff::av_opt_find(const_cast<AVClass**>(&Muxer->priv_class), Name.c_str(), nullptr, 0,
                             AV_OPT_SEARCH_FAKE_OBJ))
            continue;
        TFormatContextPtr Tmp;  // no file is opened for it
        const int Made = ff::avformat_alloc_output_context2(TLibraryOut(Tmp), Muxer, nullptr, nullptr);
        if (Made < 0 || !Tmp) continue;
        int Ret = ff::av_opt_set(Tmp.get(), Name.c_str(), Value.c_str(), AV_OPT_SEARCH_CHILDREN);
        if (Ret >= 0) return 1;
        Result = 0;
    }
    return Result;
}

}  // namespace

int OptionTypeFlag(int MediaType) {
    switch (MediaType) {
        case AVMEDIA_TYPE_VIDEO: return AV_OPT_FLAG_VIDEO_PARAM;
        case AVMEDIA_TYPE_AUDIO: return AV_OPT_FLAG_AUDIO_PARAM;
        case AVMEDIA_TYPE_SUBTITLE: return AV_OPT_FLAG_SUBTITLE_PARAM;
        default: return 0;
    }
}

void InitOptionContexts(TOptionContexts& C) {
    C.Names.clear();
    C.NameTypes.clear();
    for (auto& Ctx : C.CodecContexts) Ctx.reset();
    C.FormatContext.reset();
    C.ScalerContext.reset();
    C.CodecPrivate.clear();
    C.FormatPrivate.clear();
}

bool AllocOptionContexts(TOptionContexts& C, int ScalerFlags) {
    FreeOptionContexts(C);
    bool Ok = true;
    for (int T = 0; T < OptionContextTypeCount; ++T) {
        C.CodecContexts[T].reset(ff::avcodec_alloc_context3(nullptr));
        if (C.CodecContexts[T])
            C.CodecContexts[T]->codec_type = AVMediaType(T);
        else
            Ok = false;
    }
    C.FormatContext.reset(ff::avformat_alloc_context());
    C.ScalerContext.reset(
        ff::sws_getContext(16, 16, AVPixelFormat(0), 16, 16, AVPixelFormat(0), ScalerFlags, nullptr, nullptr, nullptr));
    if (!Ok || !C.FormatContext || !C.ScalerContext) {
        FreeOptionContexts(C);
        return false;
    }
    return true;
}

void FreeOptionContexts(TOptionContexts& C) { InitOptionContexts(C); }

bool SetGenericOption(TOptionContexts& C, const std::string& Name, const std::string& Value) {
    if (IsBlank(Name) || IsBlank(Value) || !C.Allocated()) return false;
    const char* N = Name.c_str();
    const char* V = Value.c_str();
    const AVOption* Found = nullptr;
    int Ret = 0;
    int Types = 0;

    for (int T = 0; T < OptionContextTypeCount; ++T) {
        int Flag = OptionTypeFlag(T);
        if (const AVOption* O = ff::av_opt_find(C.CodecContexts[T].get(), N, nullptr, Flag, 0)) {
            Found = O;
            Types |= Flag;
            Ret = ff::av_opt_set(C.CodecContexts[T].get(), N, V, 0);
            if (Ret < 0) break;
        }
    }
    if (!Found)
        if (const AVOption* O = ff::av_opt_find(C.FormatContext.get(), N, nullptr, 0, 0)) {
            Found = O;
            Types = AllMediaTypeFlags;
            Ret = ff::av_opt_set(C.FormatContext.get(), N, V, 0);
        }
    if (!Found)
        if (const AVOption* O = ff::av_opt_find(C.ScalerContext.get(), N, nullptr, 0, 0)) {
            Found = O;
            Types = AllMediaTypeFlags;
            Ret = ff::av_opt_set(C.ScalerContext.get(), N, V, 0);
        }
    if (!Found && Name.size() > 1) {
        int T = MediaTypeOfPrefix(Name[0]);
        if (T >= 0)
            if (const AVOption* O = ff::av_opt_find(C.CodecContexts[T].get(), N + 1, nullptr, OptionTypeFlag(T), 0)) {
                Found = O;
                Types = OptionTypeFlag(T);
                Ret = ff::av_opt_set(C.CodecContexts[T].get(), N + 1, V, 0);
            }
    }

    if (Found) {
        if (Ret < 0) {
            ff::av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", V, N);
            return false;
        }
        C.Names.emplace_back(Found->name);
        C.NameTypes.push_back(Types);
        int64_t VideoDebug = 0, FormatDebug = 0;
        ff::av_opt_get_int(C.CodecContexts[AVMEDIA_TYPE_VIDEO].get(), "debug", 0, &VideoDebug);
        ff::av_opt_get_int(C.FormatContext.get(), "fdebug", 0, &FormatDebug);
        if (VideoDebug || FormatDebug) SetLogLevel(llDebug);
        return true;
    }

    // Private tables of encoders, decoders, muxers and demuxers: recorded until the real one opens.
    const AVClass* CodecClass = ff::avcodec_get_class();
    int PrivateFlags = 0;
    const AVOption* Private = nullptr;
    for (int T : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE})
        if (const AVOption* O = ff::av_opt_find(&CodecClass, N, nullptr, OptionTypeFlag(T),
                                                AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ)) {
            Private = O;
            PrivateFlags |= O->flags;
        }
    if (Private) {
        int Check = 0;
        for (int T : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE})
            if ((PrivateFlags & OptionTypeFlag(T)) && (Check = CheckCodecPrivateValue(Name, Value, OptionTypeFlag(T))) != 0)
                break;
        if (Check == 0) {
            ff::av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", V, N);
            return false;
        }
        RecordPrivate(C.CodecPrivate, Private->name, Value, PrivateFlags);
        return true;
    }
    const AVClass* FormatClass = ff::avformat_get_class();
    if (const AVOption* O =
            ff::av_opt_find(&FormatClass, N, nullptr, 0, AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ)) {
        if (CheckFormatPrivateValue(Name, Value) == 0) {
            ff::av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", V, N);
            return false;
        }
        RecordPrivate(C.FormatPrivate, O->name, Value, O->flags);
        return true;
    }
    return false;
}

void SetContextOptions(TOptionContexts& C, void* Target, void* Source, int Flags) {
    if (!Target || !Source) return;
    const int Types = Flags & AllMediaTypeFlags;
    for (size_t I = 0; I < C.Names.size(); ++I) {
        const std::string& Name = C.Names[I];
        // "vb" set the video context only: the audio encoder keeps its own default.
        if (I < C.NameTypes.size() && (C.NameTypes[I] & Types) != Types) continue;
        const AVOption* O = ff::av_opt_find(Source, Name.c_str(), nullptr, 0, 0);
        if (!O) continue;
        TLibraryBufferPtr Text;
        const int Got = ff::av_opt_get(Source, Name.c_str(), 0, TLibraryOut(Text));
        if (Got >= 0 && Text && *Text && (O->flags & Flags) == Flags)
            ff::av_opt_set(Target, Name.c_str(), reinterpret_cast<const char*>(Text.get()), 0);
    }
}

TPrivateOptions::TPrivateOptions(TOptionContexts& Contexts, TKind Kind, int Flags)
    : Contexts(Contexts), Kind(Kind) {
    auto& List = Kind == Codec ? Contexts.CodecPrivate : Contexts.FormatPrivate;
    for (size_t I = 0; I < List.size(); ++I)
        if ((List[I].Flags & Flags) == Flags) {
            ff::av_dict_set(&Dictionary, List[I].Name.c_str(), List[I].Value.c_str(), 0);
            Given.push_back(I);
        }
}

// The dictionary's address goes to the open calls, so it is kept bare and handed to its owner here.
TPrivateOptions::~TPrivateOptions() { TDictionaryPtr Owned(Dictionary); }

void TPrivateOptions::Done() {
    auto& List = Kind == Codec ? Contexts.CodecPrivate : Contexts.FormatPrivate;
    for (size_t I : Given)
        if (I < List.size() && !ff::av_dict_get(Dictionary, List[I].Name.c_str(), nullptr, 0)) List[I].Used = true;
}

int WarnUnusedPrivateOptions(TOptionContexts& C) {
    int Count = 0;
    for (auto* List : {&C.CodecPrivate, &C.FormatPrivate})
        for (auto& E : *List)
            if (!E.Used) {
                ff::av_log(nullptr, AV_LOG_WARNING, "Option \"%s\" = \"%s\" was not used by any codec or container\n",
                           E.Name.c_str(), E.Value.c_str());
                ++Count;
            }
    return Count;
}

}  // namespace tessera
