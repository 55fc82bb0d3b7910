/*
 * Checks the directory functions from the caller's side: by what they return, the last error they
 * leave and what then exists on the host's disk. The tests pass Windows paths, while the fixture's
 * c() gives the host path of the same place, so an effect is looked up without the functions under
 * test. FindTest extends the plain fixture with a known folder and a helper that runs a whole
 * search into a list of names. Last error, current directory and environment outlive a single
 * call, so the tests seed the first before checking it, and the fixture and ScopedEnv put back the
 * other two.
 */
#include "platform/win32/directories.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/environment.h"
#include "platform/win32/files.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/path_map.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"

namespace vqwin {
namespace {

// Seeded into the last error before a call. Still there after a success, it proves the call left
// the last error alone; after a failure, it proves the expected code was set by this call and is
// not a leftover.
constexpr DWORD kUntouched = 0xdeadbeef;

// Gives UTF-8 so that gtest can print and compare names; text that has no conversion becomes "?"
// and shows up as a mismatch.
std::string narrow(std::u16string_view text) { return to_utf8(text).value_or("?"); }

using testing::host_exists;
using testing::host_mode;
using testing::write_file;

// Sets or clears an environment variable for one test and puts it back afterwards.
class ScopedEnv {
 public:
  // The old value is copied into a string before setenv runs, since the pointer from getenv may
  // not survive a change to the variable. A null value means the variable is to be absent, which
  // is not the same as empty.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // An empty saved_ means the variable did not exist before, so it is removed again rather than
  // set to an empty string.
  ~ScopedEnv() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> saved_;
};

// gtest builds a new fixture object for each test, so each one has its own root_. TearDown runs
// before root_ is destroyed, which means the current directory has left the test's folders by
// then.
class DirectoriesTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_cwd_ = current_directory(); }
  void TearDown() override { set_current_directory(saved_cwd_); }
  // Plain concatenation: the argument must bring its own leading slash, and its case must be that
  // of the name on the host.
  std::string c(const std::string& rest) const { return root_.drive_c() + rest; }

  testing::TempRoot root_;
  std::u16string saved_cwd_;
};

