// The main program's string table: the strings file's form, the copies and the errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/win32/windows.h"

namespace {

// Six lines that give three entries. The literal is split after \xA9 because a hex escape would
// otherwise take in the "e" that follows; that line also ends CR LF to show that the CR is
// dropped.
constexpr char kTable[] =
    "100\tBackup mode is on.\n"
    "101\tDonn\xC3\xA9"
    "es\r\n"
    "junk line\n"
    "x1\tnot an id\n"
    "100\tsecond spelling is ignored\n"
    "102\t\n";

TEST(StringTableTest, ParsesIdTabTextLines) {
  vqwin::StringTable table = vqwin::parse_string_table(kTable);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[100], u"Backup mode is on.");
  EXPECT_EQ(table[101], u"Donn\u00e9es");
  EXPECT_EQ(table[102], u"");
}

// Each test runs in a process of its own, so this one is the first to ask.
TEST(LoadStringTest, ReadsTheStringsFileBesideTheProgram) {
  const std::string path = vqwin::main_program_path() + ".strings";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // look-up reads it.
  std::ofstream(path) << "7\tfrom the file\n";
  char buffer[32];
  int n = LoadStringA(nullptr, 7, buffer, sizeof buffer);
  std::remove(path.c_str());
  EXPECT_EQ(n, 13);
  EXPECT_STREQ(buffer, "from the file");
}

TEST(LoadStringTest, CopiesAListedIdAndRefusesAMissingOne) {
  vqwin::register_program_strings(kTable);
  char buffer[64];
  // A marker value shows that a successful look-up leaves the last error alone.
  SetLastError(0xdeadbeef);
  EXPECT_EQ(LoadStringA(nullptr, 100, buffer, sizeof buffer), 18);
  EXPECT_STREQ(buffer, "Backup mode is on.");
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
  EXPECT_EQ(LoadStringA(GetModuleHandleW(nullptr), 101, buffer, 6), 4) << "a cut never splits a character";
  EXPECT_STREQ(buffer, "Donn");

  SetLastError(0xdeadbeef);
  EXPECT_EQ(LoadStringA(nullptr, 4711, buffer, sizeof buffer), 0);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);

  char16_t wide[8];
  // Eight units hold seven of the text and the terminator, so the cut keeps the trailing space.
  EXPECT_EQ(LoadStringW(nullptr, 100, wide, 8), 7);
  EXPECT_EQ(std::u16string(wide), u"Backup ");
  const char16_t* kept = nullptr;
  // With max 0 the buffer argument is really the address of a pointer, and the length must come
  // from the result.
  EXPECT_EQ(LoadStringW(nullptr, 101, reinterpret_cast<char16_t*>(&kept), 0), 7);
  EXPECT_EQ(std::u16string(kept, 7), u"Donn\u00e9es");
  SetLastError(0xdeadbeef);
  EXPECT_EQ(LoadStringW(nullptr, 100, nullptr, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
