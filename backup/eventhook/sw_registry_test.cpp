/*
 * Drives CSWRegistry against values that each test writes itself through the core's registry
 * calls, then compares the text it returns or the exception it raises. The setText helpers store a
 * value under a chosen root and key, and text() turns the result back into a standard string of
 * its full length. Tests that loop over roots or cases delete the value after each pass, because a
 * leftover one would answer the next read.
 */
#include "backup/eventhook/sw_registry.h"

#include <gtest/gtest.h>

#include "classlib/result_exception.h"
#include "classlib/testing/library_environment.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/temp_root.h"

namespace {

const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);


void setText(uint32_t root, const char16_t* key, const char16_t* name, const std::u16string& text) {
  // The size is in bytes and counts the terminator: "YES" is stored as 4 units, 8 bytes. A failed
  // assertion leaves only this helper, and the calling test goes on.
  ASSERT_EQ(VQRegistrySetValue(root, key, name, VQ_REG_TEXT, text.c_str(),
                               uint32_t((text.size() + 1) * sizeof(char16_t))),
            S_OK);
}

void setText(uint32_t root, const char16_t* name, const std::u16string& text) {
  setText(root, kInstallInfoKey, name, text);
}

// Built from the reported length, not up to the first terminator, so surplus units at the end
// would fail a comparison.
std::u16string text(const vq::String& s) { return std::u16string(s.getData(), size_t(s.getLength())); }

class CSWRegistryTest : public ::testing::Test {
 protected:
  // The test framework makes a new fixture for each test, so each has its own TempRoot; declared
  // first, it is set up before the reader and outlives it.
  vqwin::testing::TempRoot root_;
  CSWRegistry registry_;
};

TEST_F(CSWRegistryTest, LogsPathIsTakenWholeFromEitherRoot) {
  // No trimming and no trailing-separator handling.
  const std::u16string text = u" C:\\Program Files\\Stashwell\\logs\\ ";
  for (uint32_t root : {VQ_REG_LOCAL_MACHINE, VQ_REG_LOCAL_MACHINE_64}) {
    SCOPED_TRACE(root);
    setText(root, u"LogsPath", text);
    EXPECT_EQ(std::u16string(registry_.getLogsPath().getData()), text);
    // Without the deletion the first pass's value could still satisfy the second pass.
    ASSERT_EQ(VQRegistryDeleteValue(root, kInstallInfoKey, u"LogsPath"), S_OK);
  }
}

TEST_F(CSWRegistryTest, MissingLogsPathRaisesTheCoreCode) {
  // Another value under the same key makes the key exist, so it is the missing value that raises.
  // The exception seen is the second read's, as the first one is swallowed.
  setText(VQ_REG_LOCAL_MACHINE, u"DataPath", u"C:\\data");
  try {
    registry_.getLogsPath();
    FAIL() << "no exception";
  } catch (const vq::ResultException& e) {
    EXPECT_EQ(e.getResult(), VQ_E_NOT_FOUND);
  }
}

TEST_F(CSWRegistryTest, EachCallReadsAfresh) {
  setText(VQ_REG_LOCAL_MACHINE, u"LogsPath", u"C:\\one");
  EXPECT_EQ(std::u16string(registry_.getLogsPath().getData()), u"C:\\one");
  // The same reader object is used after the change, so a value cached in it would show up here.
  setText(VQ_REG_LOCAL_MACHINE, u"LogsPath", u"C:\\two");
  EXPECT_EQ(std::u16string(registry_.getLogsPath().getData()), u"C:\\two");
}

// The other two directory settings: each taken whole from either root, each raising the
// core's code when missing.
struct PathSetting {
  const char* name;
  const char16_t* key;
  const char16_t* value;
  // The reader's method for this setting, so that one test body can run over the whole table.
  vq::String (CSWRegistry::*read)() const;
};

const PathSetting kPathSettings[] = {
    {"DataPath", kInstallInfoKey, u"DataPath", &CSWRegistry::getDataPath},
    {"InstallData", kServerInstallInfoKey, u"InstallData", &CSWRegistry::getInstallData},
};

