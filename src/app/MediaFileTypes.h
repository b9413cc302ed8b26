#pragma once
// The source file types the program knows: one table of extensions with their MIME types, from which
// the open dialog's filter list, the folder walk of drops and the command line, and the desktop
// entry's MIME list are all made. Extensions compare without regard to case (".Mp4" is ".mp4").
//
// Class-level operations without state; any thread. Folders that cannot be read add nothing and are
// counted as left out.
#include <filesystem>
#include <string>
#include <vector>

namespace tessera {

enum class TMediaKind { mkVideo, mkAudio, mkPicture };

struct TMediaType {
  std::string Extension;  // lower case, without the dot: "mp4"
  std::string MimeType;   // "video/mp4"; empty where no type is registered for it
  TMediaKind Kind;
};

struct TMediaFilter {
  std::string Name;
  std::vector<std::string> Patterns;  // "*.AVI", ...
};

// What a walk over given paths found, and what it left out and why.
struct TExpandedPaths {
  std::vector<std::filesystem::path> Files;
  int NotMedia = 0;       // in a folder, with an extension the table does not know
  int NotRegular = 0;     // in a folder, a pipe, socket or device
  int Missing = 0;        // given but not there
  int Unreadable = 0;     // folders that could not be listed
  int LeftOut() const { return NotMedia + NotRegular + Missing + Unreadable; }
};

class TMediaFileTypes {
 public:
  // Every known type: video, then audio, then pictures; each extension once.
  static const std::vector<TMediaType>& Types();
  // The type of the file's extension (any case), nullptr when unknown.
  static const TMediaType* Find(const std::filesystem::path& File);
  // The file's extension is in the table.
  static bool IsMediaFile(const std::filesystem::path& File);
  // The distinct non-empty MIME types of the table, in its order (the desktop entry's MimeType list).
  static std::vector<std::string> MimeTypes();

  // "Video/Audio/Picture Files" (all of the next three), "Video Files", "Audio Files",
  // "Picture Files", "All Files" (*.*), in this order; patterns in upper case.
  static const std::vector<TMediaFilter>& Filters();
  // The filter in the open dialog's text form "Name|*.A;*.B;|Name|...".
  static std::string FilterText();

  // Files stay as given (whatever their type: the user chose them); a folder gives the media files
  // in it and its sub-folders, in name order (a folder's files and sub-folders sorted together by
  // name). Paths that do not exist are left out.
  static TExpandedPaths Expand(const std::vector<std::filesystem::path>& Paths);
  // Expand's files only.
  static std::vector<std::filesystem::path> ExpandPaths(const std::vector<std::filesystem::path>& Paths);
};

}  // namespace tessera
