#include "platform/vcde/store/crc32.h"

#include <gtest/gtest.h>

#include <string_view>

namespace vcde::store {
namespace {

std::span<const uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(Crc32Test, KnownValuesAndContinuation) {
  EXPECT_EQ(crc32(bytes("")), 0u);
  EXPECT_EQ(crc32(bytes("123456789")), 0xCBF43926u);
  EXPECT_EQ(crc32(bytes("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
  // Any split gives the same result as one run (covers the 8-byte and the tail loop).
  std::string_view text = "The quick brown fox jumps over the lazy dog";
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    EXPECT_EQ(crc32(bytes(text.substr(cut)), crc32(bytes(text.substr(0, cut)))), 0x414FA339u)
        << cut;
  }
}

}  // namespace
}  // namespace vcde::store
