// Drive kinds and devices over the stand-in's drive mapping.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "platform/win32/testing/temp_root.h"
#include "platform/win32/windows.h"

namespace {

class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir((root_.drive_c() + "/SUBST").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((root_.path() + "/elsewhere").c_str(), 0700), 0);
    setenv("KORDB_DRIVE_M", (root_.drive_c() + "/SUBST").c_str(), 1);
    setenv("KORDB_DRIVE_N", (root_.path() + "/elsewhere").c_str(), 1);
    setenv("KORDB_REMOTE_DRIVES", "nR", 1);
  }
  void TearDown() override {
    unsetenv("KORDB_DRIVE_M");
    unsetenv("KORDB_DRIVE_N");
    unsetenv("KORDB_REMOTE_DRIVES");
  }
  vqwin::testing::TempRoot root_;
};

TEST_F(DrivesTest, KindsOfTheLetters) {
  struct Case {
    const char* root;
    UINT kind;
  } cases[] = {
      {"C:\\", DRIVE_FIXED}, {"c:", DRIVE_FIXED},    {"Z:\\", DRIVE_FIXED}, {"M:\\", DRIVE_FIXED},
      {"N:\\", DRIVE_REMOTE}, {"R:\\", DRIVE_REMOTE}, {"Q:\\", DRIVE_NO_ROOT_DIR},
      {"C:\\DATA", DRIVE_NO_ROOT_DIR}, {"", DRIVE_NO_ROOT_DIR}, {"1:\\", DRIVE_NO_ROOT_DIR},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetDriveTypeA(c.root), c.kind) << c.root;
    std::u16string wide(c.root, c.root + std::char_traits<char>::length(c.root));
    EXPECT_EQ(GetDriveTypeW(wide.c_str()), c.kind) << c.root;
  }
}

TEST_F(DrivesTest, ASubstitutedLetterNamesItsFolderOnDriveC) {
  char target[300];
  SetLastError(0xdeadbeef);
  DWORD n = QueryDosDeviceA("M:", target, sizeof target);
  ASSERT_EQ(n, std::string("\\??\\C:\\SUBST").size() + 2);
  EXPECT_STREQ(target, "\\??\\C:\\SUBST");
  EXPECT_EQ(target[n - 1], 0) << "the list's own terminator";
  EXPECT_EQ(GetLastError(), 0xdeadbeefu) << "success leaves the last error alone";

  ASSERT_GT(QueryDosDeviceA("n:", target, sizeof target), 0u);
  EXPECT_STREQ(target, "\\Device\\HarddiskVolume14");
  ASSERT_GT(QueryDosDeviceA("C:", target, sizeof target), 0u);
  EXPECT_STREQ(target, "\\Device\\HarddiskVolume3");

  char16_t wide[300];
  ASSERT_EQ(QueryDosDeviceW(u"M:", wide, 300), n);
  EXPECT_EQ(std::u16string(wide), u"\\??\\C:\\SUBST");

  SetLastError(0xdeadbeef);
  EXPECT_EQ(QueryDosDeviceA("Q:", target, sizeof target), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(QueryDosDeviceA("M:", target, 5), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(DrivesTest, ANullDeviceListsTheMappedLetters) {
  char list[300];
  DWORD n = QueryDosDeviceA(nullptr, list, sizeof list);
  ASSERT_EQ(n, 13u);
  EXPECT_EQ(std::string(list, n), std::string("C:\0M:\0N:\0Z:\0\0", 13));
}

}  // namespace
