#pragma once
// Test helpers made from the records' field lists (FFmpegRecords.h): a record with every field away
// from its default, and a record as name -> exact text per field, so two records compare field by
// field and a field added to a list is covered without touching the tests.
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>

#include "FFmpegRecords.h"

namespace tessera::testing {

// Every field of Record set to a value that is not its default and differs from field to field;
// text fields alternate between UTF-8 with characters JSON escapes and bytes that are not UTF-8.
template <class TRecord>
void FillEveryField(TRecord& Record, int& Seed) {
    ForEachField(Record, [&](std::string_view Name, auto& Value) {
        using T = std::decay_t<decltype(Value)>;
        ++Seed;
        if constexpr (IsOptionRecord<T>) {
            FillEveryField(Value, Seed);
        } else if constexpr (std::is_same_v<T, std::string>) {
            Value = std::string(Name) + (Seed % 2 ? " \xff\xc0\xaf " : " \xc3\xa9\t\"\n ") + std::to_string(Seed);
        } else if constexpr (std::is_same_v<T, bool>) {
            Value = !Value;
        } else if constexpr (std::is_floating_point_v<T>) {
            Value = T(Seed) + T(0.375);
        } else if constexpr (std::is_same_v<T, int64_t>) {
            Value = (int64_t(1) << 53) + Seed;  // not exact as a double
        } else {
            static_assert(std::is_integral_v<T>, "a new kind of field needs a value here and on the wire");
            Value = T(1000 + Seed);
        }
    });
}

// "Name" (nested: "Metadata.Name") -> the field's exact value as text.
template <class TRecord>
void AddFieldTexts(const TRecord& Record, const std::string& Prefix, std::map<std::string, std::string>& Texts) {
    ForEachField(Record, [&](std::string_view Name, const auto& Value) {
        using T = std::decay_t<decltype(Value)>;
        const std::string key = Prefix + std::string(Name);
        if constexpr (IsOptionRecord<T>) {
            AddFieldTexts(Value, key + ".", Texts);
        } else if constexpr (std::is_same_v<T, std::string>) {
            Texts[key] = Value;
        } else {
            std::ostringstream text;
            text << std::hexfloat << +Value;
            Texts[key] = text.str();
        }
    });
}

template <class TRecord>
std::map<std::string, std::string> FieldTexts(const TRecord& Record) {
    std::map<std::string, std::string> texts;
    AddFieldTexts(Record, "", texts);
    return texts;
}

// The fields of A whose values B does not share (empty when the records are equal).
inline std::string Differences(const std::map<std::string, std::string>& A,
                               const std::map<std::string, std::string>& B) {
    std::string out;
    for (const auto& [name, value] : A) {
        const auto other = B.find(name);
        if (other == B.end() || other->second != value) out += name + " ";
    }
    return out;
}

// The fields that A and B have at the same value.
inline std::string SameFields(const std::map<std::string, std::string>& A,
                              const std::map<std::string, std::string>& B) {
    std::string out;
    for (const auto& [name, value] : A) {
        const auto other = B.find(name);
        if (other != B.end() && other->second == value) out += name + " ";
    }
    return out;
}

}  // namespace tessera::testing
