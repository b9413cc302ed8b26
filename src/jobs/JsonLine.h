#pragma once
// One JSON object per line: the writer the event stream and the worker's task record use, and a
// small reader for the same lines (objects, arrays, strings, numbers, true/false/null).
//
// Numbers keep their text, so 64-bit integers survive the round trip exactly. Text that is not
// valid UTF-8 is written with U+FFFD in place of the bad bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessera {

// Text as a quoted JSON string.
std::string JsonQuote(std::string_view Text);

// Builds one object on one line: {"a":1,"b":"x"}.
class TJsonObjectWriter {
public:
    TJsonObjectWriter& Add(std::string_view Key, std::string_view Value);
    TJsonObjectWriter& Add(std::string_view Key, const std::string& Value) { return Add(Key, std::string_view(Value)); }
    TJsonObjectWriter& Add(std::string_view Key, const char* Value) { return Add(Key, std::string_view(Value)); }
    TJsonObjectWriter& Add(std::string_view Key, int64_t Value);
    TJsonObjectWriter& Add(std::string_view Key, int Value) { return Add(Key, int64_t(Value)); }
    TJsonObjectWriter& Add(std::string_view Key, double Value);  // null when not finite
    TJsonObjectWriter& Add(std::string_view Key, float Value) { return Add(Key, double(Value)); }
    TJsonObjectWriter& Add(std::string_view Key, bool Value);
    // Value is already JSON (a nested object).
    TJsonObjectWriter& AddRaw(std::string_view Key, std::string_view Json);
    std::string Text() const { return Out + "}"; }

private:
    void KeyOf(std::string_view Key);
    std::string Out = "{";
};

class TJsonValue {
public:
    enum class TKind { jkNull, jkBool, jkNumber, jkString, jkArray, jkObject };

    // The whole of Text as one value (surrounding blanks allowed); nothing with the reason in Error.
    static std::optional<TJsonValue> Parse(std::string_view Text, std::string* Error = nullptr);

    TKind Kind() const { return FKind; }
    bool IsObject() const { return FKind == TKind::jkObject; }
    // A member of an object, nullptr when missing (or not an object).
    const TJsonValue* Find(std::string_view Key) const;
    const std::vector<std::pair<std::string, TJsonValue>>& Members() const { return FMembers; }
    const std::vector<TJsonValue>& Items() const { return FItems; }

    // Typed reads: false (Value untouched) when the kind does not fit or an integer does not fit.
    bool Get(std::string& Value) const;
    bool Get(bool& Value) const;
    bool Get(int& Value) const;
    bool Get(int64_t& Value) const;
    bool Get(double& Value) const;
    bool Get(float& Value) const;

    // Reads member Key into Value when present and of a fitting kind.
    template <typename T>
    bool Get(std::string_view Key, T& Value) const {
        const TJsonValue* v = Find(Key);
        return v && v->Get(Value);
    }

private:
    friend class TJsonParser;
    TKind FKind = TKind::jkNull;
    bool FBool = false;
    std::string FText;  // string value, or a number's text
    std::vector<TJsonValue> FItems;
    std::vector<std::pair<std::string, TJsonValue>> FMembers;
};

}  // namespace tessera
