#include "ConversionEvents.h"

#include <array>
#include <type_traits>
#include <utility>
#include <vector>

#include "JsonLine.h"
#include "ztUtils.h"

namespace tessera {

namespace {

// In the order of TEventKind.
constexpr std::array<std::string_view, 8> KindNames = {"task", "skipped", "progress", "log",
                                                        "error", "preview", "end", "done"};

constexpr std::array<std::string_view, 8> LevelNames = {"quiet", "panic", "fatal", "error",
                                                         "warning", "info", "verbose", "debug"};

bool LevelOfName(std::string_view Name, TLogLevel& Level) {
    for (size_t i = 0; i < LevelNames.size(); ++i)
        if (LevelNames[i] == Name) {
            Level = TLogLevel(int(i));
            return true;
        }
    return false;
}

// Text goes as UTF-8 JSON; bytes that are not UTF-8 (a file name is any bytes but '/' and NUL) go
// along exactly as "<key>_b64", which readers take in place of the text.
void AddText(TJsonObjectWriter& W, std::string_view Key, const std::string& Value) {
    W.Add(Key, Value);
    if (!TStrUtils::IsValidUTF8(Value)) W.Add(std::string(Key) + "_b64", Base64Encode(Value));
}

template <typename T>
void AddField(TJsonObjectWriter& W, std::string_view Key, const T& Value) {
    W.Add(Key, Value);
}
void AddField(TJsonObjectWriter& W, std::string_view Key, const std::string& Value) { AddText(W, Key, Value); }

// A record as a JSON object: its fields by name in list order, nested records after them.
template <class TRecord>
std::string RecordJson(const TRecord& Record) {
    TJsonObjectWriter w;
    std::vector<std::pair<std::string_view, std::string>> nested;
    ForEachField(Record, [&](std::string_view Name, const auto& Value) {
        if constexpr (IsOptionRecord<std::decay_t<decltype(Value)>>)
            nested.emplace_back(Name, RecordJson(Value));
        else
            AddField(w, Name, Value);
    });
    for (const auto& [name, json] : nested) w.AddRaw(name, json);
    return w.Text();
}

// Missing members keep their defaults; a member of the wrong kind is an error.
template <typename T>
bool ReadField(const TJsonValue& Object, std::string_view Name, T& Value, std::string& Error) {
    const TJsonValue* v = Object.Find(Name);
    if (!v || v->Get(Value)) return true;
    if (Error.empty()) Error = "bad value of " + std::string(Name);
    return false;
}

// Text: the exact bytes of "<Name>_b64" when it is there.
bool ReadField(const TJsonValue& Object, std::string_view Name, std::string& Value, std::string& Error) {
    std::string encoded;
    if (Object.Get(std::string(Name) + "_b64", encoded)) {
        if (std::optional<std::string> bytes = Base64Decode(encoded)) {
            Value = std::move(*bytes);
            return true;
        }
        if (Error.empty()) Error = "bad value of " + std::string(Name) + "_b64";
        return false;
    }
    const TJsonValue* v = Object.Find(Name);
    if (!v || v->Get(Value)) return true;
    if (Error.empty()) Error = "bad value of " + std::string(Name);
    return false;
}

// Missing fields and nested records keep their defaults.
template <class TRecord>
bool ReadRecord(const TJsonValue& Object, TRecord& Record, std::string& Error) {
    bool ok = true;
    ForEachField(Record, [&](std::string_view Name, auto& Value) {
        if constexpr (IsOptionRecord<std::decay_t<decltype(Value)>>) {
            if (const TJsonValue* v = Object.Find(Name)) {
                if (v->IsObject())
                    ok = ReadRecord(*v, Value, Error) && ok;
                else if (Error.empty())
                    Error = std::string(Name) + " is not an object", ok = false;
            }
        } else {
            ok = ReadField(Object, Name, Value, Error) && ok;
        }
    });
    return ok;
}

}  // namespace

std::string_view EventKindName(TEventKind Kind) { return KindNames[size_t(Kind)]; }

std::string_view LogLevelName(TLogLevel Level) {
    const auto i = size_t(Level);
    return i < LevelNames.size() ? LevelNames[i] : "info";
}

TConversionEvent ProgressEvent(int Index, int FrameNumber, int FPS, int CurrentDuration, float Quality, float BitRate,
                               int64_t CurrentSize, int TotalOutputDuration) {
    TConversionEvent e;
    e.Kind = TEventKind::ekProgress;
    e.Index = Index;
    e.FrameNumber = FrameNumber;
    e.FPS = FPS;
    e.CurrentDuration = CurrentDuration;
    e.Quality = Quality;
    e.BitRate = BitRate;
    e.CurrentSize = CurrentSize;
    e.TotalOutputDuration = TotalOutputDuration;
    return e;
}

TConversionEvent EndEvent(int Index, bool Finished, bool Exception, const std::string& Message) {
    TConversionEvent e;
    e.Kind = TEventKind::ekEnd;
    e.Index = Index;
    e.Finished = Finished;
    e.Exception = Exception;
    e.Message = Message;
    return e;
}

std::string EncodeEvent(const TConversionEvent& E) {
    TJsonObjectWriter w;
    w.Add("event", EventKindName(E.Kind)).Add("index", E.Index);
    switch (E.Kind) {
        case TEventKind::ekTask:
            AddText(w, "input", E.Input);
            AddText(w, "output", E.Output);
            w.Add("duration", E.Duration);
            break;
        case TEventKind::ekSkipped:
            AddText(w, "input", E.Input);
            w.Add("message", E.Message);
            break;
        case TEventKind::ekProgress:
            w.Add("frame_number", E.FrameNumber)
                .Add("fps", E.FPS)
                .Add("current_duration", E.CurrentDuration)
                .Add("quality", E.Quality)
                .Add("bitrate", E.BitRate)
                .Add("current_size", E.CurrentSize)
                .Add("total_output_duration", E.TotalOutputDuration);
            break;
        case TEventKind::ekLog:
            w.Add("level", LogLevelName(E.Level)).Add("message", E.Message);
            break;
        case TEventKind::ekError:
            w.Add("message", E.Message);
            break;
        case TEventKind::ekPreview:
            w.Add("frame_number", E.FrameNumber)
                .Add("pts", E.PTS)
                .Add("width", E.Width)
                .Add("height", E.Height)
                .Add("bgr24", Base64Encode(E.Pixels));
            break;
        case TEventKind::ekEnd:
            w.Add("finished", E.Finished).Add("exception", E.Exception).Add("message", E.Message);
            break;
        case TEventKind::ekDone:
            w.Add("finished", E.FinishedCount)
                .Add("failed", E.FailedCount)
                .Add("stopped", E.StoppedCount)
                .Add("skipped", E.SkippedCount)
                .Add("not_started", E.NotStartedCount);
            break;
    }
    return w.Text();
}

std::optional<TConversionEvent> DecodeEvent(std::string_view Line, std::string* Error) {
    std::string why;
    auto fail = [&](std::string Why) -> std::optional<TConversionEvent> {
        if (Error) *Error = std::move(Why);
        return std::nullopt;
    };
    std::optional<TJsonValue> v = TJsonValue::Parse(Line, &why);
    if (!v) return fail(why);
    if (!v->IsObject()) return fail("not an object");
    std::string kind;
    if (!v->Get("event", kind)) return fail("no event kind");
    TConversionEvent e;
    size_t k = 0;
    while (k < KindNames.size() && KindNames[k] != kind) ++k;
    if (k == KindNames.size()) return fail("unknown event kind '" + kind + "'");
    e.Kind = TEventKind(int(k));
    if (!v->Get("index", e.Index)) return fail("no index");
    bool ok = true;
    switch (e.Kind) {
        case TEventKind::ekTask:
            ok = ReadField(*v, "input", e.Input, why) && ReadField(*v, "output", e.Output, why) &&
                 ReadField(*v, "duration", e.Duration, why);
            break;
        case TEventKind::ekSkipped:
            ok = ReadField(*v, "input", e.Input, why) && ReadField(*v, "message", e.Message, why);
            break;
        case TEventKind::ekProgress:
            ok = ReadField(*v, "frame_number", e.FrameNumber, why) && ReadField(*v, "fps", e.FPS, why) &&
                 ReadField(*v, "current_duration", e.CurrentDuration, why) &&
                 ReadField(*v, "quality", e.Quality, why) && ReadField(*v, "bitrate", e.BitRate, why) &&
                 ReadField(*v, "current_size", e.CurrentSize, why) &&
                 ReadField(*v, "total_output_duration", e.TotalOutputDuration, why);
            break;
        case TEventKind::ekLog: {
            std::string level;
            ok = ReadField(*v, "level", level, why) && ReadField(*v, "message", e.Message, why);
            if (ok && !level.empty() && !LevelOfName(level, e.Level)) ok = false, why = "unknown log level";
            break;
        }
        case TEventKind::ekError:
            ok = ReadField(*v, "message", e.Message, why);
            break;
        case TEventKind::ekPreview: {
            std::string pixels;
            ok = ReadField(*v, "frame_number", e.FrameNumber, why) && ReadField(*v, "pts", e.PTS, why) &&
                 ReadField(*v, "width", e.Width, why) && ReadField(*v, "height", e.Height, why) &&
                 ReadField(*v, "bgr24", pixels, why);
            if (ok) {
                std::optional<std::string> bytes = Base64Decode(pixels);
                if (!bytes || e.Width < 0 || e.Height < 0 ||
                    bytes->size() != size_t(e.Width) * size_t(e.Height) * 3) {
                    ok = false;
                    why = "bad preview picture";
                } else {
                    e.Pixels = std::move(*bytes);
                }
            }
            break;
        }
        case TEventKind::ekEnd:
            ok = ReadField(*v, "finished", e.Finished, why) && ReadField(*v, "exception", e.Exception, why) &&
                 ReadField(*v, "message", e.Message, why);
            break;
        case TEventKind::ekDone:
            ok = ReadField(*v, "finished", e.FinishedCount, why) && ReadField(*v, "failed", e.FailedCount, why) &&
                 ReadField(*v, "skipped", e.SkippedCount, why) && ReadField(*v, "stopped", e.StoppedCount, why) &&
                 ReadField(*v, "not_started", e.NotStartedCount, why);
            break;
    }
    if (!ok) return fail(why);
    return e;
}

std::string EncodeWorkerTask(const TWorkerTask& T) {
    TJsonObjectWriter w;
    AddText(w, "library", T.LibraryFolder);
    w.Add("index", T.Index)
        .Add("codec_threads", T.CodecThreads)
        .Add("progress_interval", T.ProgressInterval)
        .Add("log_level", LogLevelName(T.LogLevel))
        .Add("preview", T.Preview)
        .Add("preview_width", T.PreviewWidth)
        .Add("preview_height", T.PreviewHeight)
        .AddRaw("input", RecordJson(T.Input))
        .AddRaw("output", RecordJson(T.Output));
    AddText(w, "input_file", T.InputFile);
    AddText(w, "output_file", T.OutputFile);
    return w.Text();
}

std::optional<TWorkerTask> DecodeWorkerTask(std::string_view Line, std::string* Error) {
    std::string why;
    auto fail = [&](std::string Why) -> std::optional<TWorkerTask> {
        if (Error) *Error = std::move(Why);
        return std::nullopt;
    };
    std::optional<TJsonValue> v = TJsonValue::Parse(Line, &why);
    if (!v) return fail(why);
    if (!v->IsObject()) return fail("not an object");
    TWorkerTask t;
    std::string level;
    bool ok = ReadField(*v, "index", t.Index, why) && ReadField(*v, "library", t.LibraryFolder, why) &&
              ReadField(*v, "codec_threads", t.CodecThreads, why) &&
              ReadField(*v, "progress_interval", t.ProgressInterval, why) &&
              ReadField(*v, "log_level", level, why) && ReadField(*v, "preview", t.Preview, why) &&
              ReadField(*v, "preview_width", t.PreviewWidth, why) &&
              ReadField(*v, "preview_height", t.PreviewHeight, why) &&
              ReadField(*v, "input_file", t.InputFile, why) && ReadField(*v, "output_file", t.OutputFile, why);
    if (ok && !level.empty() && !LevelOfName(level, t.LogLevel)) ok = false, why = "unknown log level";
    const TJsonValue* in = v->Find("input");
    const TJsonValue* out = v->Find("output");
    if (ok && in) ok = in->IsObject() ? ReadRecord(*in, t.Input, why) : (why = "input is not an object", false);
    if (ok && out) ok = out->IsObject() ? ReadRecord(*out, t.Output, why) : (why = "output is not an object", false);
    if (ok && (t.InputFile.empty() || t.OutputFile.empty())) ok = false, why = "the task needs an input and an output file";
    if (!ok) return fail(why);
    return t;
}

std::string EncodeStopCommand() { return TJsonObjectWriter().Add("command", "stop").Text(); }

std::string EncodePreviewCommand(bool On, int Width, int Height) {
    return TJsonObjectWriter().Add("command", "preview").Add("on", On).Add("width", Width).Add("height", Height).Text();
}

std::string Base64Encode(std::string_view Bytes) {
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((Bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < Bytes.size(); i += 3) {
        const uint32_t n = uint32_t(uint8_t(Bytes[i])) << 16 | uint32_t(uint8_t(Bytes[i + 1])) << 8 | uint8_t(Bytes[i + 2]);
        out += Alphabet[n >> 18];
        out += Alphabet[(n >> 12) & 63];
        out += Alphabet[(n >> 6) & 63];
        out += Alphabet[n & 63];
    }
    if (i < Bytes.size()) {
        uint32_t n = uint32_t(uint8_t(Bytes[i])) << 16;
        if (i + 1 < Bytes.size()) n |= uint32_t(uint8_t(Bytes[i + 1])) << 8;
        out += Alphabet[n >> 18];
        out += Alphabet[(n >> 12) & 63];
        out += i + 1 < Bytes.size() ? Alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> Base64Decode(std::string_view Text) {
    if (Text.size() % 4 != 0) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    out.reserve(Text.size() / 4 * 3);
    for (size_t i = 0; i < Text.size(); i += 4) {
        const bool last = i + 4 == Text.size();
        const int pad = last ? (Text[i + 3] == '=') + (Text[i + 2] == '=') : 0;
        if (pad == 1 && Text[i + 2] == '=') return std::nullopt;
        uint32_t n = 0;
        for (int j = 0; j < 4; ++j) {
            const int v = j >= 4 - pad ? 0 : value(Text[i + size_t(j)]);
            if (v < 0) return std::nullopt;
            n = n << 6 | uint32_t(v);
        }
        out += char(n >> 16);
        if (pad < 2) out += char((n >> 8) & 0xFF);
        if (pad < 1) out += char(n & 0xFF);
    }
    return out;
}

}  // namespace tessera