TEST_F(DirectoriesTest, CreateDirectory) {
  SetLastError(kUntouched);
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Data", nullptr));
  EXPECT_EQ(GetLastError(), kUntouched);
  EXPECT_EQ(host_mode(c("/Data")), 0700u);
  ASSERT_TRUE(CreateDirectoryW(u"c:\\data\\Sub", nullptr));  // the parent is found without regard to case
  EXPECT_TRUE(host_exists(c("/Data/Sub")));
  write_file(c("/file.txt"), "x");

  // The rows build on what was created above: "C:\DATA" collides with Data because case is
  // ignored, and an existing file blocks the name just as a directory does. A file used as the
  // parent counts as a missing path, not as a name that exists.
  const std::pair<const char16_t*, DWORD> failures[] = {
      {u"C:\\DATA", ERROR_ALREADY_EXISTS},      {u"C:\\file.txt", ERROR_ALREADY_EXISTS},
      {u"C:\\Nope\\Sub", ERROR_PATH_NOT_FOUND}, {u"C:\\file.txt\\Sub", ERROR_PATH_NOT_FOUND},
      {u"Q:\\Data", ERROR_PATH_NOT_FOUND},      {u"", ERROR_PATH_NOT_FOUND},
      {nullptr, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& [name, error] : failures) {
    SCOPED_TRACE(narrow(name ? name : u"(null)"));
    // Seeded again for each row, as neighbouring rows expect the same code and a stale one would
    // otherwise pass.
    SetLastError(kUntouched);
    EXPECT_FALSE(CreateDirectoryW(name, nullptr));
    EXPECT_EQ(GetLastError(), error);
  }
}

TEST_F(DirectoriesTest, RemoveDirectory) {
  std::filesystem::create_directories(c("/Full/Inner"));
  std::filesystem::create_directories(c("/Empty"));
  write_file(c("/file.txt"), "x");
  SetLastError(kUntouched);
  ASSERT_TRUE(RemoveDirectoryW(u"c:\\EMPTY"));
  EXPECT_EQ(GetLastError(), kUntouched);
  EXPECT_FALSE(host_exists(c("/Empty")));

  // "C:\Empty" was removed a few lines up, so only its last component is missing and the answer is
  // "file not found"; with "C:\Nope\Empty" the parent is missing too, which gives "path not
  // found".
  const std::pair<const char16_t*, DWORD> failures[] = {
      {u"C:\\Full", ERROR_DIR_NOT_EMPTY},         {u"C:\\Empty", ERROR_FILE_NOT_FOUND},
      {u"C:\\Nope\\Empty", ERROR_PATH_NOT_FOUND}, {u"C:\\file.txt", ERROR_DIRECTORY},
      {u"Q:\\Empty", ERROR_PATH_NOT_FOUND},       {nullptr, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& [name, error] : failures) {
    SCOPED_TRACE(narrow(name ? name : u"(null)"));
    SetLastError(kUntouched);
    EXPECT_FALSE(RemoveDirectoryW(name));
    EXPECT_EQ(GetLastError(), error);
  }
  // The refused calls must not have removed anything, neither part of the full tree nor the file.
  EXPECT_TRUE(host_exists(c("/Full/Inner")));
  EXPECT_TRUE(host_exists(c("/file.txt")));
}

// Adds "C:\List" with three files and one subfolder. The sizes differ (3, 1 and 2 bytes), and the
// mixed case makes the sort order visible: plain byte order would put "B.txt" and "Sub" before
// "a.TXT".
class FindTest : public DirectoriesTest {
 protected:
  void SetUp() override {
    // The base step has to be called by hand, since this override hides it; without it saved_cwd_
    // would stay empty and TearDown would try to restore an empty path.
    DirectoriesTest::SetUp();
    std::filesystem::create_directories(c("/List/Sub"));
    write_file(c("/List/B.txt"), "bbb");
    write_file(c("/List/a.TXT"), "a");
    write_file(c("/List/c.dat"), "cc");
  }

  // Every name a search reports, in order; the last error must end as "no more files"
  // and successes must leave it alone.
  std::vector<std::string> list(const char16_t* pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    SetLastError(kUntouched);
    HANDLE h = FindFirstFileW(pattern, &data);
    // A failed search is turned into a one-element list, so the pattern table can hold failures
    // next to names: "error 2" is ERROR_FILE_NOT_FOUND and "error 3" is ERROR_PATH_NOT_FOUND.
    if (h == INVALID_HANDLE_VALUE) return {"error " + std::to_string(GetLastError())};
    EXPECT_EQ(GetLastError(), kUntouched);
    // FindFirstFileW has already filled in the first entry, so it is recorded before the first
    // FindNextFileW; a plain while loop would lose it.
    do {
      names.push_back(narrow(data.cFileName));
    } while (FindNextFileW(h, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    // The loop ended with ERROR_NO_MORE_FILES set, so the marker is put back to see whether
    // FindClose leaves it alone.
    SetLastError(kUntouched);
    EXPECT_TRUE(FindClose(h));
    EXPECT_EQ(GetLastError(), kUntouched);
    return names;
  }
};

using Names = std::vector<std::string>;

TEST_F(FindTest, PatternsMatchTheLastComponentWithoutRegardToCase) {
  struct Case {
    const char16_t* pattern;
    Names expected;
  };
  const Case cases[] = {
      {u"C:\\List\\*", {".", "..", "a.TXT", "B.txt", "c.dat", "Sub"}},
      {u"C:/List/*", {".", "..", "a.TXT", "B.txt", "c.dat", "Sub"}},
      {u"c:\\list\\*.txt", {"a.TXT", "B.txt"}},
      {u"C:\\List\\*.*", {".", "..", "a.TXT", "B.txt", "c.dat", "Sub"}},  // also names without a dot
      {u"C:\\List\\?.DAT", {"c.dat"}},
      {u"C:\\List\\??.dat", {"error 2"}},
      {u"C:\\List\\b*", {"B.txt"}},
      {u"C:\\List\\*t", {"a.TXT", "B.txt", "c.dat"}},
      {u"C:\\List\\sub", {"Sub"}},
      {u"C:\\List\\S*.*", {"Sub"}},
      {u"C:\\List\\*.x", {"error 2"}},
      {u"C:\\List\\", {"error 2"}},
      {u"C:\\Nope\\*", {"error 3"}},
      {u"C:\\List\\c.dat\\*", {"error 3"}},
      {u"Q:\\*", {"error 3"}},
      {u"", {"error 3"}},
      {nullptr, {"error 3"}},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(list(k.pattern), k.expected) << narrow(k.pattern ? k.pattern : u"(null)");
  }
}

TEST_F(FindTest, EntriesCarryAttributesAndSizes) {
  // Without any write permission the file must be reported as read-only, in addition to the
  // archive attribute that the other files carry.
  chmod(c("/List/c.dat").c_str(), 0444);
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(u"C:\\List\\*", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<std::pair<std::string, DWORD>> seen;
  do {
    std::string name = narrow(data.cFileName);
    seen.emplace_back(name, data.dwFileAttributes);
    EXPECT_EQ(data.cAlternateFileName[0], 0);
    EXPECT_EQ(data.dwReserved0, 0u);
    if (name == "B.txt") {
      EXPECT_EQ(data.nFileSizeLow, 3u);
      EXPECT_EQ(data.nFileSizeHigh, 0u);
      // FILETIME counts 100 ns steps from 1601, so the time of a file just written needs the high
      // half; zero there would mean the field was not filled.
      EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
    }
  } while (FindNextFileW(h, &data));
  FindClose(h);
  const std::vector<std::pair<std::string, DWORD>> expected = {
      {".", FILE_ATTRIBUTE_DIRECTORY},
      {"..", FILE_ATTRIBUTE_DIRECTORY},
      {"a.TXT", FILE_ATTRIBUTE_ARCHIVE},
      {"B.txt", FILE_ATTRIBUTE_ARCHIVE},
      {"c.dat", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
      {"Sub", FILE_ATTRIBUTE_DIRECTORY},
  };
  // Compares the order as well as the attributes, with the dot entries first.
  EXPECT_EQ(seen, expected);
}

TEST_F(FindTest, DriveRootsListNoDotEntries) {
  EXPECT_EQ(list(u"C:\\*"), (Names{"List"}));
  // What Z: holds is not set up by the fixture, so only the absence of the dot entries is checked.
  for (const auto& name : list(u"Z:\\*")) EXPECT_TRUE(name != "." && name != "..") << name;
}

TEST_F(FindTest, RelativePatternsUseTheCurrentDirectory) {
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\List"));
  EXPECT_EQ(list(u"*.dat"), (Names{"c.dat"}));
  // "Sub" is empty but is not a drive's root, so the two dot entries are still listed.
  EXPECT_EQ(list(u"Sub\\*"), (Names{".", ".."}));
  // From "C:\List" the ".." leads to the root of C:, where "l*" matches "List" without regard to
  // case and no dot entries appear.
  EXPECT_EQ(list(u"..\\l*"), (Names{"List"}));
}

TEST_F(FindTest, EntriesRemovedDuringASearchAreSkipped) {
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(u"C:\\List\\*.txt", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(narrow(data.cFileName), "a.TXT");
  // "B.txt" is already in the snapshot taken by FindFirstFileW, so the next call has to notice
  // that it is gone and run on to the end.
  std::filesystem::remove(c("/List/B.txt"));
  SetLastError(kUntouched);
  EXPECT_FALSE(FindNextFileW(h, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_FALSE(FindNextFileW(h, &data));  // and stays at the end
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(h));
}

TEST_F(FindTest, BadHandlesAndRecordsAreRefused) {
  WIN32_FIND_DATAW data;
  SetLastError(kUntouched);
  EXPECT_EQ(FindFirstFileW(u"C:\\List\\*", nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  HANDLE search = FindFirstFileW(u"C:\\List\\*", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(FindNextFileW(search, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The refused null record must leave the search open, so closing it still succeeds.
  ASSERT_TRUE(FindClose(search));

  HANDLE file = CreateFileW(u"C:\\List\\c.dat", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Covers null, the invalid value, a search already closed, an open handle of another kind and a
  // number that no call here returned. The file handle shows that the kind of handle is checked,
  // not just whether it is open.
  for (HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, search, file, reinterpret_cast<HANDLE>(0x777)}) {
    SetLastError(kUntouched);
    EXPECT_FALSE(FindNextFileW(h, &data)) << h;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << h;
    SetLastError(kUntouched);
    EXPECT_FALSE(FindClose(h)) << h;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << h;
  }
  // FindClose did not close the file handle.
  EXPECT_EQ(GetFileSize(file, nullptr), 2u);
  EXPECT_TRUE(CloseHandle(file));
}

TEST_F(DirectoriesTest, FullPathNameResolvesAgainstTheCurrentDirectory) {
  ASSERT_TRUE(SetCurrentDirectoryW(u"Z:\\tmp"));
  WCHAR buffer[64];
  LPWSTR part = nullptr;
  SetLastError(kUntouched);
  EXPECT_EQ(GetFullPathNameW(u"x\\..\\y", 64, buffer, &part), 8u);
  EXPECT_EQ(std::u16string(buffer), u"Z:\\tmp\\y");
  // "Z:\tmp\" takes 7 units, so the last component "y" starts at index 7.
  EXPECT_EQ(part, buffer + 7);
  EXPECT_EQ(GetLastError(), kUntouched);

  EXPECT_EQ(GetFullPathNameW(u"C:\\Data\\", 64, buffer, &part), 8u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\Data\\");
  EXPECT_EQ(part, nullptr);  // no file part after a final separator
  // Slashes become backslashes and "." disappears, but the drive letter keeps the case it was
  // given. A null part pointer is allowed.
  EXPECT_EQ(GetFullPathNameW(u"c:/a/./b.txt", 64, buffer, nullptr), 10u);
  EXPECT_EQ(std::u16string(buffer), u"c:\\a\\b.txt");
  EXPECT_EQ(GetLastError(), kUntouched);
}

TEST_F(DirectoriesTest, FullPathNameBufferRules) {
  ASSERT_TRUE(SetCurrentDirectoryW(u"Z:\\tmp"));
  struct Case {
    DWORD capacity;
    DWORD result;
    bool written;
  };
  // "Z:\tmp\y" has 8 characters: 9 units with the terminator.
  const Case cases[] = {{0, 9, false}, {1, 9, false}, {8, 9, false}, {9, 8, true}, {10, 8, true}};
  // Capacity 8 is the edge: the text alone would fit but its terminator would not, so the answer
  // is the needed 9. From 9 on, the answer drops to the length, 8.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.capacity);
    WCHAR buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // A marker that is never dereferenced; it shows that the part pointer, like the buffer, is
    // left alone when the text does not fit.
    LPWSTR part = reinterpret_cast<LPWSTR>(1);
    SetLastError(kUntouched);
    EXPECT_EQ(GetFullPathNameW(u"x\\..\\y", k.capacity, buffer, &part), k.result);
    EXPECT_EQ(GetLastError(), kUntouched);
    if (k.written) {
      EXPECT_EQ(std::u16string(buffer), u"Z:\\tmp\\y");
      EXPECT_EQ(part, buffer + 7);
    } else {
      EXPECT_EQ(buffer[0], u'#');
      EXPECT_EQ(part, reinterpret_cast<LPWSTR>(1));
    }
  }
  EXPECT_EQ(GetFullPathNameW(u"x", 0, nullptr, nullptr), 9u);

  WCHAR buffer[8];
  SetLastError(kUntouched);
  EXPECT_EQ(GetFullPathNameW(nullptr, 8, buffer, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetFullPathNameW(u"", 8, buffer, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  // A path beyond the limit is a failure answered with 0, not a request for a larger buffer,
  // although the 8 units offered are too few as well.
  std::u16string overlong(2 * kMaxFilePath, u'a');
  EXPECT_EQ(GetFullPathNameW(overlong.c_str(), 8, buffer, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(DirectoriesTest, CurrentDirectory) {
  std::filesystem::create_directories(c("/Work"));
  write_file(c("/file.txt"), "x");
  SetLastError(kUntouched);
  // The final separator is not kept: the directory reads back as "C:\Work", 7 units, so a buffer
  // of 7 is one short and the answer is 8.
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Work\\"));
  EXPECT_EQ(GetLastError(), kUntouched);
  WCHAR buffer[16];
  EXPECT_EQ(GetCurrentDirectoryW(16, buffer), 7u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\Work");
  EXPECT_EQ(GetCurrentDirectoryW(7, buffer), 8u);
  EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), 8u);
  EXPECT_EQ(GetLastError(), kUntouched);
  // Relative names now start there.
  ASSERT_TRUE(CreateDirectoryW(u"Inner", nullptr));
  EXPECT_TRUE(host_exists(c("/Work/Inner")));

  const std::pair<const char16_t*, DWORD> failures[] = {
      {u"C:\\Nope", ERROR_PATH_NOT_FOUND},
      {u"C:\\file.txt", ERROR_DIRECTORY},
      {u"Q:\\", ERROR_PATH_NOT_FOUND},
      {nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const auto& [name, error] : failures) {
    SCOPED_TRACE(narrow(name ? name : u"(null)"));
    SetLastError(kUntouched);
    EXPECT_FALSE(SetCurrentDirectoryW(name));
    EXPECT_EQ(GetLastError(), error);
  }
  // None of the refused calls may have moved the current directory.
  EXPECT_EQ(current_directory(), u"C:\\Work");
}

TEST_F(DirectoriesTest, TempPathComesFromTmpThenTempThenTheWindowsFolder) {
  WCHAR buffer[MAX_PATH];
  {
    // TMP wins while both are set. Its 11 units gain the missing final separator, which makes 12.
    ScopedEnv tmp("TMP", "Z:\\tmp\\mine");
    ScopedEnv temp("TEMP", "C:\\Other");
    SetLastError(kUntouched);
    EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), 12u);
    EXPECT_EQ(std::u16string(buffer), u"Z:\\tmp\\mine\\");
    EXPECT_EQ(GetLastError(), kUntouched);
  }
  {
    ScopedEnv tmp("TMP", nullptr);
    // The value already ends in a separator and must not get a second one, so the length stays 9.
    ScopedEnv temp("TEMP", "C:\\Other\\");
    EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), 9u);
    EXPECT_EQ(std::u16string(buffer), u"C:\\Other\\");
  }
  {
    // A host-style value is a Windows path on the current drive.
    ScopedEnv tmp("TMP", "/tmp");
    ASSERT_TRUE(SetCurrentDirectoryW(u"Z:\\"));
    EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), 7u);
    EXPECT_EQ(std::u16string(buffer), u"Z:\\tmp\\");
  }
  {
    ScopedEnv tmp("TMP", nullptr);
    ScopedEnv temp("TEMP", nullptr);
    // Makes sure the folder is not there yet, so that its presence and mode below are the work of
    // GetTempPathW.
    ASSERT_FALSE(host_exists(c("/Windows")));
    SetLastError(kUntouched);
    EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), 16u);
    EXPECT_EQ(std::u16string(buffer), u"C:\\Windows\\Temp\\");
    EXPECT_EQ(GetLastError(), kUntouched);
    EXPECT_EQ(host_mode(c("/Windows/Temp")), 0700u);
    // Too small: the size needed, terminator included, and nothing written.
    buffer[0] = u'#';
    EXPECT_EQ(GetTempPathW(16, buffer), 17u);
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(GetTempPathW(0, nullptr), 17u);
    EXPECT_EQ(GetTempPathW(17, buffer), 16u);
  }
}

TEST_F(DirectoriesTest, TempFileNameWithZeroCreatesAFreshFile) {
  std::filesystem::create_directories(c("/T"));
  WCHAR first[MAX_PATH], second[MAX_PATH];
  SetLastError(kUntouched);
  UINT a = GetTempFileNameW(u"C:\\T", u"abcdef", 0, first);
  // The folder is given with a final separator this time, and the name must still contain just
  // one.
  UINT b = GetTempFileNameW(u"C:\\T\\", u"abcdef", 0, second);
  EXPECT_EQ(GetLastError(), kUntouched);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  for (auto [number, name] : {std::pair{a, first}, std::pair{b, second}}) {
    char hex[8];
    // The number appears in the name as upper-case hex without leading zeros, after the prefix cut
    // from "abcdef" to "abc".
    snprintf(hex, sizeof hex, "%X", number);
    EXPECT_EQ(narrow(name), std::string("C:\\T\\abc") + hex + ".tmp");
    std::string host = c("/T/abc") + hex + ".tmp";
    EXPECT_TRUE(host_exists(host));
    EXPECT_EQ(std::filesystem::file_size(host), 0u);
    EXPECT_EQ(host_mode(host), 0600u);
  }
}

TEST_F(DirectoriesTest, TempFileNameWithANumberOnlyFormsTheName) {
  WCHAR name[MAX_PATH];
  SetLastError(kUntouched);
  EXPECT_EQ(GetTempFileNameW(u"C:\\Nope", u"ab", 0x1A2B, name), 0x1A2Bu);
  EXPECT_EQ(std::u16string(name), u"C:\\Nope\\ab1A2B.tmp");
  // The name uses 0x12345 & 0xFFFF = 0x2345, yet the whole number is returned. A null prefix
  // simply adds nothing.
  EXPECT_EQ(GetTempFileNameW(u"C:\\Nope", nullptr, 0x12345, name), 0x12345u);  // low 16 bits name it
  EXPECT_EQ(std::u16string(name), u"C:\\Nope\\2345.tmp");
  EXPECT_EQ(GetLastError(), kUntouched);
  EXPECT_FALSE(host_exists(c("/Nope")));
}

TEST_F(DirectoriesTest, TempFileNameFailures) {
  WCHAR name[MAX_PATH];
  name[0] = u'#';
  SetLastError(kUntouched);
  EXPECT_EQ(GetTempFileNameW(u"C:\\Nope", u"ab", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetTempFileNameW(u"Q:\\", u"ab", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(name[0], u'#');
  // The caller's buffer holds MAX_PATH units: a longer name is never written.
  // "C:\" + folder + "\ab1.tmp" is 259 units with a 248-unit folder: the longest that fits.
  std::u16string deep = u"C:\\" + std::u16string(249, u'd');
  // With 249 units the name comes to 3 + 249 + 8 = 260, which leaves no room for the terminator. A
  // number other than 0 only forms the name, so the missing folder does not matter here.
  EXPECT_EQ(GetTempFileNameW(deep.c_str(), u"ab", 1, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(name[0], u'#');
  // One unit less gives 259 plus the terminator, exactly MAX_PATH.
  deep.pop_back();
  SetLastError(kUntouched);
  EXPECT_EQ(GetTempFileNameW(deep.c_str(), u"ab", 1, name), 1u);
  EXPECT_EQ(wide_length(name), MAX_PATH - 1);
  EXPECT_EQ(GetLastError(), kUntouched);
  EXPECT_EQ(GetTempFileNameW(nullptr, u"ab", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetTempFileNameW(u"C:\\", u"ab", 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(DirectoriesTest, OverlongPathsNeverCrashAnyDirectoryFunction) {
  std::u16string overlong = u"C:\\" + std::u16string(3 * kMaxFilePath, u'x');
  const char16_t* p = overlong.c_str();
  WIN32_FIND_DATAW data;
  WCHAR buffer[MAX_PATH];
  // Puts the excess length into the folder part, with an ordinary "*" as the last component.
  std::u16string pattern = overlong + u"\\*";
  SetLastError(kUntouched);
  EXPECT_FALSE(CreateDirectoryW(p, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_FALSE(RemoveDirectoryW(p));
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(FindFirstFileW(pattern.c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_FALSE(SetCurrentDirectoryW(p));
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(GetTempFileNameW(p, u"ab", 0, buffer), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  {
    ScopedEnv tmp("TMP", nullptr);
    // The converted string lives only until the end of this statement; that is enough, as setenv
    // copies the value and ScopedEnv keeps no pointer to it.
    ScopedEnv temp("TEMP", to_utf8(overlong)->c_str());  // passed over for the default
    EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), 16u);
    EXPECT_EQ(std::u16string(buffer), u"C:\\Windows\\Temp\\");
  }
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);  // from GetTempFileNameW, untouched since
}

}  // namespace
}  // namespace vqwin
