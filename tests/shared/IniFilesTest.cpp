#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <sys/resource.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "TempFolder.h"
#include "ztIniFiles.h"
#include "ztUtils.h"

using namespace tessera;
using tessera::fixtures::TTempFolder;
namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& P) {
  std::string S;
  TFileUtils::ReadWholeFile(P, S);
  return S;
}

void Spit(const fs::path& P, const std::string& S) { std::ofstream(P, std::ios::binary) << S; }

const char* SampleText =
    "; leading comment\n"
    "orphan=before any section\n"
    "[General]\n"
    "  Name = Value with  inner blanks  \n"
    "Expr=a=b=c\n"
    "NAME=second occurrence loses\n"
    "no equals sign here\n"
    "=no key\n"
    "; comment=not a key\n"
    "Empty=\n"
    "[ Spaced ]\r\n"
    "k=v\r\n"
    "[general]\n"
    "Late=in repeated section\n";

}  // namespace

TEST(IniFile, ParsesLikeTheProfileFunctions) {
  TTempFolder Dir;
  fs::path F = Dir / "a.ini";
  Spit(F, SampleText);
  TIniFile Disk(F);
  TMemIniFile Mem(SampleText);
  struct Case {
    const char *Section, *Key, *Expected;
  } Cases[] = {
      {"General", "Name", "Value with  inner blanks"},
      {"GENERAL", "name", "Value with  inner blanks"},
      {"General", "Expr", "a=b=c"},
      {"General", "Empty", ""},
      {"Spaced", "K", "v"},
      {"General", "Late", "<default>"},           // a repeated section is ignored
      {"General", "orphan", "<default>"},         // lines before the first section
      {"General", "no equals sign here", "<default>"},
      {"General", "; comment", "<default>"},
      {"Missing", "Name", "<default>"},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(Disk.ReadString(C.Section, C.Key, "<default>"), C.Expected) << C.Section << "/" << C.Key;
    EXPECT_EQ(Mem.ReadString(C.Section, C.Key, "<default>"), C.Expected) << C.Section << "/" << C.Key;
  }
  std::vector<std::string> Sections{"General", "Spaced"};
  std::vector<std::string> Keys{"Name", "Expr", "Empty"};
  EXPECT_EQ(Disk.ReadSections(), Sections);
  EXPECT_EQ(Mem.ReadSections(), Sections);
  EXPECT_EQ(Disk.ReadSection("general"), Keys);
  EXPECT_EQ(Mem.ReadSection("general"), Keys);
  TIniValues Values{{"Name", "Value with  inner blanks"}, {"Expr", "a=b=c"}, {"Empty", ""}};
  EXPECT_EQ(Disk.ReadSectionValues("General"), Values);
  EXPECT_EQ(Mem.ReadSectionValues("General"), Values);
  EXPECT_TRUE(Disk.ValueExists("general", "EMPTY"));
  EXPECT_FALSE(Disk.ValueExists("General", "Late"));
  EXPECT_TRUE(Mem.SectionExists("spaced"));
  EXPECT_FALSE(Mem.SectionExists("Missing"));
}

TEST(IniFile, IntegersAndBooleans) {
  struct Case {
    const char* Stored;
    int AsInt;  // with default 42
    bool AsBool;  // with default true
  } Cases[] = {
      {"12", 12, true},         {"+7", 7, true},     {"-3", -3, true},    {"0", 0, false},
      {"1", 1, true},           {"2", 2, true},      {"abc", 42, true},   {"12abc", 42, true},
      {"", 42, true},           {"0x10", 42, true},  {"2147483647", INT_MAX, true},
      {"-2147483648", INT_MIN, true}, {"2147483648", 42, true}, {"99999999999999999999", 42, true},
      {"- 1", 42, true},
  };
  TTempFolder Dir;
  TIniFile Ini(Dir / "n.ini");
  for (const Case& C : Cases) {
    ASSERT_TRUE(Ini.WriteString("S", "K", C.Stored));
    EXPECT_EQ(Ini.ReadInteger("S", "K", 42), C.AsInt) << C.Stored;
    EXPECT_EQ(Ini.ReadBool("S", "K", true), C.AsBool) << C.Stored;
  }
  EXPECT_FALSE(Ini.ReadBool("S", "Missing", false));
  EXPECT_EQ(Ini.ReadInteger("S", "Missing", -1), -1);
  ASSERT_TRUE(Ini.WriteBool("S", "B", true));
  ASSERT_TRUE(Ini.WriteBool("S", "C", false));
  ASSERT_TRUE(Ini.WriteInteger("S", "I", -17));
  EXPECT_EQ(Slurp(Ini.FileName()), "[S]\nK=- 1\nB=1\nC=0\nI=-17\n");
}

