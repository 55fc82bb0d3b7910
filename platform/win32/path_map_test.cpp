/*
 * Checks the mapping in both directions, Windows form to host path and back, against a temporary
 * root that holds drive C. The current directory is state of the whole process and feeds each
 * relative name, so the fixture pins it to a known folder and restores it afterwards. Many tests
 * set the last error to a marker first, which shows whether a call touched it.
 */
#include "platform/win32/path_map.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/win32/testing/temp_root.h"

namespace vqwin {
namespace {

class PathMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cwd_ = current_directory();
    ASSERT_TRUE(set_current_directory(u"Z:\\tmp"));
  }
  void TearDown() override { set_current_directory(saved_cwd_); }

  testing::TempRoot root_;
  std::u16string saved_cwd_;
};

struct FullPathCase {
  const char16_t* input;
  const char16_t* expected;
};

TEST_F(PathMapTest, FullPathResolvesRelativeDotsAndSeparators) {
  // "z:rel" is on the current drive, so it continues from "tmp" and keeps the caller's small
  // letter. "D:rel" is on another drive and starts at that drive's top. The share in a UNC name is
  // part of the prefix, so ".." cannot remove it.
  const FullPathCase cases[] = {
      {u"x\\..\\y", u"Z:\\tmp\\y"},
      {u"x/./y", u"Z:\\tmp\\x\\y"},
      {u"\\data\\a.dat", u"Z:\\data\\a.dat"},
      {u"C:\\Data\\..\\..\\..\\A.DAT", u"C:\\A.DAT"},  // ".." never climbs above the drive
      {u"C:/Data//A.DAT", u"C:\\Data\\A.DAT"},
      {u"C:\\Data\\", u"C:\\Data\\"},
      {u"z:rel", u"z:\\tmp\\rel"},  // drive-relative on the current drive
      {u"D:rel", u"D:\\rel"},
      {u"\\\\server\\share\\a\\..\\b", u"\\\\server\\share\\b"},
      {u"..", u"Z:\\"},
  };
  for (const auto& c : cases) {
    std::u16string out;
    SetLastError(0xdeadbeef);
    ASSERT_TRUE(full_windows_path(c.input, out)) << std::filesystem::path(c.input).string();
    EXPECT_EQ(out, c.expected) << std::filesystem::path(c.input).string();
    // Success leaves the last error alone.
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
  }
}

TEST_F(PathMapTest, FullPathRefusesEmptyAndOverlong) {
  std::u16string out;
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(full_windows_path(u"", out));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_FALSE(full_windows_path(std::u16string(kMaxFilePath + 1, u'a'), out));
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  // A server without a share is not a complete prefix.
  EXPECT_FALSE(full_windows_path(u"\\\\server", out));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST_F(PathMapTest, DriveCIsInsideTheRootAndMatchesCaseInsensitively) {
  std::filesystem::create_directories(root_.drive_c() + "/Data");
  std::ofstream(root_.drive_c() + "/Data/A.DAT") << "x";
  std::string host;
  ASSERT_TRUE(host_path(u"C:\\Data\\A.DAT", host));
  EXPECT_EQ(host, root_.drive_c() + "/Data/A.DAT");
  ASSERT_TRUE(host_path(u"c:\\data\\a.dat", host));
  // "data" has no exact match, so the folder is searched and its own spelling, "Data", is used.
  EXPECT_EQ(host, root_.drive_c() + "/Data/A.DAT");
  // A missing component keeps the caller's spelling, for creation.
  ASSERT_TRUE(host_path(u"c:\\data\\New\\b.txt", host));
  EXPECT_EQ(host, root_.drive_c() + "/Data/New/b.txt");
}

TEST_F(PathMapTest, DriveZIsTheHostRootAndOtherLettersNeedASetting) {
  std::string host;
  ASSERT_TRUE(host_path(u"Z:\\tmp\\x", host));
  EXPECT_EQ(host, "/tmp/x");
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(host_path(u"Q:\\x", host));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(host_path(u"\\\\server\\share\\x", host));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  // The setting is read on each call, so it works at once. The root then lies under Q, and the way
  // back picks Q because the path is outside drive_c.
  setenv("KORDB_DRIVE_Q", root_.path().c_str(), 1);
  ASSERT_TRUE(host_path(u"Q:\\x", host));
  EXPECT_EQ(host, root_.path() + "/x");
  EXPECT_EQ(windows_path(root_.path() + "/x/y"), u"Q:\\x\\y");
  // The environment outlives the test; left set, Q would stay mapped for later ones.
  unsetenv("KORDB_DRIVE_Q");
}

TEST_F(PathMapTest, InvalidNameCharactersAreRefused) {
  std::string host;
  // The colon after the drive letter is not part of a component; only the later one in "a:b" is
  // refused. The last literal is split so that "b" is not read as a hex digit of \x01.
  for (const char16_t* bad : {u"C:\\a*b", u"C:\\a?b", u"C:\\a\"b", u"C:\\a|b", u"C:\\a:b", u"C:\\a\x01" u"b"}) {
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(host_path(bad, host));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  }
}

TEST_F(PathMapTest, WindowsFormOfHostPaths) {
  EXPECT_EQ(windows_path(root_.drive_c() + "/Data/A.DAT"), u"C:\\Data\\A.DAT");
  // A drive's own folder leaves no rest, and the form still needs its backslash.
  EXPECT_EQ(windows_path(root_.drive_c()), u"C:\\");
  EXPECT_EQ(windows_path("/tmp/x"), u"Z:\\tmp\\x");
  EXPECT_EQ(windows_path("/"), u"Z:\\");
  // A sibling folder whose name only starts like drive C's is not on drive C.
  EXPECT_EQ(windows_path(root_.drive_c() + "x/y").substr(0, 2), u"Z:");
}

TEST_F(PathMapTest, CurrentDirectoryMustBeADirectory) {
  std::filesystem::create_directories(root_.drive_c() + "/Work");
  std::ofstream(root_.drive_c() + "/file.txt") << "x";
  SetLastError(0xdeadbeef);
  ASSERT_TRUE(set_current_directory(u"c:\\work\\"));
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
  // Windows keeps the spelling the caller gave; only the trailing separator goes.
  EXPECT_EQ(current_directory(), u"c:\\work");
  std::u16string out;
  ASSERT_TRUE(full_windows_path(u"a.txt", out));
  EXPECT_EQ(out, u"c:\\work\\a.txt");

  EXPECT_FALSE(set_current_directory(u"C:\\missing"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(set_current_directory(u"C:\\file.txt"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  // Neither refused call has changed the directory.
  EXPECT_EQ(current_directory(), u"c:\\work");
}

}  // namespace
}  // namespace vqwin
