#pragma once
// Support routines of the binding: library loading by folder, entry-point resolution, small text,
// file and arithmetic helpers used across the media layer.
#include <cstdint>
#include <filesystem>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

namespace tessera {

// Opens FileName from Folder when it exists there (by full path), else with the system's default
// search. Returns the module handle or nullptr; ErrorText receives the loader's reason.
void* LoadLibraryFromFolder(const std::string& Folder, const std::string& FileName, std::string& ErrorText);

// Stores the address of EntryName into Slot; throws std::runtime_error with
// "Load function %s@%s error: %s" when the library does not export it.
void ResolveEntryPoint(const std::string& LibraryFileName, void* Handle, const char* EntryName, void** Slot);

// Head := text before the first Separator (all of Text when none). With RemoveHead, Text keeps what
// follows the separator (empty when none).
void SplitAtSeparator(std::string& Text, const std::string& Separator, bool RemoveHead, std::string& Head);

// Size of an existing regular file, -1 for a folder, a missing name or an unreadable entry.
int64_t GetFileSize64(const std::filesystem::path& FileName);

// Path text up to and including the last '/', and the text after it.
std::string ExtractFilePath(const std::string& FileName);
std::string ExtractFileName(const std::string& FileName);
std::string IncludeTrailingPathDelimiter(const std::string& Path);
bool FileExists(const std::filesystem::path& FileName);  // exists and is not a folder

// Folder of the running executable (with no trailing delimiter).
std::filesystem::path ExecutableDir();

double RationalToDouble(AVRational r);
int ClipInt(int a, int amin, int amax);
// Nearest rational with numerator and denominator not above Max (needs avutil bound).
AVRational DoubleToRational(double d, int64_t Max);

}  // namespace tessera
