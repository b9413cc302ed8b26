#include "MediaFileTypes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>
#include <system_error>

namespace tessera {
namespace {

std::string Lower(std::string Text) {
  for (char& C : Text) C = char(std::tolower(static_cast<unsigned char>(C)));
  return Text;
}

std::string Upper(std::string Text) {
  for (char& C : Text) C = char(std::toupper(static_cast<unsigned char>(C)));
  return Text;
}

constexpr TMediaKind V = TMediaKind::mkVideo, A = TMediaKind::mkAudio, P = TMediaKind::mkPicture;

// The classic groups first, in their long-standing order; the formats of current cameras, phones and
// the web after them.
const std::vector<TMediaType>& Table() {
  static const std::vector<TMediaType> List = {
      {"avi", "video/x-msvideo", V},
      {"avm", "", V},
      {"asf", "video/x-ms-asf", V},
      {"wmv", "video/x-ms-wmv", V},
      {"avs", "", V},
      {"flv", "video/x-flv", V},
      {"mkv", "video/x-matroska", V},
      {"mov", "video/quicktime", V},
      {"3gp", "video/3gpp", V},
      {"mp4", "video/mp4", V},
      {"mpg", "video/mpeg", V},
      {"mpeg", "video/mpeg", V},
      {"dat", "", V},
      {"ogm", "video/x-ogm+ogg", V},
      {"vob", "video/mpeg", V},
      {"rm", "application/vnd.rn-realmedia", V},
      {"rmvb", "application/vnd.rn-realmedia-vbr", V},
      {"ts", "video/mp2t", V},
      {"tp", "video/mp2t", V},
      {"ifo", "", V},
      {"nsv", "video/x-nsv", V},
      {"webm", "video/webm", V},
      {"m4v", "video/x-m4v", V},
      {"mts", "video/mp2t", V},
      {"m2ts", "video/mp2t", V},
      {"m2t", "video/mp2t", V},
      {"ogv", "video/ogg", V},
      {"mxf", "application/mxf", V},
      {"3g2", "video/3gpp2", V},
      {"dv", "video/dv", V},
      {"f4v", "video/mp4", V},
      {"m2v", "video/mpeg", V},
      {"mpe", "video/mpeg", V},
      {"qt", "video/quicktime", V},
      {"divx", "video/x-msvideo", V},
      {"mjpg", "video/x-mjpeg", V},
      {"mjpeg", "video/x-mjpeg", V},
      {"y4m", "video/x-yuv4mpeg", V},
      {"mp3", "audio/mpeg", A},
      {"aac", "audio/aac", A},
      {"wav", "audio/x-wav", A},
      {"wma", "audio/x-ms-wma", A},
      {"cda", "", A},
      {"flac", "audio/flac", A},
      {"m4a", "audio/mp4", A},
      {"mid", "audio/midi", A},
      {"mka", "audio/x-matroska", A},
      {"mp2", "audio/mp2", A},
      {"mpa", "audio/mpeg", A},
      {"mpc", "audio/x-musepack", A},
      {"ape", "audio/x-ape", A},
      {"ofr", "audio/x-optimfrog", A},
      {"ogg", "audio/ogg", A},
      {"ra", "audio/vnd.rn-realaudio", A},
      {"wv", "audio/x-wavpack", A},
      {"tta", "audio/x-tta", A},
      {"ac3", "audio/ac3", A},
      {"dts", "audio/vnd.dts", A},
      {"opus", "audio/x-opus+ogg", A},
      {"oga", "audio/ogg", A},
      {"m4b", "audio/x-m4b", A},
      {"aif", "audio/x-aiff", A},
      {"aiff", "audio/x-aiff", A},
      {"amr", "audio/AMR", A},
      {"au", "audio/basic", A},
      {"eac3", "audio/eac3", A},
      {"weba", "audio/webm", A},
      {"bmp", "image/bmp", P},
      {"gif", "image/gif", P},
      {"jpeg", "image/jpeg", P},
      {"jpg", "image/jpeg", P},
      {"png", "image/png", P},
      {"webp", "image/webp", P},
      {"tif", "image/tiff", P},
      {"tiff", "image/tiff", P},
  };
  return List;
}

bool ByName(const std::filesystem::path& A, const std::filesystem::path& B) {
  const std::string UA = Upper(A.filename().string()), UB = Upper(B.filename().string());
  return UA != UB ? UA < UB : A.filename() < B.filename();
}

// Folders already walked, by device and inode: a link back to one of them (a loop, or a second way
// to the same folder) adds nothing more.
using TSeenFolders = std::set<std::pair<dev_t, ino_t>>;

void AddFolder(const std::filesystem::path& Folder, TExpandedPaths& Out, int Depth, TSeenFolders& Seen) {
  if (Depth > 64) return;  // a link loop cannot run away
  struct stat Info {};
  if (::stat(Folder.c_str(), &Info) == 0 && !Seen.insert({Info.st_dev, Info.st_ino}).second) return;
  std::error_code Error;
  std::vector<std::filesystem::path> Entries;
  std::filesystem::directory_iterator It(Folder, Error), End;
  if (Error) {
    ++Out.Unreadable;
    return;
  }
  for (; !Error && It != End; It.increment(Error)) Entries.push_back(It->path());
  std::sort(Entries.begin(), Entries.end(), ByName);
  for (const auto& Entry : Entries) {
    const std::filesystem::file_status Status = std::filesystem::status(Entry, Error);
    if (std::filesystem::is_directory(Status))
      AddFolder(Entry, Out, Depth + 1, Seen);
    else if (!TMediaFileTypes::IsMediaFile(Entry))
      ++Out.NotMedia;
    else if (!std::filesystem::exists(Status))
      ++Out.Missing;  // a link to nothing
    else if (!std::filesystem::is_regular_file(Status))
      ++Out.NotRegular;
    else
      Out.Files.push_back(Entry);
  }
}

}  // namespace

const std::vector<TMediaType>& TMediaFileTypes::Types() { return Table(); }

const TMediaType* TMediaFileTypes::Find(const std::filesystem::path& File) {
  const std::string Ext = Lower(File.extension().string());
  if (Ext.size() < 2) return nullptr;
  for (const TMediaType& Type : Table())
    if (Ext.compare(1, std::string::npos, Type.Extension) == 0) return &Type;
  return nullptr;
}

bool TMediaFileTypes::IsMediaFile(const std::filesystem::path& File) { return Find(File) != nullptr; }

std::vector<std::string> TMediaFileTypes::MimeTypes() {
  std::vector<std::string> Result;
  for (const TMediaType& Type : Table())
    if (!Type.MimeType.empty() && std::find(Result.begin(), Result.end(), Type.MimeType) == Result.end())
      Result.push_back(Type.MimeType);
  return Result;
}

const std::vector<TMediaFilter>& TMediaFileTypes::Filters() {
  static const std::vector<TMediaFilter> List = [] {
    std::vector<std::string> Video, Audio, Picture;
    for (const TMediaType& Type : Table()) {
      std::vector<std::string>& Group = Type.Kind == TMediaKind::mkVideo   ? Video
                                        : Type.Kind == TMediaKind::mkAudio ? Audio
                                                                           : Picture;
      Group.push_back("*." + Upper(Type.Extension));
    }
    std::vector<std::string> All = Video;
    All.insert(All.end(), Audio.begin(), Audio.end());
    All.insert(All.end(), Picture.begin(), Picture.end());
    return std::vector<TMediaFilter>{{"Video/Audio/Picture Files", All},
                                     {"Video Files", Video},
                                     {"Audio Files", Audio},
                                     {"Picture Files", Picture},
                                     {"All Files", {"*.*"}}};
  }();
  return List;
}

std::string TMediaFileTypes::FilterText() {
  std::string Text;
  for (const TMediaFilter& Filter : Filters()) {
    if (!Text.empty()) Text += '|';
    Text += Filter.Name + '|';
    for (const std::string& Pattern : Filter.Patterns) Text += Pattern + ';';
  }
  return Text;
}

TExpandedPaths TMediaFileTypes::Expand(const std::vector<std::filesystem::path>& Paths) {
  TExpandedPaths Result;
  for (const auto& Path : Paths) {
    std::error_code Error;
    if (std::filesystem::is_directory(Path, Error)) {
      TSeenFolders Seen;
      AddFolder(Path, Result, 0, Seen);
    }
    else if (std::filesystem::exists(Path, Error))
      Result.Files.push_back(Path);
    else
      ++Result.Missing;
  }
  return Result;
}

std::vector<std::filesystem::path> TMediaFileTypes::ExpandPaths(const std::vector<std::filesystem::path>& Paths) {
  return Expand(Paths).Files;
}

}  // namespace tessera
