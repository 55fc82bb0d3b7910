// The 8-bit forms against their wide forms, the debug output and the OEM copies.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include <map>

#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"
#include "platform/win32/windows.h"

namespace {

// The conversion result is dereferenced without a check, so callers pass only text that has a
// UTF-8 form.
std::string narrow(const std::u16string& text) { return *vqwin::to_utf8(text); }

class AnsiFormsTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so every test of this suite gets its own
  // root_ and sees none of the files another one made.
  vqwin::testing::TempRoot root_;
};

TEST_F(AnsiFormsTest, FullPathNamesAgreeAroundTheClassicLimit) {
  for (size_t length : {259u, 261u}) {
    // Three characters of drive prefix, the run of a's and four of "\b.x" add up to `length`: for
    // 259 the run is 252 long, for 261 it is 254.
    std::string path = "C:\\" + std::string(length - 3 - 4, 'a') + "\\b.x";
    ASSERT_EQ(path.size(), length);
    char16_t wide[600];
    char16_t* widePart = nullptr;
    DWORD w = GetFullPathNameW(vqwin::to_utf16(path).c_str(), 600, wide, &widePart);
    char buffer[600];
    char* part = nullptr;
    // The marker value shows that a successful call leaves the last error alone; a failure
    // elsewhere in these tests must replace it.
    SetLastError(0xdeadbeef);
    DWORD a = GetFullPathNameA(path.c_str(), 600, buffer, &part);
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
    EXPECT_EQ(a, w);
    EXPECT_EQ(std::string(buffer), narrow(wide));
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part, "b.x");
    // A buffer of exactly `length` bytes has no room for the terminator, so the answer is the size
    // to allocate, 260 for a path of 259. One byte more and the call succeeds, answering the
    // length without the terminator.
    EXPECT_EQ(GetFullPathNameA(path.c_str(), DWORD(length), buffer, nullptr), length + 1) << "the size needed";
    EXPECT_EQ(GetFullPathNameA(path.c_str(), DWORD(length + 1), buffer, nullptr), length);
  }
}

TEST_F(AnsiFormsTest, TempPathsAndNamesAgree) {
  for (size_t length : {259u, 261u}) {
    // Prefix, t's and closing backslash make up `length` (3 + 255 + 1 = 259). The trailing
    // backslash is already there, so the answer has the same length as the variable.
    std::string folder = "C:\\" + std::string(length - 4, 't') + "\\";
    ASSERT_EQ(folder.size(), length);
    setenv("TMP", folder.c_str(), 1);
    char16_t wide[600];
    DWORD w = GetTempPathW(600, wide);
    char buffer[600];
    EXPECT_EQ(GetTempPathA(600, buffer), w);
    EXPECT_EQ(std::string(buffer), narrow(wide));
    EXPECT_EQ(GetTempPathA(DWORD(length), buffer), length + 1);
  }
  // The environment belongs to the whole process, so the long folder must not stay set for the
  // calls and tests that follow.
  unsetenv("TMP");
  char name[MAX_PATH];
  char16_t wideName[MAX_PATH];
  // A nonzero number is used as given and returned, which makes the names of both forms
  // comparable. With zero, as below, the call picks a number itself and creates the file.
  EXPECT_EQ(GetTempFileNameA("C:\\", "vq", 0x1234, name), 0x1234u);
  EXPECT_EQ(GetTempFileNameW(u"C:\\", u"vq", 0x1234, wideName), 0x1234u);
  EXPECT_EQ(std::string(name), narrow(wideName));
  UINT made = GetTempFileNameA("C:\\", "vq", 0, name);
  EXPECT_NE(made, 0u);
  EXPECT_NE(GetFileAttributesW(vqwin::to_utf16(name).c_str()), INVALID_FILE_ATTRIBUTES) << "made empty";
}

