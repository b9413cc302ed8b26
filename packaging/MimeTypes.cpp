// Prints the MIME types of the program's one extension table as a desktop entry's MimeType value,
// so the entry offers the program for exactly the files it takes.
#include <cstdio>

#include "MediaFileTypes.h"

int main() {
    for (const std::string& type : tessera::TMediaFileTypes::MimeTypes()) std::printf("%s;", type.c_str());
    std::printf("\n");
    return 0;
}
