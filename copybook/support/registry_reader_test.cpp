// CRegistryReader: the order of the three product keys and two roots, the first
// success winning, the 512-byte buffer, and an empty text when nothing answers.
#include "copybook/support/registry_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/testing/library_environment.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/temp_root.h"

namespace copybook::testing {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// Listed in the order of precedence the tests expect; Place::key counts into this array.
constexpr const char16_t* kKeys[] = {
    u"Software\\Velqor Software\\Products\\Velqor.SQL NT Server\\InstallInfo",
    u"Software\\Velqor Software\\Products\\Velqor.SQL Workgroup\\InstallInfo",
    u"Software\\Velqor Software\\Products\\Velqor.SQL Client\\InstallInfo",
};

// The size counts the terminator: "D:\CL" is 5 characters and is stored as 12 bytes. A failed
// assertion here leaves only this helper, not the calling test.
void setInstallData(uint32_t root, const char16_t* key, const std::u16string& value) {
  ASSERT_EQ(VQRegistrySetValue(root, key, u"InstallData", VQ_REG_TEXT, value.c_str(),
                               static_cast<uint32_t>((value.size() + 1) * sizeof(char16_t))),
            0);
}

// Resets first, so each call reads the registry as it is now and not a text kept from an earlier
// case.
std::u16string installData() {
  CRegistryReader::resetForTesting();
  vq::String text = CRegistryReader::getInstance()->getInstallData();
  return std::u16string(text.getData(), text.getLength());
}

struct Place {
  int key;  // index into kKeys
  uint32_t root;
  const char16_t* value;
};

struct Case {
  const char* name;
  std::vector<Place> places;
  const char16_t* expected;
};

TEST(RegistryReader, FirstPlaceThatAnswersWins) {
  // The cases with several products write the later ones first, so the order of writing cannot
  // explain the result. In the last case Client is under the first root and Workgroup only under
  // the second: the order of keys outranks the order of roots.
  const Case cases[] = {
      {"none", {}, u""},
      {"NT Server", {{0, VQ_REG_LOCAL_MACHINE, u"C:\\NT\\"}}, u"C:\\NT\\"},
      {"NT Server on root 4", {{0, VQ_REG_LOCAL_MACHINE_64, u"C:\\NT64\\"}}, u"C:\\NT64\\"},
      {"Workgroup", {{1, VQ_REG_LOCAL_MACHINE, u"C:\\WG\\"}}, u"C:\\WG\\"},
      {"Client", {{2, VQ_REG_LOCAL_MACHINE_64, u"D:\\CL"}}, u"D:\\CL"},
      {"NT Server before Workgroup and Client",
       {{2, VQ_REG_LOCAL_MACHINE, u"C:\\CL\\"}, {1, VQ_REG_LOCAL_MACHINE, u"C:\\WG\\"}, {0, VQ_REG_LOCAL_MACHINE, u"C:\\NT\\"}},
       u"C:\\NT\\"},
      {"Workgroup before Client", {{2, VQ_REG_LOCAL_MACHINE, u"C:\\CL\\"}, {1, VQ_REG_LOCAL_MACHINE_64, u"C:\\WG\\"}},
       u"C:\\WG\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so that values set for one do not answer in the next.
    vqwin::testing::TempRoot root;
    for (const Place& place : c.places) setInstallData(place.root, kKeys[place.key], place.value);
    EXPECT_EQ(installData(), c.expected);
  }
  // Drops the text of the last case, which would otherwise stay in the process for later tests.
  CRegistryReader::resetForTesting();
}

TEST(RegistryReader, ValueOf255CharactersFitsOneOf256IsPassedOver) {
  vqwin::testing::TempRoot root;
  // With the terminator, 255 characters take 256 * 2 = 512 bytes and just fill the buffer; 256
  // characters need 514.
  const std::u16string fits(255, u'a');
  const std::u16string tooLong(256, u'b');
  setInstallData(VQ_REG_LOCAL_MACHINE, kKeys[0], tooLong);
  setInstallData(VQ_REG_LOCAL_MACHINE, kKeys[1], fits);
  // The value under the first key is too long, and the search must go on to the second key rather
  // than cut it short or give up.
  EXPECT_EQ(installData(), fits);
  setInstallData(VQ_REG_LOCAL_MACHINE, kKeys[1], tooLong);
  // Now both values are too long, and the result is empty, not a shortened text.
  EXPECT_EQ(installData(), u"");
  CRegistryReader::resetForTesting();
}

TEST(RegistryReader, ReadOnceAndKept) {
  vqwin::testing::TempRoot root;
  setInstallData(VQ_REG_LOCAL_MACHINE, kKeys[0], u"C:\\A\\");
  CRegistryReader::resetForTesting();
  vq::Reference<CRegistryReader> reader = CRegistryReader::getInstance();
  // Changes the registry after the first read; the checks below must still see the old text.
  setInstallData(VQ_REG_LOCAL_MACHINE, kKeys[0], u"C:\\B\\");
  // reader still holds the first instance, so a new object could not have the same address by
  // chance.
  EXPECT_EQ(CRegistryReader::getInstance().get(), reader.get());
  vq::String text = CRegistryReader::getInstance()->getInstallData();
  EXPECT_EQ(std::u16string(text.getData(), text.getLength()), u"C:\\A\\");
  CRegistryReader::resetForTesting();
}

}  // namespace
}  // namespace copybook::testing
