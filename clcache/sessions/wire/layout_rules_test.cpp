// The layouts' rules: buffers, data and key return, the extension block and the
// transaction words.
#include "clcache/sessions/wire/layout_rules.h"

#include <gtest/gtest.h>

namespace clcache::sessions::wire {
namespace {

// The initializers are positional: code, key number, data offset and length, key offset and
// length, then the byte at 64.
TEST(LayoutRulesTest, BuffersOfBothLayouts) {
  // Get equal (flag 0x10, no 0x8): the data buffer after the key buffer.
  BufferFields get{5, 0, 0, 0, 60, 4, 0};
  // The older layout adds its fixed 255 bytes whatever key length was supplied; the newer one adds
  // the supplied 4.
  EXPECT_EQ(requestBuffers(Layout::kOlder, get).data, 60u + 255);
  EXPECT_EQ(requestBuffers(Layout::kNewer, get).data, 64u);
  EXPECT_EQ(requestBuffers(Layout::kNewer, get).key, 60u);
  // Open (flag 0x10 with 0x8): the data buffer at its offset.
  BufferFields open{0, 0, 400, 8, 60, 20, 0};
  EXPECT_EQ(requestBuffers(Layout::kNewer, open).data, 400u);
  // Op 14 key -126: the data buffer is the key buffer.
  BufferFields query{14, -126, 400, 8, 60, 20, 0};
  // The shared-buffer rule is tested before flag 0x8, so the data offset 400 is ignored.
  EXPECT_EQ(requestBuffers(Layout::kOlder, query).data, 60u);
  // Insert (no flag 0x10): the key buffer after the supplied data.
  BufferFields insert{2, 0, 60, 100, 0, 0, 0};
  EXPECT_EQ(requestBuffers(Layout::kNewer, insert).key, 160u);
  // Older op 42: its own places.
  BufferFields continuous{42, 0, 900, 8, 900, 0, 7};
  EXPECT_EQ(requestBuffers(Layout::kOlder, continuous).key, 60u);
  // 60 + 5 + the name's length byte 7 = 72; both offsets of 900 in the request are ignored.
  EXPECT_EQ(requestBuffers(Layout::kOlder, continuous).data, 72u);
  // Sums never wrap.
  BufferFields huge{2, 0, 0xFFFFFFF0, 0x20, 0, 0, 0};
  // In 32 bits this sum would wrap to 0x10 and could pass a bounds check; in 64 bits it stays
  // beyond the area.
  EXPECT_EQ(requestBuffers(Layout::kNewer, huge).key, 0x100000010ull);
}

TEST(LayoutRulesTest, DataReturnTables) {
  struct Case {
    uint16_t status;
    uint32_t code;
    bool older, newer;
  };
  // Rows run with key number 0 and no handler flags. Operations 1 and 2 fail at status 0 because
  // the flag 0x1 test comes before the status list. The layouts differ in two rows: status 9 on op
  // 45 returns data only in the older one, and op 42 with status 4 only in the newer one.
  const Case cases[] = {
      {0, 5, true, true},    {54, 5, true, true},   {103, 5, true, true},  {4, 5, false, false},
      {22, 5, true, true},   {22, 2, false, false}, {22, 3, false, false}, {84, 36, true, true},
      {84, 5, false, false}, {9, 36, true, true},   {9, 40, true, true},   {9, 45, true, false},
      {9, 5, false, false},  {4, 40, true, true},   {4, 42, false, true},  {0, 2, false, false},
      {0, 1, false, false},  {0, 15, true, true},   {97, 6, true, true},   {0, 26, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(returnsData(Layout::kOlder, c.status, c.code, 0, 0), c.older) << c.status << "/" << c.code;
    EXPECT_EQ(returnsData(Layout::kNewer, c.status, c.code, 0, 0), c.newer) << c.status << "/" << c.code;
  }
  // The same status and code give false in the table; the handler bit alone gets past the flag
  // test.
  EXPECT_TRUE(returnsData(Layout::kNewer, 0, 2, 0, kHandlerReturnedData)) << "the handler says it returned data";
  EXPECT_TRUE(returnsData(Layout::kNewer, 0, 14, -126, 0)) << "op 14 key -126 returns data";
}

TEST(LayoutRulesTest, KeyReturnCutsWith21) {
  KeyReturn fits = newerKeyReturn(0, 5, 0, 8, 255);
  EXPECT_TRUE(fits.returned);
  EXPECT_EQ(fits.length, 8u);
  EXPECT_EQ(fits.status, 0);
  // A 12-byte key in a 10-byte buffer: the length becomes 10 and status 0 is replaced by 21. The
  // comparison is strict, so a key of exactly the buffer size is not cut.
  KeyReturn cut = newerKeyReturn(0, 5, 0, 12, 10);
  EXPECT_EQ(cut.length, 10u);
  EXPECT_EQ(cut.status, kStatusKeyCut);
  EXPECT_FALSE(newerKeyReturn(0, 23, kHandlerNoKey, 8, 255).returned);
  EXPECT_TRUE(newerKeyReturn(0, 2, 0, 8, 255).returned) << "an insert returns its key";
  EXPECT_FALSE(newerKeyReturn(22, 3, 0, 8, 255).returned);
  EXPECT_FALSE(newerKeyReturn(0, 26, 0, 8, 255).returned) << "op 26 returns no key";
  EXPECT_EQ(returnedKeyLength(15, 0, 9), 1u);
  EXPECT_EQ(returnedKeyLength(15, 6, 9), 7u);
  // The bias is dropped first: 1019 % 100 = 19, hence four bytes and not the position block's 9.
  EXPECT_EQ(returnedKeyLength(1019, 0, 9), 4u);
  EXPECT_EQ(returnedKeyLength(5, 0, 9), 9u);
}

TEST(LayoutRulesTest, ExtensionBlockForms) {
  EXPECT_EQ(extensionForm(0x0790, 1).openLength, 51);
  EXPECT_EQ(extensionForm(0x0790, 1).openBytesAt, 25u);
  EXPECT_EQ(extensionForm(0x0790, 0).openLength, 43);
  // Byte 34 is 1 here, but the version is below 0x0790; the long form needs both.
  EXPECT_EQ(extensionForm(0x0701, 1).openLength, 43);
  EXPECT_EQ(extensionForm(0x0700, 0).openBytesAt, 17u);
  EXPECT_EQ(extensionForm(0x0700, 0).positionLength, 17);
  EXPECT_TRUE(carriesKeyLengths(0, 0));
  EXPECT_TRUE(carriesKeyLengths(0, 31));
  EXPECT_TRUE(carriesKeyLengths(0, 64));
  EXPECT_FALSE(carriesKeyLengths(12, 0));
  EXPECT_FALSE(carriesKeyLengths(0, 5));
  EXPECT_EQ(olderKeyLengthsGrowth(31), 40u);
  EXPECT_EQ(olderKeyLengthsGrowth(0), 26u);
}

TEST(LayoutRulesTest, TransactionWords) {
  // Depth 1 fills both 12-bit fields, 1 << 12 | 1 = 0x1001, under the kept top byte 0x05.
  EXPECT_EQ(forwardedTransactionWord(0x05000000, 1), 0x05001001u);
  EXPECT_EQ(forwardedTransactionWord(0x05001001, 0), 0x05000000u);
  EXPECT_EQ(olderTransactionWord(0), 0u);
  // T = 100 has low bits 0 and gives code 1. The mask leaves out the bias digits in the top byte,
  // and value_or(0) makes a failed decode fail the check.
  EXPECT_EQ(olderTransactionWord(100).value_or(0) & 0x00FFFFFF, 0x1001u);
}

}  // namespace
}  // namespace clcache::sessions::wire
