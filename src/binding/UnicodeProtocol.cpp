#include "UnicodeProtocol.h"

#include <mutex>
#include <set>
#include <stdexcept>

#include "EntryPoints.h"

namespace tessera {
namespace {

const std::string UnicodePrefix = "unicode:utf8:";
const std::string FilePrefix = "file:";

std::mutex ProtocolMutex;
// Protocol names of the loaded avformat, input and output. "file" is left out on purpose: a name
// starting with "file:" is taken for a local name, so that wrapping it keeps it intact.
std::set<std::string> Protocols;

// Used until avformat was loaded once.
const std::set<std::string> DefaultProtocols = {"unicode", "stream", "gopher", "http", "pipe", "rtp", "tcp", "udp"};

bool IsKnownProtocol(const std::string& Prefix) {
    if (Prefix == "unicode") return true;
    std::lock_guard lock(ProtocolMutex);
    return Protocols.empty() ? DefaultProtocols.count(Prefix) != 0 : Protocols.count(Prefix) != 0;
}

}  // namespace

bool NeedsUnicodeName(const std::string& Name) {
    const auto colon = Name.find(':');
    if (colon == std::string::npos) return false;
    const auto slash = Name.find('/');
    if (slash != std::string::npos && slash < colon) return false;
    return !IsKnownProtocol(Name.substr(0, colon));
}

std::string ToLibraryFileName(const std::string& Name) {
    if (IsUnicodeURL(Name)) return ToLibraryFileName(FromUnicodeURL(Name));
    return NeedsUnicodeName(Name) ? FilePrefix + Name : Name;
}

std::string FromLibraryFileName(const std::string& Text) {
    if (IsUnicodeURL(Text)) return FromUnicodeURL(Text);
    if (Text.compare(0, FilePrefix.size(), FilePrefix) == 0) return Text.substr(FilePrefix.size());
    return Text;
}

bool IsUnicodeURL(const std::string& Text) {
    return Text.size() >= UnicodePrefix.size() + 1 && Text.compare(0, UnicodePrefix.size(), UnicodePrefix) == 0;
}

std::string FromUnicodeURL(const std::string& Text) {
    std::string rest = Text;
    for (int part = 0; part < 2; ++part) {
        const auto pos = rest.find(':');
        if (pos != std::string::npos) rest.erase(0, pos + 1);
    }
    return rest;
}

void RegisterUnicodeProtocol() {
    if (!ff::avio_enum_protocols) throw std::logic_error("UnicodeProtocol: avformat is not loaded.");
    std::set<std::string> names;
    for (int output = 0; output <= 1; ++output) {
        void* opaque = nullptr;
        while (const char* name = ff::avio_enum_protocols(&opaque, output))
            if (std::string(name) != "file") names.insert(name);
    }
    std::lock_guard lock(ProtocolMutex);
    Protocols = std::move(names);
}

}  // namespace tessera
