#include "ztIniFiles.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "ztUtils.h"

namespace tessera {

namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char C) { return static_cast<unsigned char>(C) <= 0x20; }

std::string_view Trim(std::string_view S) {
  while (!S.empty() && IsBlank(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsBlank(S.back())) S.remove_suffix(1);
  return S;
}

char LowerAscii(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

// The form under which names are compared.
std::string FoldName(std::string_view Name) {
  std::string Out(Trim(Name));
  for (char& C : Out) C = LowerAscii(C);
  return Out;
}

// One physical line of an ini text, classified.
struct TLine {
  enum TKind { lkOther, lkSection, lkKey } Kind = lkOther;
  std::string Text;   // the line as it stands in the file (without line break)
  std::string Name;   // section name or key
  std::string Value;  // value of a key line
};

std::vector<std::string> SplitLines(std::string_view Text) {
  std::vector<std::string> Lines;
  size_t Start = 0;
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == '\n' || Text[I] == '\r') {
      Lines.emplace_back(Text.substr(Start, I - Start));
      if (Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
      Start = I + 1;
    }
  }
  if (Start < Text.size()) Lines.emplace_back(Text.substr(Start));
  return Lines;
}

TLine ClassifyLine(std::string Raw) {
  TLine L;
  std::string_view T = Trim(Raw);
  if (T.size() >= 2 && T.front() == '[' && T.back() == ']') {
    L.Kind = TLine::lkSection;
    L.Name = std::string(Trim(T.substr(1, T.size() - 2)));
  } else if (!T.empty() && T.front() != ';') {
    size_t Eq = T.find('=');
    if (Eq != std::string_view::npos) {
      std::string_view Key = Trim(T.substr(0, Eq));
      if (!Key.empty()) {
        L.Kind = TLine::lkKey;
        L.Name = std::string(Key);
        L.Value = std::string(Trim(T.substr(Eq + 1)));
      }
    }
  }
  L.Text = std::move(Raw);
  return L;
}

std::vector<TLine> ParseLines(std::string_view Text) {
  std::vector<TLine> Lines;
  for (std::string& Raw : SplitLines(Text)) Lines.push_back(ClassifyLine(std::move(Raw)));
  return Lines;
}

// The file as the disk ini sees it: its lines plus the layout details kept on rewrite.
struct TIniText {
  bool HasBom = false;
  std::string LineBreak = "\n";
  std::vector<TLine> Lines;
};

// A missing file reads as empty; Readable turns false only for a file that exists but cannot be
// read, which a write must then leave alone rather than replace.
TIniText LoadIniText(const std::filesystem::path& FileName, bool* Readable = nullptr) {
  TIniText Result;
  std::string Raw;
  if (!TFileUtils::ReadWholeFile(FileName, Raw)) {
    std::error_code Ec;
    if (Readable) *Readable = !std::filesystem::exists(FileName, Ec) && !Ec;
    return Result;
  }
  if (Readable) *Readable = true;
  std::string_view View = Raw;
  if (View.substr(0, Utf8Bom.size()) == Utf8Bom) {
    Result.HasBom = true;
    View.remove_prefix(Utf8Bom.size());
  }
  size_t Nl = View.find_first_of("\r\n");
  if (Nl != std::string_view::npos && View[Nl] == '\r') Result.LineBreak = (Nl + 1 < View.size() && View[Nl + 1] == '\n') ? "\r\n" : "\r";
  Result.Lines = ParseLines(View);
  return Result;
}

std::string JoinIniText(const TIniText& Text) {
  std::string Out;
  if (Text.HasBom) Out += Utf8Bom;
  for (const TLine& L : Text.Lines) {
    Out += L.Text;
    Out += Text.LineBreak;
  }
  return Out;
}

// Line range [First, Last) of the body of the first section named Section; nullopt when absent.
std::optional<std::pair<size_t, size_t>> FindSectionBody(const std::vector<TLine>& Lines, std::string_view Section) {
  for (size_t I = 0; I < Lines.size(); ++I) {
    if (Lines[I].Kind == TLine::lkSection && IniNamesEqual(Lines[I].Name, Section)) {
      size_t J = I + 1;
      while (J < Lines.size() && Lines[J].Kind != TLine::lkSection) ++J;
      return std::make_pair(I + 1, J);
    }
  }
  return std::nullopt;
}

const TLine* FindKeyLine(const std::vector<TLine>& Lines, std::string_view Section, std::string_view Key) {
  auto Body = FindSectionBody(Lines, Section);
  if (!Body) return nullptr;
  for (size_t I = Body->first; I < Body->second; ++I)
    if (Lines[I].Kind == TLine::lkKey && IniNamesEqual(Lines[I].Name, Key)) return &Lines[I];
  return nullptr;
}

TIniValues SectionValues(const std::vector<TLine>& Lines, std::string_view Section) {
  TIniValues Values;
  auto Body = FindSectionBody(Lines, Section);
  if (!Body) return Values;
  std::unordered_set<std::string> Seen;
  for (size_t I = Body->first; I < Body->second; ++I) {
    const TLine& L = Lines[I];
    if (L.Kind == TLine::lkKey && Seen.insert(FoldName(L.Name)).second) Values.emplace_back(L.Name, L.Value);
  }
  return Values;
}

std::vector<std::string> SectionNames(const std::vector<TLine>& Lines) {
  std::vector<std::string> Names;
  std::unordered_set<std::string> Seen;
  for (const TLine& L : Lines)
    if (L.Kind == TLine::lkSection && Seen.insert(FoldName(L.Name)).second) Names.push_back(L.Name);
  return Names;
}

bool HasLineBreakOrNul(std::string_view S) { return S.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

bool ValidSectionName(std::string_view S) {
  return !Trim(S).empty() && !HasLineBreakOrNul(S) && S.find(']') == std::string_view::npos;
}

bool ValidKeyName(std::string_view S) {
  std::string_view T = Trim(S);
  return !T.empty() && !HasLineBreakOrNul(S) && S.find('=') == std::string_view::npos && T.front() != '[' &&
         T.front() != ';';
}

// Writers of all ini files of the process take turns, so a read-modify-write never loses another's change.
std::mutex& WriteLock() {
  static std::mutex M;
  return M;
}

template <class Fn>
bool ModifyIniFile(const std::filesystem::path& FileName, Fn&& Change) {
  std::lock_guard Lock(WriteLock());
  bool Readable = false;
  TIniText Text = LoadIniText(FileName, &Readable);
  if (!Readable) return false;
  if (!Change(Text.Lines)) return true;  // nothing to change
  return TFileUtils::WriteFileAtomic(FileName, JoinIniText(Text));
}

}  // namespace

bool IniNamesEqual(std::string_view A, std::string_view B) {
  A = Trim(A);
  B = Trim(B);
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (LowerAscii(A[I]) != LowerAscii(B[I])) return false;
  return true;
}

bool TryParseIniInteger(std::string_view Text, int& Value) {
  Text = Trim(Text);
  bool Negative = false;
  if (!Text.empty() && (Text.front() == '+' || Text.front() == '-')) {
    Negative = Text.front() == '-';
    Text.remove_prefix(1);
  }
  if (Text.empty() || !std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; })) return false;
  long long Magnitude = 0;
  auto [Ptr, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Magnitude);
  if (Ec != std::errc() || Ptr != Text.data() + Text.size()) return false;
  long long Signed = Negative ? -Magnitude : Magnitude;
  if (Signed < INT32_MIN || Signed > INT32_MAX) return false;
  Value = static_cast<int>(Signed);
  return true;
}

