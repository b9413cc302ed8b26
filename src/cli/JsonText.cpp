#include "JsonText.h"

#include <cmath>
#include <cstdio>

#include "JsonLine.h"

namespace tessera::cli {

// The event stream's quoting, with DEL escaped too so that a terminal shows the text as it is.
std::string JsonString(std::string_view Text) {
    const std::string quoted = JsonQuote(Text);
    std::string out;
    out.reserve(quoted.size());
    for (char c : quoted) {
        if (c == '\x7F')
            out += "\\u007f";  // never inside a UTF-8 sequence
        else
            out += c;
    }
    return out;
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
