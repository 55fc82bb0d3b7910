/*
 * Packs pages of repeated text with the codec, then inflates them into buffers of the right size,
 * of a wrong size, or from damaged streams, and checks which result comes back.
 */
#include "platform/components/exploder/page_codec.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>

namespace vq::exploder {
namespace {

// Repeats a 45-character sentence, so byte 45 is 'T' again; the shrinking test relies on this
// repetition.
std::vector<uint8_t> textPage(size_t size) {
  std::vector<uint8_t> page(size);
  const char* text = "The quick brown fox jumps over the lazy dog. ";
  for (size_t i = 0; i < size; ++i) page[i] = uint8_t(text[i % std::strlen(text)]);
  return page;
}

TEST(PageCodec, TextRoundTripsAndShrinks) {
  std::vector<uint8_t> page = textPage(4096);
  std::vector<uint8_t> packed;
  ASSERT_TRUE(pageCompress(page, &packed));
  // Less than 1024 bytes for the 4096, which level 1 reaches because the text repeats at a short
  // distance.
  EXPECT_LT(packed.size(), page.size() / 4);
  std::vector<uint8_t> back(page.size());
  ASSERT_TRUE(pageInflate(packed, back));
  EXPECT_EQ(back, page);
}

TEST(PageCodec, StreamIsRawDeflate) {
  // A raw stream carries no zlib header: plain inflate (window bits 15) refuses it.
  std::vector<uint8_t> page = textPage(512);
  std::vector<uint8_t> packed;
  ASSERT_TRUE(pageCompress(page, &packed));
  std::vector<uint8_t> back(page.size());
  uLongf size = uLongf(back.size());
  EXPECT_NE(uncompress(back.data(), &size, packed.data(), uLong(packed.size())), Z_OK);
}

TEST(PageCodec, InflateRefusesWrongSizesAndDamage) {
  std::vector<uint8_t> page = textPage(1024);
  std::vector<uint8_t> packed;
  ASSERT_TRUE(pageCompress(page, &packed));
  // One byte either side of the page's 1024, since pageInflate demands an exact fit.
  std::vector<uint8_t> small(page.size() - 1), large(page.size() + 1);
  EXPECT_FALSE(pageInflate(packed, small));
  EXPECT_FALSE(pageInflate(packed, large));
  std::vector<uint8_t> cut(packed.begin(), packed.begin() + std::ptrdiff_t(packed.size() / 2));
  std::vector<uint8_t> back(page.size());
  EXPECT_FALSE(pageInflate(cut, back));
  // The first three bits are all ones: a final block of type 3, which deflate reserves, so
  // inflating fails at once.
  std::vector<uint8_t> junk(64, 0xFF);
  EXPECT_FALSE(pageInflate(junk, back));
}

TEST(PageCodec, InflateIntoTellsShortRoomFromDamage) {
  std::vector<uint8_t> page = textPage(4096);
  std::vector<uint8_t> packed;
  ASSERT_TRUE(pageCompress(page, &packed));
  std::vector<uint8_t> room(8192);
  // Starts at a value that is not the answer, so the 4096 checked below must have been written by
  // the call.
  size_t length = 1;
  ASSERT_EQ(pageInflateInto(packed, room, &length), InflateResult::kDone);
  EXPECT_EQ(length, page.size());
  EXPECT_EQ(pageInflateInto(packed, std::span(room).first(page.size()), &length), InflateResult::kDone);
  EXPECT_EQ(pageInflateInto(packed, std::span(room).first(page.size() - 1), &length), InflateResult::kTooSmall);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(pageInflateInto(std::span(packed).first(packed.size() / 2), room, &length), InflateResult::kCorrupt);
  // The page itself still inflates completely here; the one extra byte alone turns the answer into
  // kCorrupt.
  packed.push_back(0);
  EXPECT_EQ(pageInflateInto(packed, room, &length), InflateResult::kCorrupt) << "bytes after the stream";
}

}  // namespace
}  // namespace vq::exploder