std::string ExpandCrLfMarkers(std::string_view Value) {
  constexpr std::string_view Marker = "{CrLf}";
  std::string Out;
  Out.reserve(Value.size());
  size_t Pos = 0;
  for (size_t Hit; (Hit = Value.find(Marker, Pos)) != std::string_view::npos; Pos = Hit + Marker.size()) {
    Out.append(Value.substr(Pos, Hit - Pos));
    Out += "\r\n";
  }
  Out.append(Value.substr(Pos));
  return Out;
}

// ---- TIniFile ----

TIniFile::TIniFile(std::filesystem::path FileName) : FFileName(std::move(FileName)) {}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Key, const std::string& Default) const {
  TIniText Text = LoadIniText(FFileName);
  const TLine* L = FindKeyLine(Text.Lines, Section, Key);
  return L ? L->Value : Default;
}

int TIniFile::ReadInteger(const std::string& Section, const std::string& Key, int Default) const {
  int Value;
  return TryParseIniInteger(ReadString(Section, Key, ""), Value) ? Value : Default;
}

bool TIniFile::ReadBool(const std::string& Section, const std::string& Key, bool Default) const {
  return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

bool TIniFile::WriteString(const std::string& Section, const std::string& Key, const std::string& Value) {
  if (!ValidSectionName(Section) || !ValidKeyName(Key) || HasLineBreakOrNul(Value)) return false;
  const std::string NewLine = std::string(Trim(Key)) + "=" + Value;
  return ModifyIniFile(FFileName, [&](std::vector<TLine>& Lines) {
    auto Body = FindSectionBody(Lines, Section);
    if (!Body) {
      // A new section goes to the end, after a blank line when the file has content.
      if (!Lines.empty() && !Trim(Lines.back().Text).empty()) Lines.push_back(ClassifyLine(""));
      Lines.push_back(ClassifyLine("[" + std::string(Trim(Section)) + "]"));
      Lines.push_back(ClassifyLine(NewLine));
      return true;
    }
    for (size_t I = Body->first; I < Body->second; ++I) {
      if (Lines[I].Kind == TLine::lkKey && IniNamesEqual(Lines[I].Name, Key)) {
        // The key keeps the spelling it has in the file.
        std::string Updated = Lines[I].Name + "=" + Value;
        if (Lines[I].Text == Updated) return false;
        Lines[I] = ClassifyLine(std::move(Updated));
        return true;
      }
    }
    // A new key goes after the last non-blank line of the section.
    size_t At = Body->second;
    while (At > Body->first && Trim(Lines[At - 1].Text).empty()) --At;
    Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(At), ClassifyLine(NewLine));
    return true;
  });
}

