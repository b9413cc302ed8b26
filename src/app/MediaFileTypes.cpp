#include "MediaFileTypes.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace tessera {
namespace {

std::vector<std::string> Split(const std::string& Text) {
  std::vector<std::string> Result;
  size_t Start = 0;
  for (size_t End; (End = Text.find(';', Start)) != std::string::npos; Start = End + 1)
    if (End > Start) Result.push_back(Text.substr(Start, End - Start));
  if (Start < Text.size()) Result.push_back(Text.substr(Start));
  return Result;
}

std::string Upper(std::string Text) {
  for (char& C : Text) C = char(std::toupper(static_cast<unsigned char>(C)));
  return Text;
}

void AddFolder(const std::filesystem::path& Folder, std::vector<std::filesystem::path>& Out, int Depth) {
  if (Depth > 64) return;  // a link loop cannot run away
  std::error_code Error;
  std::vector<std::filesystem::path> Entries;
  for (std::filesystem::directory_iterator It(Folder, Error), End; !Error && It != End; It.increment(Error))
    Entries.push_back(It->path());
  std::sort(Entries.begin(), Entries.end(), [](const auto& A, const auto& B) {
    const std::string UA = Upper(A.filename().string()), UB = Upper(B.filename().string());
    return UA != UB ? UA < UB : A.filename() < B.filename();
  });
  for (const auto& Entry : Entries) {
    if (std::filesystem::is_directory(Entry, Error))
      AddFolder(Entry, Out, Depth + 1);
    else if (std::filesystem::is_regular_file(Entry, Error) && TMediaFileTypes::IsMediaFile(Entry))
      Out.push_back(Entry);
  }
}

}  // namespace

const std::vector<TMediaFilter>& TMediaFileTypes::Filters() {
  static const std::vector<TMediaFilter> List = [] {
    const std::vector<std::string> Video = Split(
        "*.AVI;*.AVM;*.ASF;*.WMV;*.AVS;*.FLV;*.MKV;*.MOV;*.3GP;*.MP4;*.MPG;*.MPEG;*.DAT;*.OGM;*.VOB;*.RM;*.RMVB;"
        "*.TS;*.TP;*.IFO;*.NSV;");
    const std::vector<std::string> Audio = Split(
        "*.MP3;*.AAC;*.WAV;*.WMA;*.CDA;*.FLAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;*.MPC;*.APE;*.OFR;*.OGG;*.RA;*.WV;"
        "*.TTA;*.AC3;*.DTS;");
    const std::vector<std::string> Picture = Split("*.BMP;*.GIF;*.JPEG;*.JPG;*.PNG;");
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

bool TMediaFileTypes::IsMediaFile(const std::filesystem::path& File) {
  const std::string Ext = Upper(File.extension().string());
  if (Ext.size() < 2) return false;
  const auto& Patterns = Filters().front().Patterns;
  return std::find(Patterns.begin(), Patterns.end(), "*" + Ext) != Patterns.end();
}

std::vector<std::filesystem::path> TMediaFileTypes::ExpandPaths(const std::vector<std::filesystem::path>& Paths) {
  std::vector<std::filesystem::path> Result;
  for (const auto& Path : Paths) {
    std::error_code Error;
    if (std::filesystem::is_directory(Path, Error))
      AddFolder(Path, Result, 0);
    else if (std::filesystem::exists(Path, Error))
      Result.push_back(Path);
  }
  return Result;
}

}  // namespace tessera
