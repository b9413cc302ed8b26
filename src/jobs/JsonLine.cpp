#include "JsonLine.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "ztUtils.h"

namespace tessera {

std::string JsonQuote(std::string_view Text) {
    std::string out = "\"";
    for (size_t i = 0; i < Text.size();) {
        const unsigned char c = static_cast<unsigned char>(Text[i]);
        if (c >= 0x80) {
            const size_t n = TStrUtils::UTF8SequenceLength(Text, i);
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(Text.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    out += esc;
                } else {
                    out += char(c);
                }
        }
        ++i;
    }
    return out + "\"";
}

void TJsonObjectWriter::KeyOf(std::string_view Key) {
    if (Out.size() > 1) Out += ',';
    Out += JsonQuote(Key);
    Out += ':';
}

TJsonObjectWriter& TJsonObjectWriter::Add(std::string_view Key, std::string_view Value) {
    KeyOf(Key);
    Out += JsonQuote(Value);
    return *this;
}

TJsonObjectWriter& TJsonObjectWriter::Add(std::string_view Key, int64_t Value) {
    KeyOf(Key);
    Out += std::to_string(Value);
    return *this;
}

TJsonObjectWriter& TJsonObjectWriter::Add(std::string_view Key, double Value) {
    KeyOf(Key);
    if (!std::isfinite(Value)) {
        Out += "null";
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", Value);
        Out += text;
    }
    return *this;
}

TJsonObjectWriter& TJsonObjectWriter::Add(std::string_view Key, bool Value) {
    KeyOf(Key);
    Out += Value ? "true" : "false";
    return *this;
}

TJsonObjectWriter& TJsonObjectWriter::AddRaw(std::string_view Key, std::string_view Json) {
    KeyOf(Key);
    Out.append(Json);
    return *this;
}

// Recursive descent over one text; depth is limited so hostile input cannot exhaust the stack.
class TJsonParser {
public:
    explicit TJsonParser(std::string_view Text) : S(Text) {}

    bool ParseAll(TJsonValue& V) {
        Blank();
        if (!Value(V, 0)) return false;
        Blank();
        if (P != S.size()) return Fail("text after the value");
        return true;
    }
    std::string Error;

private:
    static constexpr int MaxDepth = 64;

