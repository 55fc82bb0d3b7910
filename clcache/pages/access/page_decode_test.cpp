/*
 * Checks both XOR layouts and the cipher path on 512-byte pages. The XOR tests start from zeros,
 * so the result is the key pattern itself; the cipher test builds an encoded image with
 * VcdeEncipher and expects DecipherPageImage to restore it.
 */
#include "clcache/pages/access/page_decode.h"

#include <gtest/gtest.h>

#include <vector>

#include "clcache/files/format/page_format.h"
#include "clcache/network/security_provider.h"
#include "core/vq_module.h"
#include "platform/components/testing/component_registration.h"
#include "platform/win32/testing/temp_root.h"

namespace {

const int kInsideThisModule = 0;
constexpr uint8_t kKeys[kPageOwnerKeyBytes] = {1, 2, 3, 4, 5, 6, 7, 8};

TEST(PageDecode, AlternatingKeyWordsCoverThePage) {
  std::vector<uint8_t> page(512, 0);
  XorPageImage(page.data(), 512, kKeys, false);
  for (size_t i = 0; i < page.size(); ++i) ASSERT_EQ(page[i], kKeys[i % 8]) << i;
  XorPageImage(page.data(), 512, kKeys, false);
  EXPECT_EQ(page, std::vector<uint8_t>(512, 0));
}

TEST(PageDecode, QuarterKeyWordsCoverOneQuarterEach) {
  std::vector<uint8_t> page(512, 0);
  XorPageImage(page.data(), 512, kKeys, true);
  for (size_t i = 0; i < page.size(); ++i) {
    // Each quarter is 128 bytes: byte 130 has q = 1 and an even offset, so it must equal kKeys[2].
    const size_t q = i / 128;
    ASSERT_EQ(page[i], kKeys[2 * q + i % 2]) << i;
  }
}

TEST(PageDecode, TheCipherKeepsTheFirstEightBytesAndClearsTheEncodedFlag) {
  vqwin::testing::TempRoot root;
  ASSERT_EQ(VQModuleSetInitialized(&kInsideThisModule, 1), 0);
  ASSERT_EQ(velqor::components::testing::registerVqcsp(), S_OK);
  const std::vector<uint8_t> key(27, 0x5A);
  std::vector<uint8_t> plain(512);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i);
  // The fill would put 6 here, which has the encoded bit set; since decoding clears that bit, the
  // page could then never equal `plain`.
  plain[6] = 0;
  std::vector<uint8_t> served = plain;
  ASSERT_EQ(VcdeEncipher(&kInsideThisModule, served.data() + 8, 504, 504, key.data(), 27), 0);
  // The flag lies in the first 8 bytes, outside the enciphered range, so it can be set after
  // enciphering.
  served[6] |= uint8_t(clcache::format::kPageFlagEncoded);

  std::vector<uint8_t> page = served;
  ASSERT_EQ(DecipherPageImage(&kInsideThisModule, page.data(), 512, key.data(), 27), 0);
  EXPECT_EQ(page, plain);

  VQModuleSetInitialized(&kInsideThisModule, 0);  // the provider cannot be made: the image stays
  page = served;
  EXPECT_LT(DecipherPageImage(&kInsideThisModule, page.data(), 512, key.data(), 27), 0);
  EXPECT_EQ(page, served);
}

}  // namespace
