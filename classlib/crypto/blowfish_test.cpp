// The Blowfish cipher against the published test vectors and against nettle's cipher
// on random keys and blocks, both directions, in place, and its argument checks.
#include "classlib/crypto/blowfish.h"

#include <gtest/gtest.h>
#include <nettle/blowfish.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "classlib/exceptions.h"
#include "classlib/reference.h"

namespace vq::crypto {
namespace {

// Turns each pair of hex digits into one byte, so "4EF9" gives 0x4E, 0xF9. An unpaired last digit
// is dropped.
std::vector<uint8_t> bytesOf(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The independent reference result. nettle also works on whole blocks here, so plain must be a
// multiple of 8 bytes long.
std::vector<uint8_t> nettleEncrypt(const std::vector<uint8_t>& key, const std::vector<uint8_t>& plain) {
  blowfish_ctx ctx;
  blowfish_set_key(&ctx, key.size(), key.data());
  std::vector<uint8_t> out(plain.size());
  blowfish_encrypt(&ctx, plain.size(), out.data(), plain.data());
  return out;
}

// Checks each vector against both the listed ciphertext and nettle, so a mistyped constant can be
// told from a cipher error. The keys are 8 or 24 bytes long, which covers different wrap points in
// the key schedule.
TEST(BlowFishTest, PublishedVectorsAgreeWithNettle) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto key = bytesOf(c.key), plain = bytesOf(c.plain), expected = bytesOf(c.cipher);
    Reference<BlowFish> cipher(new BlowFish(key.data(), static_cast<int32_t>(key.size())));
    std::vector<uint8_t> out(8), back(8);
    cipher->encrypt(plain.data(), out.data(), 8);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(out, nettleEncrypt(key, plain));
    cipher->decrypt(out.data(), back.data(), 8);
    EXPECT_EQ(back, plain);
  }
}

TEST(BlowFishTest, RandomKeysAndMessagesAgreeWithNettleAndRoundTripInPlace) {
  // A fixed seed makes every run use the same keys and messages, so a failure can be repeated.
  std::mt19937 random(20261218);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> key(8 + random() % 49);  // nettle takes 8 to 56 bytes
    for (auto& b : key) b = static_cast<uint8_t>(random());
    // One to twenty blocks, that is 8 to 160 bytes, so the block loop is tested as well as the
    // single block.
    std::vector<uint8_t> plain(8 * (1 + random() % 20));
    for (auto& b : plain) b = static_cast<uint8_t>(random());
    BlowFish cipher(key.data(), static_cast<int32_t>(key.size()));
    std::vector<uint8_t> data = plain;
    // Source and destination are the same buffer; plain stays untouched for the comparisons.
    cipher.encrypt(data.data(), data.data(), static_cast<int32_t>(data.size()));
    ASSERT_EQ(data, nettleEncrypt(key, plain)) << "key length " << key.size();
    cipher.decrypt(data.data(), data.data(), static_cast<int32_t>(data.size()));
    ASSERT_EQ(data, plain);
  }
}

TEST(BlowFishTest, RefusesBadKeysAndPartialBlocks) {
  // 57 bytes long, so the key one byte over the limit still points at real storage and only the
  // length check can refuse it.
  const uint8_t key[57] = {1};
  EXPECT_THROW(BlowFish(key, 0), RangeErrorException);
  EXPECT_THROW(BlowFish(key, 57), RangeErrorException);
  EXPECT_THROW(BlowFish(nullptr, 8), RangeErrorException);
  BlowFish cipher(key, 56);
  uint8_t block[16] = {};
  // 7 falls short of one block and 9 goes one byte past it; both directions share the check in
  // run.
  EXPECT_THROW(cipher.encrypt(block, block, 7), RangeErrorException);
  EXPECT_THROW(cipher.decrypt(block, block, 9), RangeErrorException);
  // Zero is a multiple of the block size, so an empty message is accepted and nothing is written.
  EXPECT_NO_THROW(cipher.encrypt(block, block, 0));
}

}  // namespace
}  // namespace vq::crypto
