// Drive kinds and devices over the stand-in's drive mapping.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/win32/testing/temp_root.h"
#include "platform/win32/windows.h"

namespace {

// M lies inside drive C's folder and N beside it, so the two letters cover both forms of device
// answer. The remote list mixes the case of its letters and also names R, which has no mapping.
class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir((root_.drive_c() + "/SUBST").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((root_.path() + "/elsewhere").c_str(), 0700), 0);
    setenv("KORDB_DRIVE_M", (root_.drive_c() + "/SUBST").c_str(), 1);
    setenv("KORDB_DRIVE_N", (root_.path() + "/elsewhere").c_str(), 1);
    setenv("KORDB_REMOTE_DRIVES", "nR", 1);
  }
  // P and C are set only by the remapping test. They are removed here as well because a failed
  // ASSERT there would skip the rows that remove them.
  void TearDown() override {
    unsetenv("KORDB_DRIVE_M");
    unsetenv("KORDB_DRIVE_N");
    unsetenv("KORDB_DRIVE_P");
    unsetenv("KORDB_DRIVE_C");
    unsetenv("KORDB_REMOTE_DRIVES");
  }
  vqwin::testing::TempRoot root_;
};

// Being listed as remote decides before the mapping does: R has no folder and still answers
// DRIVE_REMOTE, while Q, neither mapped nor listed, answers DRIVE_NO_ROOT_DIR. A path below the
// root, as in "C:\DATA", names no drive.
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
    // Widens byte by byte, which is right for these ASCII texts, so both forms of the call get the
    // same root.
    std::u16string wide(c.root, c.root + std::char_traits<char>::length(c.root));
    EXPECT_EQ(GetDriveTypeW(wide.c_str()), c.kind) << c.root;
  }
}