bool TIniFile::WriteInteger(const std::string& Section, const std::string& Key, int Value) {
  return WriteString(Section, Key, std::to_string(Value));
}

bool TIniFile::WriteBool(const std::string& Section, const std::string& Key, bool Value) {
  return WriteString(Section, Key, Value ? "1" : "0");
}

std::vector<std::string> TIniFile::ReadSection(const std::string& Section) const {
  std::vector<std::string> Keys;
  for (auto& [K, V] : SectionValues(LoadIniText(FFileName).Lines, Section)) Keys.push_back(K);
  return Keys;
}

std::vector<std::string> TIniFile::ReadSections() const { return SectionNames(LoadIniText(FFileName).Lines); }

TIniValues TIniFile::ReadSectionValues(const std::string& Section) const {
  return SectionValues(LoadIniText(FFileName).Lines, Section);
}

bool TIniFile::SectionExists(const std::string& Section) const {
  return FindSectionBody(LoadIniText(FFileName).Lines, Section).has_value();
}

bool TIniFile::ValueExists(const std::string& Section, const std::string& Key) const {
  return FindKeyLine(LoadIniText(FFileName).Lines, Section, Key) != nullptr;
}

bool TIniFile::EraseSection(const std::string& Section) {
  return ModifyIniFile(FFileName, [&](std::vector<TLine>& Lines) {
    bool Changed = false;
    while (auto Body = FindSectionBody(Lines, Section)) {
      Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(Body->first - 1),
                  Lines.begin() + static_cast<std::ptrdiff_t>(Body->second));
      Changed = true;
    }
    return Changed;
  });
}

