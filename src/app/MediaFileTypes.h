#pragma once
// The source file types the program offers: the open dialog's filter list and the rule that turns
// dropped or command-line paths into source files.
//
// Class-level operations without state; any thread. Folders that cannot be read add nothing.
#include <filesystem>
#include <string>
#include <vector>

namespace tessera {

struct TMediaFilter {
  std::string Name;
  std::vector<std::string> Patterns;  // "*.AVI", ...
};

class TMediaFileTypes {
 public:
  // "Video/Audio/Picture Files" (all of the next three), "Video Files", "Audio Files",
  // "Picture Files", "All Files" (*.*), in this order.
  static const std::vector<TMediaFilter>& Filters();
  // The filter in the open dialog's text form "Name|*.A;*.B;|Name|...".
  static std::string FilterText();
  // The file's extension is one of the first filter's patterns (without regard to case).
  static bool IsMediaFile(const std::filesystem::path& File);
  // Files stay as given (whatever their type: the user chose them); a folder gives the media files
  // in it and its sub-folders, in name order (a folder's files and sub-folders sorted together by
  // name). Paths that do not exist are left out.
  static std::vector<std::filesystem::path> ExpandPaths(const std::vector<std::filesystem::path>& Paths);
};

}  // namespace tessera
