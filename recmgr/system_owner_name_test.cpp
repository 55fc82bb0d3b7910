// The system owner name setting: read afresh, taken at 1 to 8 characters, else the
// default.
#include "recmgr/system_owner_name.h"

#include <gtest/gtest.h>

#include "platform/win32/testing/temp_root.h"
#include "recmgr/testing/registry_values.h"

namespace {

using recmgr::testing::kDatabaseNamesSettingsKey;
using recmgr::testing::setMachineRegistryText;

TEST(SystemOwnerName, DefaultWithoutTheSetting) {
  vqwin::testing::TempRoot root;
  char name[kSystemOwnerNameSize];
  RecmgrSystemOwnerName(name);
  EXPECT_STREQ(name, "__NS____");
}

// All rows share one root and overwrite the same setting, so a value remembered from an earlier
// read would fail the next row.
TEST(SystemOwnerName, ValuesOfOneToEightCharactersAreTakenAfreshOnEachRead) {
  vqwin::testing::TempRoot root;
  // Eight characters just fit beside the terminator; "NINECHARS" is one too long and must give the
  // default, not a name cut to eight.
  const struct {
    const char* value;
    const char* expected;
  } cases[] = {
      {"SYSOWN01", "SYSOWN01"}, {"A", "A"}, {"", "__NS____"}, {"NINECHARS", "__NS____"},
      {"sysown", "sysown"},     {"A VERY LONG OWNER NAME", "__NS____"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    setMachineRegistryText(kDatabaseNamesSettingsKey, "SystemOwnerName", c.value);
    char name[kSystemOwnerNameSize];
    RecmgrSystemOwnerName(name);
    EXPECT_STREQ(name, c.expected);
  }
}

}  // namespace
