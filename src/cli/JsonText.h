#pragma once
// A small JSON writer for the command-line front end's --json output (indented, valid UTF-8).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessera::cli {

// Text as a quoted JSON string: quotes, backslashes and control characters escaped, bytes that are
// not valid UTF-8 replaced by U+FFFD.
std::string JsonString(std::string_view Text);

class TJsonWriter {
public:
    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }
    // Names the next value inside an object.
    void Key(std::string_view Name);
    void String(std::string_view Value);
    void Int(int64_t Value);
    void Number(double Value);  // null when not finite
    void Bool(bool Value);
    void Null();
    const std::string& Text() const { return Out; }

private:
    void Open(char Bracket);
    void Close(char Bracket);
    void BeforeValue();
    void NewLine();

    std::string Out;
    std::vector<bool> Empty;  // per open level: nothing written inside yet
    bool AfterKey = false;
};

}  // namespace tessera::cli
