// The hand-shake's expected response against fixed vectors, and the ABI's layouts.
#include "platform/vcde/hook_abi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vcde::hook {
namespace {

// Kind 1, header 01..08, variable part "abc".
std::vector<uint8_t> vectorRequest(int64_t stamp) {
  std::vector<uint8_t> r = {1, 0};
  for (int i = 0; i < 8; ++i) r.push_back(uint8_t(uint64_t(stamp) >> (8 * i)));
  for (uint8_t b = 1; b <= 8; ++b) r.push_back(b);
  r.push_back(3);
  for (char c : std::string("abc")) r.push_back(uint8_t(c));
  return r;
}

// head holds the first 16 bytes as they are stored, low byte first; the signature fills the other
// 11 of the 27.
HookInitResponse responseOf(std::vector<uint8_t> head) {
  HookInitResponse r{};
  std::copy(head.begin(), head.end(), r.begin());
  std::string signature = "VQHOOKEH002";
  std::copy(signature.begin(), signature.end(), r.begin() + 16);
  return r;
}

// The date and time-of-day products come from localtime_r, so the vectors hold in one time zone
// only. Each test runs in UTC and the previous TZ is put back afterwards.
class HookInitResponseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_.empty()) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", saved_.c_str(), 1);
    }
    ::tzset();
  }
  std::string saved_;
};

// Stamp 0 is 1970-01-01 00:00:00: date 1970 * 1 * 1 = 0x7B2, clock 1 * 1 * 1 = 1, sum 36 (header)
// + 3 (length) + 294 ("abc") = 0x14D. Stamp 1700000000 is 2023-11-14 22:13:20: date 2023 * 11 * 14
// = 0x4C0F6, clock 23 * 14 * 21 = 0x1A6A, and its stamp bytes add 425 to the sum, giving 0x2F6.
TEST_F(HookInitResponseTest, MatchesTheVectors) {
  struct Case {
    int64_t stamp;
    HookInitResponse expected;
  } cases[] = {
      {0, responseOf({0x00, 0x00, 0x4B, 0x53, 0xB2, 0x07, 0x00, 0x00, 0x4D, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00})},
      {1700000000,
       responseOf({0x00, 0x00, 0x4B, 0x53, 0xF6, 0xC0, 0x04, 0x00, 0xF6, 0x02, 0x00, 0x00, 0x6A, 0x1A, 0x00, 0x00})},
  };
  for (const Case& c : cases) {
    HookInitResponse got{};
    ASSERT_TRUE(expectedHookInitResponse(vectorRequest(c.stamp), got)) << c.stamp;
    EXPECT_EQ(got, c.expected) << c.stamp;
  }
}

TEST_F(HookInitResponseTest, SumsOnlyTheBytesTheLengthCovers) {
  std::vector<uint8_t> request = vectorRequest(0);
  HookInitResponse plain{};
  ASSERT_TRUE(expectedHookInitResponse(request, plain));
  // Bytes after the variable part and the kind are not summed.
  std::vector<uint8_t> longer = request;
  // Lands at offset 22, just past the end of the sum at 19 + 3; the kind lies before its start at
  // 2.
  longer.push_back(0xFF);
  longer[0] = 7;
  HookInitResponse other{};
  ASSERT_TRUE(expectedHookInitResponse(longer, other));
  EXPECT_EQ(other, plain);
  // Every summed byte counts: one more in the variable part changes the sum by one.
  ++request[19];
  ASSERT_TRUE(expectedHookInitResponse(request, other));
  // The low byte goes from 0x4D to 0x4E without a carry, so comparing one byte is enough.
  EXPECT_EQ(other[8], plain[8] + 1);
}

TEST_F(HookInitResponseTest, RefusesARequestShorterThanItsLengthByte) {
  std::vector<uint8_t> request = vectorRequest(0);
  HookInitResponse r{};
  // 21 of the 22 bytes fail against the end that the length byte gives; 18 bytes fail earlier,
  // before the length byte at 18 is read.
  EXPECT_FALSE(expectedHookInitResponse(std::span<const uint8_t>(request.data(), request.size() - 1), r));
  EXPECT_FALSE(expectedHookInitResponse(std::span<const uint8_t>(request.data(), 18), r));
  request[18] = 0;  // no variable part at all is fine
  EXPECT_TRUE(expectedHookInitResponse(std::span<const uint8_t>(request.data(), 19), r));
}

TEST(HookAbiTest, ACopiedBlockCarriesEveryField) {
  uint8_t pos[128] = {};
  uint32_t length = 5;
  EngineRequestBlock block{kRequestBlockTag, 42, pos, pos + 1, &length, 2, 255, pos + 2, &length, -1, 7, 1,
                           &length, 0};
  // Aligned to 8, so that raw + 1 is certain to be a misaligned address.
  alignas(8) uint8_t raw[sizeof block + 1];
  std::memcpy(raw + 1, &block, sizeof block);  // packed: any address will do
  EngineRequestBlock copy;
  std::memcpy(&copy, raw + 1, sizeof copy);
  // The packed block has no padding, so memcmp compares nothing but field bytes.
  EXPECT_EQ(std::memcmp(&copy, &block, sizeof block), 0);
  EXPECT_EQ(copy.dataLen, &length);
  EXPECT_EQ(copy.keyNumber, -1);
}

}  // namespace
}  // namespace vcde::hook
