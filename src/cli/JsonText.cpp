#include "JsonText.h"

#include <cmath>
#include <cstdio>

#include "ztUtils.h"

namespace tessera::cli {

std::string JsonString(std::string_view Text) {
    std::string out = "\"";
    for (size_t i = 0; i < Text.size();) {
        const unsigned char c = static_cast<unsigned char>(Text[i]);
        switch (c) {
            case '"': out += "\\\""; ++i; continue;
            case '\\': out += "\\\\"; ++i; continue;
            case '\n': out += "\\n"; ++i; continue;
            case '\r': out += "\\r"; ++i; continue;
            case '\t': out += "\\t"; ++i; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
            ++i;
            continue;
        }
        const size_t n = TStrUtils::UTF8SequenceLength(Text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(Text.substr(i, n));
            i += n;
        }
    }
    return out + "\"";
}

void TJsonWriter::NewLine() {
    Out += '\n';
    Out.append(2 * Empty.size(), ' ');
}

void TJsonWriter::BeforeValue() {
    if (AfterKey) {
        AfterKey = false;
        return;
    }
    if (Empty.empty()) return;
    if (!Empty.back()) Out += ',';
    Empty.back() = false;
    NewLine();
}

void TJsonWriter::Open(char Bracket) {
    BeforeValue();
    Out += Bracket;
    Empty.push_back(true);
}

void TJsonWriter::Close(char Bracket) {
    const bool wasEmpty = Empty.back();
    Empty.pop_back();
    if (!wasEmpty) NewLine();
    Out += Bracket;
    if (Empty.empty()) Out += '\n';
}

void TJsonWriter::Key(std::string_view Name) {
    BeforeValue();
    Out += JsonString(Name);
    Out += ": ";
    AfterKey = true;
}

void TJsonWriter::String(std::string_view Value) {
    BeforeValue();
    Out += JsonString(Value);
}

void TJsonWriter::Int(int64_t Value) {
    BeforeValue();
    Out += std::to_string(Value);
}

void TJsonWriter::Number(double Value) {
    BeforeValue();
    if (!std::isfinite(Value)) {
        Out += "null";
        return;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", Value);
    Out += buffer;
}

void TJsonWriter::Bool(bool Value) {
    BeforeValue();
    Out += Value ? "true" : "false";
}

void TJsonWriter::Null() {
    BeforeValue();
    Out += "null";
}

}  // namespace tessera::cli