TEST_F(CSWRegistryTest, EachDirectorySettingIsReadWholeOrRaises) {
  const std::u16string value = u" D:\\Some Where\\ ";
  for (const PathSetting& setting : kPathSettings) {
    SCOPED_TRACE(setting.name);
    // The missing case comes first, before the loop below stores anything for this setting.
    try {
      (registry_.*setting.read)();
      ADD_FAILURE() << "no exception while missing";
    } catch (const vq::ResultException& e) {
      EXPECT_EQ(e.getResult(), VQ_E_NOT_FOUND);
    }
    for (uint32_t root : {VQ_REG_LOCAL_MACHINE, VQ_REG_LOCAL_MACHINE_64}) {
      setText(root, setting.key, setting.value, value);
      EXPECT_EQ(text((registry_.*setting.read)()), value);
      ASSERT_EQ(VQRegistryDeleteValue(root, setting.key, setting.value), S_OK);
    }
  }
}

TEST_F(CSWRegistryTest, VersionLevelIsCutAtItsFirstDotUnlessFull) {
  struct Case {
    const char16_t* stored;  // null: no "VersionLevel"
    uint16_t full;
    const char16_t* expected;
  };
  // "12.3.4" has its first dot at index 2 and gives "12"; ".7" has it at index 0 and gives an
  // empty text. An empty stored value is a successful read, so it stays empty and does not become
  // "11".
  const Case cases[] = {
      {nullptr, 0, u"11"},  {nullptr, 1, u"11.12"}, {u"11.5", 0, u"11"}, {u"11.5", 1, u"11.5"},
      {u"12", 0, u"12"},    {u"12.3.4", 0, u"12"},  {u".7", 0, u""},     {u"", 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored ? "stored" : "missing") + " full " + std::to_string(c.full));
    if (c.stored) setText(VQ_REG_LOCAL_MACHINE_64, kServerInstallInfoKey, u"VersionLevel", c.stored);
    // Starts at a value other than 1, so the check proves the call wrote it, also in the missing
    // cases, where the flag is set before the reads fail.
    uint16_t server = 7;
    EXPECT_EQ(text(registry_.getVersionLevel(&server, c.full)), std::u16string(c.expected));
    EXPECT_EQ(server, 1);
    if (c.stored) {
      ASSERT_EQ(VQRegistryDeleteValue(VQ_REG_LOCAL_MACHINE_64, kServerInstallInfoKey, u"VersionLevel"), S_OK);
    }
  }
}

TEST_F(CSWRegistryTest, ArchivalLoggingOnlyForExactlyYesUnderTheMajorVersion) {
  // "11.5" reads the Version 11 key.
  setText(VQ_REG_LOCAL_MACHINE_64, kServerInstallInfoKey, u"VersionLevel", u"11.5");
  const char16_t* settings = u"SOFTWARE\\Velqor Software\\Vaultcore Server Engine\\Version 11\\Settings";
  struct Case {
    const char16_t* logging;
    bool expected;
  };
  // The comparison neither folds case nor trims: "Yes" and "YES " both count as off.
  for (const Case& c : {Case{u"YES", true}, Case{u"yes", false}, Case{u"Yes", false}, Case{u"YES ", false},
                        Case{u"NO", false}, Case{u"", false}}) {
    SCOPED_TRACE(vq::String(c.logging).getBytes(u"UTF-8"));
    setText(VQ_REG_LOCAL_MACHINE_64, settings, u"Logging", c.logging);
    EXPECT_EQ(registry_.isArchivalLogging(), c.expected);
  }
}

TEST_F(CSWRegistryTest, MissingLoggingRaises) {
  // The other version's key does not count.
  setText(VQ_REG_LOCAL_MACHINE_64, u"SOFTWARE\\Velqor Software\\Vaultcore Server Engine\\Version 12\\Settings",
          u"Logging", u"YES");
  // No "VersionLevel" is stored in this test, so the reader falls back to "11" and looks under
  // Version 11, while only Version 12 has a "Logging".
  EXPECT_THROW(registry_.isArchivalLogging(), vq::Exception);
  setText(VQ_REG_LOCAL_MACHINE_64, u"SOFTWARE\\Velqor Software\\Vaultcore Server Engine\\Version 11\\Settings",
          u"Other", u"YES");
  try {
    // The Version 11 key now exists but holds only "Other", which narrows the failure to the value
    // itself.
    registry_.isArchivalLogging();
    FAIL() << "no exception";
  } catch (const vq::ResultException& e) {
    EXPECT_EQ(e.getResult(), VQ_E_NOT_FOUND);
  }
}

}  // namespace