TEST(IniFile, WritesRoundTripAndKeepTheRestOfTheFile) {
  TTempFolder Dir;
  fs::path F = Dir / "sub" / "dir" / "w.ini";  // folders are created
  Spit(Dir / "x", "");
  TIniFile Ini(F);
  EXPECT_EQ(Ini.ReadString("General", "Key", "d"), "d");  // missing file reads empty
  EXPECT_TRUE(Ini.ReadSections().empty());

  const std::string Values[] = {"plain", "a=b=c", "inner  blanks", "", "Grüße, 日本語", "C:\\path\\x", "; not a comment",
                                "[not a section]", "{CrLf} stays as written"};
  for (const std::string& V : Values) {
    ASSERT_TRUE(Ini.WriteString("General", "Key", V)) << V;
    EXPECT_EQ(Ini.ReadString("general", "KEY", "d"), V);
  }
  // Surrounding blanks of a value do not survive, as with the profile functions.
  ASSERT_TRUE(Ini.WriteString("General", "Key", "  padded  "));
  EXPECT_EQ(Ini.ReadString("General", "Key", "d"), "padded");

  Spit(F, "; keep me\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
  ASSERT_TRUE(Ini.WriteString("a", "X", "10"));  // in place, under the stored name
  ASSERT_TRUE(Ini.WriteString("A", "new", "n"));  // after the last key, before the blank line
  ASSERT_TRUE(Ini.WriteString("C", "z", "3"));    // new section at the end
  EXPECT_EQ(Slurp(F), "; keep me\r\n[A]\r\nx=10\r\nnew=n\r\n\r\n[B]\r\ny=2\r\n\r\n[C]\r\nz=3\r\n");

  ASSERT_TRUE(Ini.DeleteKey("b", "Y"));
  ASSERT_TRUE(Ini.EraseSection("c"));
  EXPECT_EQ(Slurp(F), "; keep me\r\n[A]\r\nx=10\r\nnew=n\r\n\r\n[B]\r\n\r\n");
  EXPECT_TRUE(Ini.SectionExists("B"));
  EXPECT_FALSE(Ini.SectionExists("C"));

  // The byte-order mark of a file that has one is kept.
  Spit(F, "\xEF\xBB\xBF[A]\nx=1\n");
  EXPECT_EQ(Ini.ReadInteger("A", "x", 0), 1);
  ASSERT_TRUE(Ini.WriteInteger("A", "x", 2));
  EXPECT_EQ(Slurp(F), "\xEF\xBB\xBF[A]\nx=2\n");
}

TEST(IniFile, DuplicatesAreRemovedTogether) {
  TTempFolder Dir;
  fs::path F = Dir / "d.ini";
  Spit(F, "[S]\nk=1\nK=2\n[T]\na=1\n[s]\nk=3\n");
  TIniFile Ini(F);
  ASSERT_TRUE(Ini.WriteString("S", "k", "9"));  // the first one, which is the one read
  EXPECT_EQ(Ini.ReadString("S", "k", ""), "9");
  ASSERT_TRUE(Ini.DeleteKey("S", "k"));
  EXPECT_FALSE(Ini.ValueExists("S", "k"));  // the shadowed duplicate went too
  ASSERT_TRUE(Ini.EraseSection("S"));
  EXPECT_FALSE(Ini.SectionExists("S"));  // the repeated section went too
  EXPECT_EQ(Slurp(F), "[T]\na=1\n");
}

TEST(IniFile, RefusesNamesAndValuesThatWouldChangeOtherEntries) {
  TTempFolder Dir;
  fs::path F = Dir / "r.ini";
  const std::string Before = "[General]\nOutputPath=/home/u/out\n";
  Spit(F, Before);
  TIniFile Ini(F);
  struct Case {
    std::string Section, Key, Value;
  } Cases[] = {
      {"General", "LastUsedProfile", "x\n[General]\nOutputPath=/etc"},
      {"General", "LastUsedProfile", "x\rOutputPath=/etc"},
      {"General", "LastUsedProfile", std::string("a\0b", 3)},
      {"General", "Out=put", "v"},
      {"General", "[General]", "v"},
      {"General", ";k", "v"},
      {"General", "", "v"},
      {"General", "a\nb", "v"},
      {"Gen]eral", "k", "v"},
      {"Gen\neral", "k", "v"},
      {" ", "k", "v"},
  };
  for (const Case& C : Cases) EXPECT_FALSE(Ini.WriteString(C.Section, C.Key, C.Value)) << C.Key << "=" << C.Value;
  EXPECT_EQ(Slurp(F), Before);
}

TEST(IniFile, EveryAccessGoesToTheFile) {
  TTempFolder Dir;
  fs::path F = Dir / "c.ini";
  TIniFile A(F), B(F);
  ASSERT_TRUE(A.WriteString("S", "k", "1"));
  EXPECT_EQ(B.ReadString("S", "k", ""), "1");
  Spit(F, "[S]\nk=changed outside\n");
  EXPECT_EQ(A.ReadString("S", "k", ""), "changed outside");
  fs::remove(F);
  EXPECT_EQ(A.ReadString("S", "k", "gone"), "gone");
}

TEST(IniFile, ConcurrentWritersLoseNothing) {
  TTempFolder Dir;
  fs::path F = Dir / "t.ini";
  std::vector<std::thread> Threads;
  for (int T = 0; T < 4; ++T)
    Threads.emplace_back([&, T] {
      TIniFile Ini(F);
      for (int I = 0; I < 25; ++I) Ini.WriteInteger("S" + std::to_string(T), "k" + std::to_string(I), I);
    });
  for (auto& T : Threads) T.join();
  TIniFile Ini(F);
  for (int T = 0; T < 4; ++T) EXPECT_EQ(Ini.ReadSection("S" + std::to_string(T)).size(), 25u);
}

TEST(IniFile, BinaryJunkDoesNotCrash) {
  TTempFolder Dir;
  fs::path F = Dir / "junk.ini";
  std::mt19937 Rng(7);
  std::string Junk;
  for (int I = 0; I < 200000; ++I) Junk += static_cast<char>(Rng() % 256);
  Junk += "\n[Real]\nkey=value\n";
  Junk += std::string(1 << 20, 'x');  // a huge line without a break
  Spit(F, Junk);
  TIniFile Ini(F);
  EXPECT_EQ(Ini.ReadString("Real", "key", ""), "value");
  EXPECT_EQ(Ini.ReadInteger("Nope", "k", 5), 5);
  ASSERT_TRUE(Ini.WriteString("Real", "key", "new"));
  EXPECT_EQ(Ini.ReadString("Real", "key", ""), "new");
  TMemIniFile Mem(Junk);
  EXPECT_EQ(Mem.ReadString("Real", "key", ""), "value");
}

TEST(IniFile, FailedWriteLeavesTheOldFile) {
  TTempFolder Dir;
  fs::path F = Dir / "full.ini";
  const std::string Before = "[General]\nk=old\n";
  Spit(F, Before);
  // Files may not grow beyond 4 KiB in this process, like a full disk.
  signal(SIGXFSZ, SIG_IGN);
  rlimit Limit{4096, 4096};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Limit), 0);
  TIniFile Ini(F);
  EXPECT_FALSE(Ini.WriteString("General", "k", std::string(10000, 'n')));
  EXPECT_EQ(Slurp(F), Before);
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path()), fs::directory_iterator()), 1);  // no temp file left
  EXPECT_TRUE(Ini.WriteString("General", "k", "small"));
  EXPECT_EQ(Ini.ReadString("General", "k", ""), "small");
}

