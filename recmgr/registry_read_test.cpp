// RecmgrRegistryRead through the stand-in's registry of a fresh root: values, defaults
// cut to the size, the name listing of a key, and the hive names.
#include "recmgr/registry_read.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32/testing/temp_root.h"
#include "recmgr/testing/registry_values.h"

namespace {

using recmgr::testing::setRegistryText;

class RegistryReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setRegistryText("Software\\Velqor\\Test", "Name", "Value one");
    // Names of 1, 3 and 4 characters, so that the listing test can run out of room after a
    // different number of them.
    setRegistryText("Software\\Velqor\\Test\\Sub", "A", "1");
    setRegistryText("Software\\Velqor\\Test\\Sub", "Bee", "2");
    setRegistryText("Software\\Velqor\\Test\\Sub", "Cees", "3");
  }
  // As a member it is built before SetUp runs, so the values above go into the fresh root, and it
  // lasts until the test is over.
  vqwin::testing::TempRoot root_;
};

TEST_F(RegistryReadTest, ValuesByLocationAndSection) {
  struct Case {
    const char* location;
    const char* section;
    const char* value;
    uint32_t answer;
    const char* text;
  };
  // An answer counts the terminator: "Value one" has 9 characters and answers 10. The rows
  // answering 0 expect "-", the default that every call passes.
  const Case cases[] = {
      {"\\\\HKEY_CURRENT_USER\\Software\\Velqor", "Test", "Name", 10, "Value one"},
      {"HKEY_CURRENT_USER\\Software\\Velqor\\Test", nullptr, "name", 10, "Value one"},
      {"hkey_current_user\\Software\\\\Velqor\\", "Test", "Name", 10, "Value one"},
      // An unknown first component is a key under the user's hive.
      {"Software\\Velqor", "Test", "Name", 10, "Value one"},
      {"\\\\HKEY_LOCAL_MACHINE\\Software\\Velqor", "Test", "Name", 0, "-"},
      {"\\\\HKEY_USERS\\Software\\Velqor", "Test", "Name", 0, "-"},
      {"\\\\HKEY_CURRENT_USER\\Software\\Velqor", "Test", "Missing", 0, "-"},
      {"\\\\HKEY_CURRENT_USER\\Software\\Nobody", "Test", "Name", 0, "-"},
      {"\\\\HKEY_CURRENT_USER\\Software\\Velqor", "Test\\Sub", "Bee", 2, "2"},
  };
  for (const Case& c : cases) {
    char out[64] = "untouched";
    EXPECT_EQ(RecmgrRegistryRead(c.location, c.section, c.value, "-", out, sizeof out), c.answer) << c.location;
    EXPECT_STREQ(out, c.text) << c.location;
  }
}

TEST_F(RegistryReadTest, TextsAndDefaultsAreCutWithinTheSize) {
  char out[16];
  std::memset(out, 'x', sizeof out);
  // Size 8 leaves room for 7 characters and the terminator; out[8] is the first byte beyond it and
  // must keep its 'x'.
  EXPECT_EQ(RecmgrRegistryRead("Software\\Velqor", "Test", "Missing", "01234567890123456789", out, 8), 0u);
  EXPECT_STREQ(out, "0123456");
  EXPECT_EQ(out[8], 'x');
  std::memset(out, 'x', sizeof out);
  // The answer is the bytes stored, 5 characters and the terminator, not the 10 the whole value
  // would need.
  EXPECT_EQ(RecmgrRegistryRead("Software\\Velqor", "Test", "Name", nullptr, out, 6), 6u);
  EXPECT_STREQ(out, "Value");
  EXPECT_EQ(out[6], 'x');
  // A null buffer or size 0 returns before the default is copied, so out still begins with the 'V'
  // of the read above.
  EXPECT_EQ(RecmgrRegistryRead("Software\\Velqor", "Test", "Name", "d", nullptr, 6), 0u);
  EXPECT_EQ(RecmgrRegistryRead("Software\\Velqor", "Test", "Name", "d", out, 0), 0u);
  EXPECT_EQ(out[0], 'V');
}

TEST_F(RegistryReadTest, NameListingHoldsAsManyNamesAsFit) {
  struct Case {
    uint32_t size;
    uint32_t answer;
    std::string listing;
  };
  // Each name needs its length plus 2 bytes beyond those already used. With size 11, "A" and "Bee"
  // use 6, and "Cees" would need 6 + 4 + 2 = 12, so the listing stops there and the closing
  // terminator makes 7. With size 2 even "A" needs 3, so the answer is 0.
  const Case cases[] = {
      {64, 12, std::string("A\0Bee\0Cees\0\0", 12)},
      {11, 7, std::string("A\0Bee\0\0", 7)},
      {3, 3, std::string("A\0\0", 3)},
      {2, 0, std::string("", 1)},
  };
  for (const Case& c : cases) {
    char out[64];
    std::memset(out, 'x', sizeof out);
    ASSERT_EQ(RecmgrRegistryRead("Software\\Velqor\\Test", "Sub", nullptr, "", out, c.size), c.answer) << c.size;
    // Compared by length, since a C string comparison would stop at the terminator after "A".
    EXPECT_EQ(std::string(out, c.listing.size()), c.listing) << c.size;
  }
}

TEST_F(RegistryReadTest, ValuesWithNulAndVeryLongValuesAreCut) {
  // The explicit length 5 keeps the NUL and the "cd" behind it in the stored value; the read ends
  // at the NUL and answers 2 + 1.
  setRegistryText("Software\\Velqor\\Test", "Nul", std::string("ab\0cd", 5));
  setRegistryText("Software\\Velqor\\Test", "Long", std::string(10000, 'L'));
  char out[300];
  EXPECT_EQ(RecmgrRegistryRead("Software\\Velqor", "Test", "Nul", nullptr, out, sizeof out), 3u);
  EXPECT_STREQ(out, "ab");
  EXPECT_EQ(RecmgrRegistryRead("Software\\Velqor", "Test", "Long", nullptr, out, sizeof out), 300u);
  EXPECT_EQ(std::string(out), std::string(299, 'L'));
}

}  // namespace