TEST_F(DrivesTest, ASubstitutedLetterNamesItsFolderOnDriveC) {
  char target[300];
  SetLastError(0xdeadbeef);
  DWORD n = QueryDosDeviceA("M:", target, sizeof target);
  // The text has 12 characters; its own terminator and the one that ends the list make 14.
  ASSERT_EQ(n, std::string("\\??\\C:\\SUBST").size() + 2);
  EXPECT_STREQ(target, "\\??\\C:\\SUBST");
  EXPECT_EQ(target[n - 1], 0) << "the list's own terminator";
  EXPECT_EQ(GetLastError(), 0xdeadbeefu) << "success leaves the last error alone";

  // N's folder is outside drive C's, so it gets a volume, numbered by the letter's place in the
  // alphabet: N is the 14th. Being remote does not change the device.
  ASSERT_GT(QueryDosDeviceA("n:", target, sizeof target), 0u);
  EXPECT_STREQ(target, "\\Device\\HarddiskVolume14");
  ASSERT_GT(QueryDosDeviceA("C:", target, sizeof target), 0u);
  EXPECT_STREQ(target, "\\Device\\HarddiskVolume3");

  char16_t wide[300];
  // The text is ASCII, so UTF-16 units and UTF-8 bytes give the same count.
  ASSERT_EQ(QueryDosDeviceW(u"M:", wide, 300), n);
  EXPECT_EQ(std::u16string(wide), u"\\??\\C:\\SUBST");

  SetLastError(0xdeadbeef);
  EXPECT_EQ(QueryDosDeviceA("Q:", target, sizeof target), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  SetLastError(0xdeadbeef);
  // Five bytes cannot hold the 14 that the answer needs.
  EXPECT_EQ(QueryDosDeviceA("M:", target, 5), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(DrivesTest, ANullDeviceListsTheMappedLetters) {
  char list[300];
  DWORD n = QueryDosDeviceA(nullptr, list, sizeof list);
  // Four letters of three bytes each (letter, colon, terminator) and the closing terminator make
  // 13. R is remote but unmapped, so it is not listed.
  ASSERT_EQ(n, 13u);
  // The explicit length keeps the embedded terminators in the comparison; without it the expected
  // text would end after "C:".
  EXPECT_EQ(std::string(list, n), std::string("C:\0M:\0N:\0Z:\0\0", 13));
}

// Sets (or, for an empty value, removes) a variable through the stand-in's own call.
bool set_variable(const char* name, const std::string& value) {
  // One unit for each byte, so names and values passed here must be ASCII.
  std::u16string wide_name(name, name + std::char_traits<char>::length(name));
  std::u16string wide_value(value.begin(), value.end());
  return SetEnvironmentVariableW(wide_name.c_str(), value.empty() ? nullptr : wide_value.c_str());
}

// The letter's kind and device, as both calls answer them now.
std::string drive_answer(const char* root, const char* device) {
  // Starts as an empty text, so that a letter without a device yields just the kind and a space,
  // such as "1 ".
  char target[300] = "";
  QueryDosDeviceA(device, target, sizeof target);
  return std::to_string(GetDriveTypeA(root)) + " " + target;
}

// The rows build on each other: each changes one variable and then asks about P. Paths with ".."
// and symbolic links count by the folder they lead to. Moving C to another folder turns P from a
// substituted drive into volume 16, and removing that setting turns it back. Near the end P loses
// its folder but stays remote until the list is removed too.
TEST_F(DrivesTest, ALetterRemappedBetweenCallsIsSeenAtOnce) {
  ASSERT_EQ(::symlink((root_.drive_c() + "/SUBST").c_str(), (root_.path() + "/link").c_str()), 0);
  const std::string fixed = std::to_string(DRIVE_FIXED) + " ";
  struct Case {
    const char* name;
    std::string value;  // empty: removed
    std::string answer;
  } cases[] = {
      {"KORDB_DRIVE_P", root_.path() + "/elsewhere", fixed + "\\Device\\HarddiskVolume16"},
      {"KORDB_DRIVE_P", root_.drive_c() + "/SUBST", fixed + "\\??\\C:\\SUBST"},
      {"KORDB_DRIVE_P", root_.path() + "/elsewhere/../drive_c/SUBST/", fixed + "\\??\\C:\\SUBST"},
      {"KORDB_DRIVE_P", root_.path() + "/link", fixed + "\\??\\C:\\SUBST"},
      {"KORDB_DRIVE_C", root_.path() + "/elsewhere", fixed + "\\Device\\HarddiskVolume16"},
      {"KORDB_DRIVE_C", "", fixed + "\\??\\C:\\SUBST"},
      {"KORDB_REMOTE_DRIVES", "P", std::to_string(DRIVE_REMOTE) + " \\??\\C:\\SUBST"},
      {"KORDB_DRIVE_P", "", std::to_string(DRIVE_REMOTE) + " "},
      {"KORDB_REMOTE_DRIVES", "", std::to_string(DRIVE_NO_ROOT_DIR) + " "},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(set_variable(c.name, c.value));
    EXPECT_EQ(drive_answer("P:\\", "P:"), c.answer) << c.name << "=" << c.value;
  }
}

TEST_F(DrivesTest, DriveCIsMadeInEachNewRootAtItsFirstCall) {
  // Two new roots in one process show that making the folder is tied to the root and not done just
  // once.
  for (const char* name : {"/second", "/third"}) {
    const std::string root = root_.path() + name;
    ASSERT_TRUE(set_variable("KORDB_ROOT", root));
    EXPECT_EQ(drive_answer("C:\\", "C:"), std::to_string(DRIVE_FIXED) + " \\Device\\HarddiskVolume3") << name;
    struct stat st;
    EXPECT_EQ(::stat((root + "/drive_c").c_str(), &st), 0) << name;
  }
  ASSERT_TRUE(set_variable("KORDB_ROOT", root_.path() + "/no/such/parent"));
  EXPECT_EQ(GetDriveTypeA("C:\\"), DRIVE_NO_ROOT_DIR) << "a root that cannot be made maps no drive C";
  // Puts the fixture's own root back, so that what runs after this body does not see the unusable
  // one.
  ASSERT_TRUE(set_variable("KORDB_ROOT", root_.path()));
}

}  // namespace
