#include "FileList.h"

#include <charconv>

namespace tessera {

std::vector<std::string> ReadFileList(std::istream& In, bool Null, std::string* Problem) {
    std::vector<std::string> files;
    std::string line;
    if (Null) {
        bool ended = false;  // a NUL was seen
        while (std::getline(In, line, '\0')) {
            ended = ended || !In.eof();
            if (!line.empty()) files.push_back(line);
        }
        // Several lines and no NUL at all: a list of lines given as a NUL list, one name for all.
        if (!ended && files.size() == 1 && files[0].find('\n') != files[0].rfind('\n')) {
            if (Problem) *Problem = "the list holds no NUL character but several lines (a list of lines needs no -0)";
            return {};
        }
        return files;
    }
    while (std::getline(In, line)) {
        if (line.find('\0') != std::string::npos) {
            // A name cannot hold a NUL: this is a NUL-separated list, and its names would be cut short.
            if (Problem) *Problem = "the list holds NUL characters (a list from find -print0 needs -0 or --null)";
            return {};
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t\f\v") == std::string::npos) continue;
        files.push_back(line);
    }
    return files;
}

std::optional<TShard> ParseShard(std::string_view Text) {
    const size_t slash = Text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto number = [](std::string_view Part, int& Value) {
        if (Part.empty() || Part.size() > 9) return false;
        const auto [end, ec] = std::from_chars(Part.data(), Part.data() + Part.size(), Value);
        return ec == std::errc() && end == Part.data() + Part.size();
    };
    TShard s;
    if (!number(Text.substr(0, slash), s.K) || !number(Text.substr(slash + 1), s.N)) return std::nullopt;
    if (s.K < 1 || s.N < 1 || s.K > s.N) return std::nullopt;
    return s;
}

std::vector<std::string> SelectShard(const std::vector<std::string>& Files, TShard Shard) {
    std::vector<std::string> mine;
    for (size_t i = size_t(Shard.K - 1); i < Files.size(); i += size_t(Shard.N)) mine.push_back(Files[i]);
    return mine;
}

}  // namespace tessera
