// Fuzz entry for the ini parser, the language-file reader and the disk ini writer. Besides not
// crashing, it checks that a write never disturbs other entries of whatever file it lands in.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ztIniFiles.h"
#include "ztUtils.h"

using namespace tessera;

namespace {

void Check(bool Ok, const char* What) {
  if (!Ok) {
    std::fprintf(stderr, "ini fuzz check failed: %s\n", What);
    std::abort();
  }
}

// In memory-backed /dev/shm when there is one: every write is flushed to disk.
const std::string& ScratchFile() {
  static const std::string Name = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                  "/tessera-ini-fuzz-" + std::to_string(getpid()) + ".ini";
  return Name;
}

void ExerciseMemory(const TMemIniFile& Ini) {
  for (const std::string& Section : Ini.ReadSections()) {
    Check(Ini.SectionExists(Section), "listed section exists");
    for (const auto& [Key, Value] : Ini.ReadSectionValues(Section)) {
      Check(Ini.ReadString(Section, Key, "\x01") == Value, "listed value reads back");
      (void)Ini.ReadInteger(Section, Key, 0);
      (void)ExpandCrLfMarkers(Value);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
  ExerciseMemory(TMemIniFile(Bytes));
  ExerciseMemory(TMemIniFile(TFileUtils::DecodeUTF8Text(Bytes)));  // a language file

  // The file as found on disk, then one write: the written value reads back and every other
  // section keeps its values.
  const std::string& Name = ScratchFile();
  if (std::FILE* F = std::fopen(Name.c_str(), "wb")) {
    std::fwrite(Bytes.data(), 1, Bytes.size(), F);
    std::fclose(F);
  }
  TIniFile Disk(Name);
  const std::string Section = Size > 0 && Data[0] % 2 ? "General" : "Fz";
  std::vector<std::pair<std::string, TIniValues>> Before;
  for (const std::string& S : Disk.ReadSections())
    if (!IniNamesEqual(S, Section)) Before.emplace_back(S, Disk.ReadSectionValues(S));
  Check(Disk.WriteString(Section, "Key", "fuzz value"), "write succeeds");
  Check(Disk.ReadString(Section, "Key", "") == "fuzz value", "written value reads back");
  for (const auto& [S, Values] : Before) Check(Disk.ReadSectionValues(S) == Values, "other sections unchanged");
  Check(Disk.DeleteKey(Section, "key") && !Disk.ValueExists(Section, "Key"), "deleted key is gone");
  Check(Disk.EraseSection(Section) && !Disk.SectionExists(Section), "erased section is gone");
  for (const auto& [S, Values] : Before) Check(Disk.ReadSectionValues(S) == Values, "other sections unchanged");
  std::remove(Name.c_str());
  return 0;
}
