#include "SourceFile.h"

#include <sys/stat.h>

#include <cctype>

namespace tessera {

std::string RefusedSourceReason(const std::string& FileName) {
    if (FileName.rfind("pipe:", 0) == 0) return "";
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0) return "";
    const char* kind = S_ISFIFO(st.st_mode)                         ? "a FIFO"
                       : S_ISSOCK(st.st_mode)                       ? "a socket"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                    : nullptr;
    if (!kind) return "";
    return FileName + " is not a regular file (" + kind + ")";
}

std::string RefusedOutputReason(const std::string& FileExt, const std::string& FileFormat) {
    bool ok = FileExt.size() >= 2 && FileExt.size() <= 32 && FileExt[0] == '.';
    for (size_t i = 1; ok && i < FileExt.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(FileExt[i]);
        ok = std::isalnum(c) || c == '_' || c == '-';
    }
    if (!ok) return "The profile's file extension \"" + FileExt + "\" is not one extension (a dot, then letters, digits, _ or -)";
    static const char* const SeveralFiles[] = {"image2", "segment", "stream_segment", "ssegment", "hls", "dash",
                                               "tee", "smoothstreaming", "webm_chunk", "webm_dash_manifest"};
    std::string format = FileFormat;
    for (char& c : format) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* f : SeveralFiles)
        if (format == f)
            return "The profile's format \"" + FileFormat + "\" writes several files or other paths; a conversion writes one file";
    return "";
}

}  // namespace tessera
