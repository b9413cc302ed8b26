#include "SourceFile.h"

#include <sys/stat.h>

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

}  // namespace tessera
