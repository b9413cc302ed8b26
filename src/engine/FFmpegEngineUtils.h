#pragma once
// Small helpers shared by the engine's implementation files (not part of its interface).
#include <cstdarg>
#include <cstdio>
#include <string>

#include "EntryPoints.h"

namespace tessera::engine {

// printf-style formatting into a std::string.
inline std::string Format(const char* Fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* Fmt, ...) {
    char stack[512];
    va_list args;
    va_start(args, Fmt);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(stack, sizeof stack, Fmt, args);
    va_end(args);
    std::string out;
    if (n < 0) {
        va_end(copy);
        return out;
    }
    if (size_t(n) < sizeof stack) {
        out.assign(stack, size_t(n));
    } else {
        out.resize(size_t(n) + 1);
        std::vsnprintf(out.data(), out.size(), Fmt, copy);
        out.resize(size_t(n));
    }
    va_end(copy);
    return out;
}

inline std::string LibraryErrorText(int Code) {
    char buf[256] = {};
    if (ff::av_strerror && ff::av_strerror(Code, buf, sizeof buf) == 0) return buf;
    return Format("Error number %d occurred", Code);
}

// "Video", "Audio", "Data", "Subtitle", "Attachment", else "Unknown".
inline const char* TypeName(int MediaType) {
    switch (MediaType) {
        case 0: return "Video";
        case 1: return "Audio";
        case 2: return "Data";
        case 3: return "Subtitle";
        case 4: return "Attachment";
        default: return "Unknown";
    }
}

// The message for a library error code, formatted with FileName.
inline std::string ErrorTextFor(const std::string& FileName, int Code) {
    const char* text;
    switch (Code) {
        case -42: text = "%s: Unknown format"; break;
        case -33:
            text = "%s: Incorrect image filename syntax.\r\nUse '%%d' to specify the image number:\r\n"
                   "  for img1.jpg, img2.jpg, ..., use 'img%%d.jpg';\r\n"
                   "  for img001.jpg, img002.jpg, ..., use 'img%%03d.jpg'.";
            break;
        case -22:
        case AVERROR_INVALIDDATA: text = "%s: Error while parsing header"; break;
        case -12: text = "%s: memory allocation error occurred"; break;
        case -5: text = "%s: I/O error occurred\r\nUsually that means that input file is truncated and/or corrupted."; break;
        case -2: text = "%s: no such file or directory"; break;
        default: text = "%s: Error while opening file"; break;
    }
    char buf[1024];
    std::snprintf(buf, sizeof buf, text, FileName.c_str());
    return buf;
}

}  // namespace tessera::engine
