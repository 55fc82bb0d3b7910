#include "clcache/files/fcr/page_inflate.h"

#include <gtest/gtest.h>

#include "clcache/files/fcr/fcr_fields.h"
#include "clcache/files/format/pointer_codecs.h"
#include "platform/components/exploder/page_codec.h"
#include "platform/vcde/projector/testing/file_builder.h"

namespace clcache::fcr {
namespace {

using clcache::format::getU16;
using clcache::format::putU16;
using clcache::format::putU32;

constexpr uint32_t kPageSize = 4096;

// A rendered 0x950 record page.
std::vector<uint8_t> recordPage() {
  vcde::projector::testing::FileBuilder builder;
  builder.version(0x95).pageSize(kPageSize).recordLength(32).key(0, {{1, 4, 0x0100, 1, 0}});
  for (uint32_t id = 1; id <= 60; ++id) {
    std::vector<uint8_t> r(32, uint8_t('a' + id % 26));
    r[0] = uint8_t(id);
    builder.record(id - 1, r);
  }
  auto result = builder.render();
  EXPECT_EQ(result.status, 0) << result.reason;
  return result.rendering.pages.at(1);
}

// The compressed image a server sends for `page`.
std::vector<uint8_t> compressedImage(const std::vector<uint8_t>& page) {
  std::vector<uint8_t> stream;
  EXPECT_TRUE(vq::exploder::pageCompress(page, &stream));
  std::vector<uint8_t> image(page.begin(), page.begin() + 8);
  image.resize(18);
  putU16(image.data() + 6, uint16_t(getU16(page.data() + 6) | 1));
  putU32(image.data() + 8, Crc32(page.data(), page.size()));
  putU16(image.data() + 16, uint16_t(stream.size()));
  image.insert(image.end(), stream.begin(), stream.end());
  return image;
}

class PageInflateTest : public ::testing::Test {
 protected:
  PageInflateTest() {
    site_.decompressor = &codec_;
    site_.inflateBuffer = &buffer_;
    site_.report = [this](int64_t e) { reports_.push_back(e); };
  }
  compressor::CodecDecompressor codec_;
  std::vector<uint8_t> buffer_;
  InflateSite site_;
  std::vector<int64_t> reports_;
  const std::vector<uint8_t> page_ = recordPage();
};

TEST_F(PageInflateTest, RestoresThePageAndClearsTheFlag) {
  std::vector<uint8_t> image = compressedImage(page_);
  ASSERT_LT(image.size(), page_.size());
  ASSERT_EQ(PageInflate(site_, 0x950, kPageSize, image), 0);
  EXPECT_EQ(image, page_);
  EXPECT_EQ(getU16(image.data() + 6) & 1, 0);
  EXPECT_EQ(buffer_.size(), kInflateBufferBytes);
  EXPECT_TRUE(reports_.empty());
  // A plain page is left as it is.
  ASSERT_EQ(PageInflate(site_, 0x950, kPageSize, image), 0);
  EXPECT_EQ(image, page_);
}

TEST_F(PageInflateTest, ReportsBadImages) {
  std::vector<uint8_t> unflagged = compressedImage(page_);
  unflagged[6] &= 0xFE;
  std::vector<uint8_t> tooLong = compressedImage(page_);
  putU16(tooLong.data() + 16, kPageSize + 1);
  std::vector<uint8_t> cut = compressedImage(page_);
  cut.resize(cut.size() - 1);
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    uint16_t version;
    int64_t error;
  } cases[] = {{"flag clear", unflagged, 0x950, 250},
               {"not a 0x950 file", compressedImage(page_), 0x900, 250},
               {"length above the page", tooLong, 0x950, 251},
               {"length past the bytes sent", cut, 0x950, 251}};
  for (Case& c : cases) {
    reports_.clear();
    EXPECT_EQ(PageInflate(site_, c.version, kPageSize, c.image), 2) << c.what;
    EXPECT_EQ(reports_, std::vector<int64_t>{c.error}) << c.what;
  }
}

// A flipped stream byte that still inflates to a whole page fails the CRC check.
TEST_F(PageInflateTest, AFlippedByteThatStillInflatesIsReported) {
  const std::vector<uint8_t> good = compressedImage(page_);
  bool found = false;
  for (size_t at = 18; at < good.size() && !found; ++at) {
    std::vector<uint8_t> image = good;
    image[at] ^= 0x01;
    std::vector<uint8_t> out(kPageSize);
    uint32_t length = kPageSize;
    if (!codec_.decompress(image.data() + 18, uint32_t(image.size() - 18), out.data(), &length) ||
        length != kPageSize || out == page_)
      continue;
    found = true;
    reports_.clear();
    EXPECT_EQ(PageInflate(site_, 0x950, kPageSize, image), 2);
    EXPECT_EQ(reports_, std::vector<int64_t>{252});
  }
  EXPECT_TRUE(found);
}

TEST_F(PageInflateTest, CompressionOffAnswers197) {
  site_.decompressor = nullptr;
  std::vector<uint8_t> image = compressedImage(page_);
  EXPECT_EQ(PageInflate(site_, 0x950, kPageSize, image), 197);
  EXPECT_TRUE(reports_.empty());
}

}  // namespace
}  // namespace clcache::fcr
