#pragma once
// A strict JSON reader for tests of --json output: rejects anything RFC 8259 does not allow,
// including raw control characters and invalid UTF-8 in strings.
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessera::testing {

struct TJson {
    enum TKind { Null, Bool, Number, String, Array, Object } Kind = Null;
    bool BoolValue = false;
    double NumberValue = 0;
    std::string StringValue;
    std::vector<TJson> Items;
    std::map<std::string, TJson> Members;

    // Member access that throws when absent, so a test fails with the key's name.
    const TJson& operator[](const std::string& Key) const {
        const auto it = Members.find(Key);
        if (Kind != Object || it == Members.end()) throw std::runtime_error("no member " + Key);
        return it->second;
    }
    const TJson& operator[](size_t Index) const { return Items.at(Index); }
};

// Throws std::runtime_error with the offset on malformed input.
TJson ParseJson(std::string_view Text);

}  // namespace tessera::testing
