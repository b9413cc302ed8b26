#pragma once
// Ini files.
//
// TIniFile works on a file on disk the way the system profile functions do: every read parses the
// file afresh and every write rewrites it, so the file always holds the last value set and several
// objects (or threads) on the same file never see stale data. Writes are atomic: the new content is
// written to a temporary file in the same folder, flushed and renamed over the old one, so a crash or
// a full disk never leaves a half-written file. A write that fails returns false and leaves the old
// file as it was.
//
// TMemIniFile is a read-only document parsed once from a text; TUTF8IniFile fills one from a UTF-8
// file that must start with the byte-order mark (a file without it, or a missing one, reads empty).
//
// Text rules shared by both: lines end in LF, CR LF or CR; each line is trimmed of surrounding blanks;
// empty lines and lines starting with ';' are skipped; "[name]" opens a section; lines before the
// first section and lines without '=' are ignored; otherwise the key is the trimmed text before the
// first '=' and the value the trimmed text after it. Section and key names compare without regard to
// case (ASCII letters). When a section, or a key within a section, occurs twice, the first wins.
//
// Integers are decimal with an optional sign; a value that does not parse (or overflows) gives the
// default. Booleans are stored as "1" and "0" and read as integers: 0 is false, any other number true,
// anything else the default.
//
// Threading: reads may run on any thread. Writes to TIniFile are serialised process-wide, so two
// threads updating different keys of one file never lose each other's change.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessera {

using TIniValues = std::vector<std::pair<std::string, std::string>>;  // key, value in file order

// Case-insensitive (ASCII) equality used for section and key names.
bool IniNamesEqual(std::string_view A, std::string_view B);

// Decimal integer with optional leading sign; false on anything else or overflow.
bool TryParseIniInteger(std::string_view Text, int& Value);

// Replaces every "{CrLf}" marker of a value by a carriage return and line feed.
std::string ExpandCrLfMarkers(std::string_view Value);

class TIniFile {
 public:
  explicit TIniFile(std::filesystem::path FileName);
  const std::filesystem::path& FileName() const { return FFileName; }

  std::string ReadString(const std::string& Section, const std::string& Key, const std::string& Default) const;
  int ReadInteger(const std::string& Section, const std::string& Key, int Default) const;
  bool ReadBool(const std::string& Section, const std::string& Key, bool Default) const;

  // Each write re-reads the file, changes one line and replaces the file atomically; the folder is
  // created when missing. Section names with ']' or line breaks, keys with '=', a leading '[' or ';'
  // or line breaks, values with line breaks or NUL, and empty names are refused (false): they would
  // change other entries of the file.
  bool WriteString(const std::string& Section, const std::string& Key, const std::string& Value);
  bool WriteInteger(const std::string& Section, const std::string& Key, int Value);
  bool WriteBool(const std::string& Section, const std::string& Key, bool Value);

  std::vector<std::string> ReadSection(const std::string& Section) const;  // keys
  std::vector<std::string> ReadSections() const;
  TIniValues ReadSectionValues(const std::string& Section) const;
  bool SectionExists(const std::string& Section) const;  // the section header is present
  bool ValueExists(const std::string& Section, const std::string& Key) const;

  // Remove every occurrence of the section, or of the key within the section. Removing what is not
  // there succeeds; false only when the file could not be rewritten.
  bool EraseSection(const std::string& Section);
  bool DeleteKey(const std::string& Section, const std::string& Key);

 private:
  std::filesystem::path FFileName;
};

// Read-only ini document held in memory (no byte-order mark handling: the text is taken as it is).
class TMemIniFile {
 public:
  TMemIniFile() = default;
  explicit TMemIniFile(std::string_view Text);

  std::string ReadString(const std::string& Section, const std::string& Key, const std::string& Default) const;
  int ReadInteger(const std::string& Section, const std::string& Key, int Default) const;
  bool ReadBool(const std::string& Section, const std::string& Key, bool Default) const;
  std::vector<std::string> ReadSection(const std::string& Section) const;
  std::vector<std::string> ReadSections() const;
  TIniValues ReadSectionValues(const std::string& Section) const;
  bool SectionExists(const std::string& Section) const;
  bool ValueExists(const std::string& Section, const std::string& Key) const;

 protected:
  void Load(std::string_view Text);

 private:
  struct TSection {
    std::string Name;
    TIniValues Values;                                    // duplicates already dropped
    std::unordered_map<std::string, size_t> KeyIndex;     // folded key -> index in Values
  };
  const TSection* FindSection(const std::string& Section) const;
  const std::string* FindValue(const std::string& Section, const std::string& Key) const;
  std::vector<TSection> FSections;                        // duplicates already dropped
  std::unordered_map<std::string, size_t> FSectionIndex;  // folded name -> index in FSections
};

// A UTF-8 file with byte-order mark, parsed once at construction.
class TUTF8IniFile : public TMemIniFile {
 public:
  explicit TUTF8IniFile(const std::filesystem::path& FileName);
  const std::filesystem::path& FileName() const { return FFileName; }

 private:
  std::filesystem::path FFileName;
};

}  // namespace tessera