bool TIniFile::DeleteKey(const std::string& Section, const std::string& Key) {
  return ModifyIniFile(FFileName, [&](std::vector<TLine>& Lines) {
    auto Body = FindSectionBody(Lines, Section);
    if (!Body) return false;
    // Later duplicates go too, or the key would seem to survive its deletion.
    size_t Before = Lines.size();
    auto First = Lines.begin() + static_cast<std::ptrdiff_t>(Body->first);
    auto Last = Lines.begin() + static_cast<std::ptrdiff_t>(Body->second);
    Lines.erase(std::remove_if(First, Last, [&](const TLine& L) { return L.Kind == TLine::lkKey && IniNamesEqual(L.Name, Key); }),
                Last);
    return Lines.size() != Before;
  });
}

// ---- TMemIniFile ----

TMemIniFile::TMemIniFile(std::string_view Text) { Load(Text); }

void TMemIniFile::Load(std::string_view Text) {
  FSections.clear();
  FSectionIndex.clear();
  constexpr size_t None = SIZE_MAX;  // before the first section and inside a repeated one
  size_t Current = None;
  for (TLine& L : ParseLines(Text)) {
    if (L.Kind == TLine::lkSection) {
      bool Added = FSectionIndex.emplace(FoldName(L.Name), FSections.size()).second;
      Current = None;
      if (Added) {
        Current = FSections.size();
        FSections.push_back(TSection{std::move(L.Name), {}, {}});
      }
    } else if (L.Kind == TLine::lkKey && Current != None) {
      TSection& S = FSections[Current];
      if (S.KeyIndex.emplace(FoldName(L.Name), S.Values.size()).second) S.Values.emplace_back(std::move(L.Name), std::move(L.Value));
    }
  }
}

const TMemIniFile::TSection* TMemIniFile::FindSection(const std::string& Section) const {
  auto It = FSectionIndex.find(FoldName(Section));
  return It == FSectionIndex.end() ? nullptr : &FSections[It->second];
}

const std::string* TMemIniFile::FindValue(const std::string& Section, const std::string& Key) const {
  const TSection* S = FindSection(Section);
  if (!S) return nullptr;
  auto It = S->KeyIndex.find(FoldName(Key));
  return It == S->KeyIndex.end() ? nullptr : &S->Values[It->second].second;
}

std::string TMemIniFile::ReadString(const std::string& Section, const std::string& Key, const std::string& Default) const {
  const std::string* V = FindValue(Section, Key);
  return V ? *V : Default;
}

int TMemIniFile::ReadInteger(const std::string& Section, const std::string& Key, int Default) const {
  int Value;
  const std::string* V = FindValue(Section, Key);
  return (V && TryParseIniInteger(*V, Value)) ? Value : Default;
}

bool TMemIniFile::ReadBool(const std::string& Section, const std::string& Key, bool Default) const {
  return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

std::vector<std::string> TMemIniFile::ReadSection(const std::string& Section) const {
  std::vector<std::string> Keys;
  if (const TSection* S = FindSection(Section))
    for (const auto& [K, V] : S->Values) Keys.push_back(K);
  return Keys;
}

std::vector<std::string> TMemIniFile::ReadSections() const {
  std::vector<std::string> Names;
  for (const TSection& S : FSections) Names.push_back(S.Name);
  return Names;
}

TIniValues TMemIniFile::ReadSectionValues(const std::string& Section) const {
  const TSection* S = FindSection(Section);
  return S ? S->Values : TIniValues{};
}

bool TMemIniFile::SectionExists(const std::string& Section) const { return FindSection(Section) != nullptr; }

bool TMemIniFile::ValueExists(const std::string& Section, const std::string& Key) const {
  return FindValue(Section, Key) != nullptr;
}

// ---- TUTF8IniFile ----

TUTF8IniFile::TUTF8IniFile(const std::filesystem::path& FileName) : FFileName(FileName) {
  Load(TFileUtils::ReadUTF8File(FileName));
}

}  // namespace tessera