// The log listing's search: "<dir>\\swevent*" over a folder of log generations.
TEST_F(AnsiFormsTest, FileSearchMatchesWithoutCaseAndAnswersUtf8Names) {
  // The folder is "Logs" on the host but is searched as "C:\logs", so the folder part must match
  // without case too, not just the file names.
  const std::string folder = root_.drive_c() + "/Logs";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string japanese = "swevent_\xE6\x97\xA5\xE6\x9C\xAC.log";  // swevent_日本.log
  // The first three names match the pattern; "xswevent.log" contains the prefix but does not start
  // with it, so it must stay out, as must "other.log".
  for (const std::string& name : {std::string("swevent.log"), std::string("SWEVENT.LO2"), japanese,
                                  std::string("other.log"), std::string("xswevent.log")}) {
    vqwin::testing::write_file(folder + "/" + name, "line\n");
  }
  ASSERT_EQ(mkdir((folder + "/swevent.d").c_str(), 0700), 0);

  WIN32_FIND_DATAA entry;
  SetLastError(0xdeadbeef);
  HANDLE find = FindFirstFileA("C:\\logs\\swevent*", &entry);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
  std::map<std::string, DWORD> found;
  // FindFirstFileA has already filled `entry` with the first match, so the body runs before
  // FindNextFileA is asked for another.
  do {
    found[entry.cFileName] = entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      EXPECT_NE(entry.ftLastWriteTime.dwLowDateTime | entry.ftLastWriteTime.dwHighDateTime, 0u) << entry.cFileName;
      EXPECT_EQ(entry.nFileSizeLow, 5u) << entry.cFileName;
    }
  } while (FindNextFileA(find, &entry));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(find));
  // Names come back in their stored case, and a matching directory is listed along with the files.
  // The map makes the comparison independent of the order in which the host lists the folder.
  const std::map<std::string, DWORD> expected = {
      {"swevent.log", 0}, {"SWEVENT.LO2", 0}, {japanese, 0}, {"swevent.d", FILE_ATTRIBUTE_DIRECTORY}};
  EXPECT_EQ(found, expected);
}

TEST_F(AnsiFormsTest, FileSearchFailuresAreTheWideOnes) {
  // The error tells an existing folder without a match (the drive's root) from a folder that does
  // not exist.
  const struct {
    const char* pattern;
    DWORD error;
  } cases[] = {
      {"C:\\swevent*", ERROR_FILE_NOT_FOUND},
      {"C:\\missing\\swevent*", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    WIN32_FIND_DATAA entry;
    SetLastError(0xdeadbeef);
    EXPECT_EQ(FindFirstFileA(c.pattern, &entry), INVALID_HANDLE_VALUE) << c.pattern;
    EXPECT_EQ(GetLastError(), c.error) << c.pattern;
  }
  SetLastError(0xdeadbeef);
  EXPECT_EQ(FindFirstFileA("C:\\*", nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(AnsiFormsTest, ComputerNameAndVersion) {
  char16_t wide[64];
  DWORD wideSize = 64;
  ASSERT_TRUE(GetComputerNameW(wide, &wideSize));
  char name[64];
  DWORD size = sizeof name;
  ASSERT_TRUE(GetComputerNameA(name, &size));
  EXPECT_EQ(std::string(name), narrow(std::u16string(wide, wideSize)));
  EXPECT_EQ(size, wideSize);
  // One byte holds only the terminator, so the call fails and `size` becomes the name's length
  // plus one, the capacity a retry needs.
  size = 1;
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(GetComputerNameA(name, &size));
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(size, wideSize + 1);

  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwPlatformId, 2u);
  info.dwOSVersionInfoSize = 1;
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(GetVersionExA(&info));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(AnsiFormsTest, DebugOutputReachesTheLog) {
  const std::string log = root_.path() + "/debug.log";
  setenv("KORDB_DEBUG_LOG", log.c_str(), 1);
  OutputDebugStringA("first line\n");
  OutputDebugStringW(u"Donn\u00e9es\n");
  // Null adds nothing to the log, and the text sent after the variable is removed must not reach
  // the file either.
  OutputDebugStringA(nullptr);
  unsetenv("KORDB_DEBUG_LOG");
  OutputDebugStringA("not logged\n");
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // "e" of "es" would become part of \xA9.
  EXPECT_EQ(text.str(), "first line\nDonn\xC3\xA9"
                        "es\n");
}

TEST(OemTextTest, CopiesUnchanged) {
  char out[16];
  ASSERT_TRUE(CharToOemA("Donn\xC3\xA9", out));
  EXPECT_STREQ(out, "Donn\xC3\xA9");
  ASSERT_TRUE(OemToCharA(out, out)) << "in place";
  EXPECT_STREQ(out, "Donn\xC3\xA9");
  // The filler shows which bytes are written: the counted forms copy just the given number of
  // bytes and add no terminator, so the last 'x' survives both calls.
  char buffer[4] = {'x', 'x', 'x', 'x'};
  ASSERT_TRUE(CharToOemBuffA("abc", buffer, 2));
  EXPECT_EQ(std::string(buffer, 4), "abxx");
  ASSERT_TRUE(OemToCharBuffA("ABC", buffer, 3));
  EXPECT_EQ(std::string(buffer, 4), "ABCx");
  EXPECT_FALSE(CharToOemA(nullptr, out));
  EXPECT_FALSE(OemToCharBuffA("a", nullptr, 1));
}

}  // namespace