TEST(IniFile, FolderInPlaceOfTheFile) {
  TTempFolder Dir;
  fs::create_directories(Dir / "folder.ini");
  TIniFile Folder(Dir / "folder.ini");
  EXPECT_EQ(Folder.ReadString("A", "k", "default"), "default");
  EXPECT_FALSE(Folder.WriteString("A", "k", "v"));
  EXPECT_TRUE(fs::is_directory(Dir / "folder.ini"));
}

TEST(IniFile, UnreadableFileIsNotReplaced) {
  TTempFolder Dir;
  const fs::path F = Dir / "locked.ini";
  Spit(F, "[A]\nk=1\n");
  fs::permissions(F, fs::perms::none);
  if (geteuid() == 0) {
    // Permissions do not bind root: become an ordinary user for the rest of this test process.
    ASSERT_EQ(chown(Dir.Path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(setresgid(65534, 65534, 65534), 0);
    ASSERT_EQ(setresuid(65534, 65534, 65534), 0);
  }
  TIniFile Locked(F);
  EXPECT_EQ(Locked.ReadString("A", "k", "default"), "default");
  EXPECT_FALSE(Locked.WriteString("A", "other", "v"));  // would otherwise lose k
  EXPECT_EQ(fs::file_size(F), 8u);
}

TEST(IniFile, WriteThroughSymbolicLinkKeepsTheLink) {
  TTempFolder Dir;
  fs::create_directories(Dir / "real");
  Spit(Dir / "real" / "x.ini", "[A]\nk=1\n");
  fs::create_symlink(Dir / "real" / "x.ini", Dir / "link.ini");
  TIniFile Ini(Dir / "link.ini");
  ASSERT_TRUE(Ini.WriteInteger("A", "k", 2));
  EXPECT_TRUE(fs::is_symlink(Dir / "link.ini"));
  EXPECT_EQ(Slurp(Dir / "real" / "x.ini"), "[A]\nk=2\n");
}

TEST(UTF8IniFile, NeedsTheByteOrderMark) {
  TTempFolder Dir;
  const std::string Body = "[General]\nLanguageName=Deutsch\nMsg=Zeile eins{CrLf}Zeile zwei\n";
  Spit(Dir / "bom.lng", "\xEF\xBB\xBF" + Body);
  Spit(Dir / "nobom.lng", Body);
  TUTF8IniFile WithBom(Dir / "bom.lng"), WithoutBom(Dir / "nobom.lng"), Missing(Dir / "missing.lng");
  EXPECT_EQ(WithBom.FileName(), Dir / "bom.lng");
  EXPECT_EQ(WithBom.ReadString("general", "languagename", ""), "Deutsch");
  EXPECT_EQ(ExpandCrLfMarkers(WithBom.ReadString("General", "Msg", "")), "Zeile eins\r\nZeile zwei");
  EXPECT_EQ(WithoutBom.ReadString("General", "LanguageName", "English"), "English");
  EXPECT_TRUE(WithoutBom.ReadSections().empty());
  EXPECT_TRUE(Missing.ReadSections().empty());
}

TEST(UTF8IniFile, CrLfMarkers) {
  struct Case {
    const char *In, *Out;
  } Cases[] = {
      {"a{CrLf}b", "a\r\nb"}, {"{CrLf}", "\r\n"}, {"a{CrLf}{CrLf}", "a\r\n\r\n"},
      {"a{crlf}b", "a{crlf}b"},  // the marker is written exactly so
      {"{CrLf", "{CrLf"},     {"", ""},
  };
  for (const Case& C : Cases) EXPECT_EQ(ExpandCrLfMarkers(C.In), C.Out) << C.In;
}
