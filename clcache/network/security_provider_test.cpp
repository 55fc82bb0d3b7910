// The security provider through the core's component creation: round trips, the
// argument checks before any component is made, and a provider that cannot be made.
#include "clcache/network/security_provider.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/vq_module.h"
#include "platform/components/testing/component_registration.h"
#include "platform/win32/testing/temp_root.h"

namespace {

// Only its address counts: it lies inside this module and is what the calls pass as `module`.
const int kInsideThisModule = 0;

class SecurityProviderTest : public ::testing::Test {
 protected:
  // Component creation depends on this mark, as the last test shows with an address that never
  // received it.
  void SetUp() override { ASSERT_EQ(VQModuleSetInitialized(&kInsideThisModule, 1), 0); }
  void TearDown() override { VQModuleSetInitialized(&kInsideThisModule, 0); }

  // GoogleTest builds a new fixture, and so a new root, for each test. The last test relies on
  // finding no registration left by the others.
  vqwin::testing::TempRoot root_;
  const uint8_t key_[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
};

TEST_F(SecurityProviderTest, DecipherUndoesEncipherInPlace) {
  ASSERT_EQ(velqor::components::testing::registerVqcsp(), S_OK);
  // 504 bytes is what a 512-byte page leaves after its first 8.
  std::vector<uint8_t> plain(504);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 7);
  std::vector<uint8_t> data = plain;
  ASSERT_EQ(VcdeEncipher(&kInsideThisModule, data.data(), 504, 504, key_, 9), 0);
  EXPECT_NE(data, plain);
  std::vector<uint8_t> other = plain;
  // The same key bytes without the last one, so only the ninth byte and the length differ from the
  // first call.
  ASSERT_EQ(VcdeEncipher(&kInsideThisModule, other.data(), 504, 504, key_, 8), 0);
  EXPECT_NE(other, data);  // the key's every byte counts
  ASSERT_EQ(VcdeDecipher(&kInsideThisModule, data.data(), 504, 504, key_, 9), 0);
  EXPECT_EQ(data, plain);
}

// Nothing registers the provider in this test, so these statuses have to come from the argument
// checks.
TEST_F(SecurityProviderTest, ArgumentsAreCheckedFirst) {
  uint8_t data[16] = {};
  struct Case {
    bool encipher;
    uint32_t length, bufferSize;
    const uint8_t* key;
    uint32_t keyLength;
    uint32_t status;
  };
  const Case cases[] = {
      {true, 17, 16, key_, 9, 0x80004009u},  {false, 17, 16, key_, 9, 0x80004009u},
      {true, 16, 16, nullptr, 9, 0x80070057u}, {false, 16, 16, nullptr, 9, 0x80070057u},
      {true, 16, 16, key_, 0, 0x80070057u},
  };
  for (const Case& c : cases) {
    auto call = c.encipher ? VcdeEncipher : VcdeDecipher;
    // The status type is signed, so it is cast before being compared with values such as
    // 0x80004009.
    EXPECT_EQ(uint32_t(call(&kInsideThisModule, data, c.length, c.bufferSize, c.key, c.keyLength)), c.status)
        << c.encipher << " " << c.length;
  }
}

TEST_F(SecurityProviderTest, AnUnregisteredProviderFails) {
  uint8_t data[16] = {};
  EXPECT_LT(VcdeDecipher(&kInsideThisModule, data, 16, 16, key_, 9), 0);
  // With the provider registered, the second failure can only come from the module address:
  // `notInitialised` is a local on the stack, not the address that SetUp marked.
  ASSERT_EQ(velqor::components::testing::registerVqcsp(), S_OK);
  const int notInitialised = 0;
  EXPECT_LT(VcdeEncipher(&notInitialised, data, 16, 16, key_, 9), 0);
}

}  // namespace