    bool Fail(const char* Why) {
        if (Error.empty()) Error = std::string(Why) + " at offset " + std::to_string(P);
        return false;
    }
    void Blank() {
        while (P < S.size() && (S[P] == ' ' || S[P] == '\t' || S[P] == '\n' || S[P] == '\r')) ++P;
    }
    bool Word(std::string_view W) {
        if (S.substr(P, W.size()) != W) return Fail("unknown word");
        P += W.size();
        return true;
    }
    bool Value(TJsonValue& V, int Depth) {
        if (Depth > MaxDepth) return Fail("nesting too deep");
        if (P >= S.size()) return Fail("value expected");
        const char c = S[P];
        if (c == '{') return Object(V, Depth);
        if (c == '[') return Array(V, Depth);
        if (c == '"') {
            V.FKind = TJsonValue::TKind::jkString;
            return String(V.FText);
        }
        if (c == 't' || c == 'f') {
            V.FKind = TJsonValue::TKind::jkBool;
            V.FBool = c == 't';
            return Word(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            V.FKind = TJsonValue::TKind::jkNull;
            return Word("null");
        }
        return Number(V);
    }
    bool Number(TJsonValue& V) {
        const size_t start = P;
        if (P < S.size() && S[P] == '-') ++P;
        const size_t digits = P;
        while (P < S.size() && std::isdigit(static_cast<unsigned char>(S[P]))) ++P;
        if (P == digits) return Fail("number expected");
        if (P < S.size() && S[P] == '.') {
            ++P;
            const size_t frac = P;
            while (P < S.size() && std::isdigit(static_cast<unsigned char>(S[P]))) ++P;
            if (P == frac) return Fail("digits expected after the point");
        }
        if (P < S.size() && (S[P] == 'e' || S[P] == 'E')) {
            ++P;
            if (P < S.size() && (S[P] == '+' || S[P] == '-')) ++P;
            const size_t exp = P;
            while (P < S.size() && std::isdigit(static_cast<unsigned char>(S[P]))) ++P;
            if (P == exp) return Fail("digits expected in the exponent");
        }
        V.FKind = TJsonValue::TKind::jkNumber;
        V.FText = std::string(S.substr(start, P - start));
        return true;
    }
    bool Hex4(uint32_t& Code) {
        if (P + 4 > S.size()) return Fail("short \\u escape");
        Code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = S[P++];
            Code <<= 4;
            if (h >= '0' && h <= '9') Code |= uint32_t(h - '0');
            else if (h >= 'a' && h <= 'f') Code |= uint32_t(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') Code |= uint32_t(h - 'A' + 10);
            else return Fail("bad \\u escape");
        }
        return true;
    }
    bool String(std::string& Out) {
        ++P;  // opening quote
        Out.clear();
        while (true) {
            if (P >= S.size()) return Fail("unterminated string");
            const char c = S[P++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in a string");
            if (c != '\\') {
                Out += c;
                continue;
            }
            if (P >= S.size()) return Fail("unterminated escape");
            const char e = S[P++];
            switch (e) {
                case '"': Out += '"'; break;
                case '\\': Out += '\\'; break;
                case '/': Out += '/'; break;
                case 'b': Out += '\b'; break;
                case 'f': Out += '\f'; break;
                case 'n': Out += '\n'; break;
                case 'r': Out += '\r'; break;
                case 't': Out += '\t'; break;
                case 'u': {
                    uint32_t code = 0;
                    if (!Hex4(code)) return false;
                    if (code >= 0xD800 && code < 0xDC00 && S.substr(P, 2) == "\\u") {
                        const size_t back = P;
                        P += 2;
                        uint32_t low = 0;
                        if (!Hex4(low)) return false;
                        if (low >= 0xDC00 && low < 0xE000)
                            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                        else
                            P = back;
                    }
                    if (code >= 0xD800 && code < 0xE000) code = 0xFFFD;  // a lone surrogate
                    TStrUtils::AppendUTF8(Out, code);
                    break;
                }
                default: return Fail("unknown escape");
            }
        }
    }
    bool Array(TJsonValue& V, int Depth) {
        ++P;
        V.FKind = TJsonValue::TKind::jkArray;
        Blank();
        if (P < S.size() && S[P] == ']') {
            ++P;
            return true;
        }
        while (true) {
            Blank();
            TJsonValue item;
            if (!Value(item, Depth + 1)) return false;
            V.FItems.push_back(std::move(item));
            Blank();
            if (P >= S.size()) return Fail("unterminated array");
            if (S[P] == ',') {
                ++P;
                continue;
            }
            if (S[P] == ']') {
                ++P;
                return true;
            }
            return Fail("',' or ']' expected");
        }
    }
    bool Object(TJsonValue& V, int Depth) {
        ++P;
        V.FKind = TJsonValue::TKind::jkObject;
        Blank();
        if (P < S.size() && S[P] == '}') {
            ++P;
            return true;
        }
        while (true) {
            Blank();
            if (P >= S.size() || S[P] != '"') return Fail("member name expected");
            std::string key;
            if (!String(key)) return false;
            Blank();
            if (P >= S.size() || S[P] != ':') return Fail("':' expected");
            ++P;
            Blank();
            TJsonValue item;
            if (!Value(item, Depth + 1)) return false;
            V.FMembers.emplace_back(std::move(key), std::move(item));
            Blank();
            if (P >= S.size()) return Fail("unterminated object");
            if (S[P] == ',') {
                ++P;
                continue;
            }
            if (S[P] == '}') {
                ++P;
                return true;
            }
            return Fail("',' or '}' expected");
        }
    }

    std::string_view S;
    size_t P = 0;
};

std::optional<TJsonValue> TJsonValue::Parse(std::string_view Text, std::string* Error) {
    TJsonParser parser(Text);
    TJsonValue v;
    if (!parser.ParseAll(v)) {
        if (Error) *Error = parser.Error;
        return std::nullopt;
    }
    return v;
}

const TJsonValue* TJsonValue::Find(std::string_view Key) const {
    for (const auto& [k, v] : FMembers)
        if (k == Key) return &v;
    return nullptr;
}

bool TJsonValue::Get(std::string& Value) const {
    if (FKind != TKind::jkString) return false;
    Value = FText;
    return true;
}

bool TJsonValue::Get(bool& Value) const {
    if (FKind != TKind::jkBool) return false;
    Value = FBool;
    return true;
}

bool TJsonValue::Get(int64_t& Value) const {
    if (FKind != TKind::jkNumber) return false;
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(FText.data(), FText.data() + FText.size(), v);
    if (ec != std::errc() || end != FText.data() + FText.size()) return false;
    Value = v;
    return true;
}

bool TJsonValue::Get(int& Value) const {
    int64_t v = 0;
    if (!Get(v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    Value = int(v);
    return true;
}

bool TJsonValue::Get(double& Value) const {
    if (FKind == TKind::jkNull) {  // the writer's form of a value that is not finite
        Value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (FKind != TKind::jkNumber) return false;
    Value = std::strtod(FText.c_str(), nullptr);
    return true;
}

bool TJsonValue::Get(float& Value) const {
    double v = 0;
    if (!Get(v)) return false;
    Value = float(v);
    return true;
}

}  // namespace tessera
