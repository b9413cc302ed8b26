#include "JsonParse.h"

#include <cstdlib>

namespace tessera::testing {
namespace {

class TParser {
public:
    explicit TParser(std::string_view Text) : T(Text) {}

    TJson Document() {
        TJson value = Value();
        Space();
        if (P != T.size()) Fail("text after the value");
        return value;
    }

private:
    [[noreturn]] void Fail(const std::string& What) {
        throw std::runtime_error("JSON: " + What + " at offset " + std::to_string(P));
    }
    void Space() {
        while (P < T.size() && (T[P] == ' ' || T[P] == '\n' || T[P] == '\r' || T[P] == '\t')) ++P;
    }
    bool Take(char C) {
        Space();
        if (P < T.size() && T[P] == C) {
            ++P;
            return true;
        }
        return false;
    }
    void Expect(char C) {
        if (!Take(C)) Fail(std::string("expected '") + C + "'");
    }
    bool Word(std::string_view W) {
        if (T.substr(P, W.size()) != W) return false;
        P += W.size();
        return true;
    }

    TJson Value() {
        Space();
        if (P >= T.size()) Fail("unexpected end");
        TJson v;
        const char c = T[P];
        if (c == '{') {
            ++P;
            v.Kind = TJson::Object;
            if (Take('}')) return v;
            do {
                Space();
                const std::string key = StringText();
                Expect(':');
                if (!v.Members.emplace(key, Value()).second) Fail("duplicate key " + key);
            } while (Take(','));
            Expect('}');
        } else if (c == '[') {
            ++P;
            v.Kind = TJson::Array;
            if (Take(']')) return v;
            do v.Items.push_back(Value());
            while (Take(','));
            Expect(']');
        } else if (c == '"') {
            v.Kind = TJson::String;
            v.StringValue = StringText();
        } else if (Word("true")) {
            v.Kind = TJson::Bool;
            v.BoolValue = true;
        } else if (Word("false")) {
            v.Kind = TJson::Bool;
        } else if (Word("null")) {
        } else {
            v.Kind = TJson::Number;
            v.NumberValue = NumberValue();
        }
        return v;
    }

    double NumberValue() {
        const size_t start = P;
        auto digits = [&] {
            const size_t from = P;
            while (P < T.size() && T[P] >= '0' && T[P] <= '9') ++P;
            if (P == from) Fail("digit expected");
        };
        if (P < T.size() && T[P] == '-') ++P;
        if (P < T.size() && T[P] == '0')
            ++P;
        else
            digits();
        if (P < T.size() && T[P] == '.') ++P, digits();
        if (P < T.size() && (T[P] == 'e' || T[P] == 'E')) {
            ++P;
            if (P < T.size() && (T[P] == '+' || T[P] == '-')) ++P;
            digits();
        }
        return std::strtod(std::string(T.substr(start, P - start)).c_str(), nullptr);
    }

    void AppendUtf8(std::string& Out, uint32_t Cp) {
        if (Cp < 0x80) {
            Out += char(Cp);
        } else if (Cp < 0x800) {
            Out += char(0xC0 | (Cp >> 6));
            Out += char(0x80 | (Cp & 0x3F));
        } else if (Cp < 0x10000) {
            Out += char(0xE0 | (Cp >> 12));
            Out += char(0x80 | ((Cp >> 6) & 0x3F));
            Out += char(0x80 | (Cp & 0x3F));
        } else {
            Out += char(0xF0 | (Cp >> 18));
            Out += char(0x80 | ((Cp >> 12) & 0x3F));
            Out += char(0x80 | ((Cp >> 6) & 0x3F));
            Out += char(0x80 | (Cp & 0x3F));
        }
    }

    uint32_t Hex4() {
        if (P + 4 > T.size()) Fail("short \\u escape");
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = T[P++];
            v <<= 4;
            if (h >= '0' && h <= '9') v |= h - '0';
            else if (h >= 'a' && h <= 'f') v |= h - 'a' + 10;
            else if (h >= 'A' && h <= 'F') v |= h - 'A' + 10;
            else Fail("bad hex digit");
        }
        return v;
    }

    std::string StringText() {
        if (P >= T.size() || T[P] != '"') Fail("string expected");
        ++P;
        std::string out;
        for (;;) {
            if (P >= T.size()) Fail("unterminated string");
            const unsigned char c = static_cast<unsigned char>(T[P]);
            if (c == '"') {
                ++P;
                return out;
            }
            if (c < 0x20) Fail("raw control character in string");
            if (c == '\\') {
                ++P;
                if (P >= T.size()) Fail("unterminated escape");
                const char e = T[P++];
                switch (e) {
                    case '"': out += '"'; break;
                    case '\\': out += '\\'; break;
                    case '/': out += '/'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'u': {
                        uint32_t cp = Hex4();
                        if (cp >= 0xD800 && cp <= 0xDBFF) {
                            if (!Word("\\u")) Fail("lone high surrogate");
                            const uint32_t low = Hex4();
                            if (low < 0xDC00 || low > 0xDFFF) Fail("bad low surrogate");
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                            Fail("lone low surrogate");
                        }
                        AppendUtf8(out, cp);
                        break;
                    }
                    default: Fail("bad escape");
                }
                continue;
            }
            // Raw UTF-8: check the sequence.
            size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
            if (n == 0 || P + n > T.size()) Fail("invalid UTF-8");
            uint32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
            for (size_t k = 1; k < n; ++k) {
                const unsigned char cc = static_cast<unsigned char>(T[P + k]);
                if ((cc & 0xC0) != 0x80) Fail("invalid UTF-8");
                cp = (cp << 6) | (cc & 0x3F);
            }
            if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
                Fail("invalid UTF-8");
            out.append(T.substr(P, n));
            P += n;
        }
    }

    std::string_view T;
    size_t P = 0;
};

}  // namespace

TJson ParseJson(std::string_view Text) { return TParser(Text).Document(); }

}  // namespace tessera::testing
