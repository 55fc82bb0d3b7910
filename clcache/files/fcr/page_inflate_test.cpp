/*
 * Checks PageInflate from two sides. The first fixture compresses a rendered page in memory, then
 * damages the flag, the length, the end or the stream and looks at the status and the errors
 * gathered in reports_. The second serves a real record file through the in-process port and lets
 * PageCompressionStart decide whether a decompressor is there, so the tests set the site's
 * decompressor only after that call.
 */
#include "clcache/files/fcr/page_inflate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "clcache/files/format/pointer_codecs.h"
#include "clcache/server/compressed_page.h"
#include "clcache/server/page_service_port.h"
#include "clcache/support/compressor/page_compressor.h"
#include "core/vq_module.h"
#include "platform/components/testing/component_registration.h"
#include "platform/vcde/store/record_file.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/vcde/projector/testing/file_builder.h"

namespace clcache::fcr {
namespace {

using clcache::format::getU16;
using clcache::format::putU16;

constexpr uint32_t kPageSize = 4096;

// A rendered 0x950 record page.
std::vector<uint8_t> recordPage() {
  vcde::projector::testing::FileBuilder builder;
  builder.version(0x95).pageSize(kPageSize).recordLength(32).key(0, {{1, 4, 0x0100, 1, 0}});
  for (uint32_t id = 1; id <= 60; ++id) {
    // Each record is one repeated letter, which lets the page compress well; id 27 gives 'b'
    // again, as id 1 does.
    std::vector<uint8_t> r(32, uint8_t('a' + id % 26));
    // Ids end at 60, so one byte holds them and no two records are alike.
    r[0] = uint8_t(id);
    builder.record(id - 1, r);
  }
  auto result = builder.render();
  EXPECT_EQ(result.status, 0) << result.reason;
  return result.rendering.pages.at(1);
}

// The compressed image a server sends for `page`.
std::vector<uint8_t> compressedImage(const std::vector<uint8_t>& page) {
  std::vector<uint8_t> image;
  EXPECT_TRUE(server::CompressPageImage(page, &image));
  return image;
}

class PageInflateTest : public ::testing::Test {
 protected:
  PageInflateTest() {
    site_.decompressor = &codec_;
    site_.inflateBuffer = &buffer_;
    // The constructor's body runs after every member is built, so reports_ is ready although it is
    // declared below site_.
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
  // An image of the full 4096 bytes would be taken as plain and answered with 0, and the test
  // would prove nothing about inflating.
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

// The four images stop at the header tests, before the decompressor is called. 251 is reached from
// both halves of the length test.
TEST_F(PageInflateTest, ReportsBadImages) {
  std::vector<uint8_t> unflagged = compressedImage(page_);
  unflagged[6] &= 0xFE;
  std::vector<uint8_t> tooLong = compressedImage(page_);
  // 4097 is one above the page size, so the first half of the test refuses it.
  putU16(tooLong.data() + 16, kPageSize + 1);
  std::vector<uint8_t> cut = compressedImage(page_);
  // The length field still counts the byte cut off here, so the stream is one byte shorter than it
  // says.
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
  // PageInflate takes the image by a reference it may write through, so the cases are walked as
  // non-const.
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
    // Error 252 also stands for a stream that does not inflate or gives a wrong size. Those flips
    // are skipped, and so are flips that change nothing in the output, which leaves one that only
    // the CRC can catch.
    if (!codec_.decompress(image.data() + 18, uint32_t(image.size() - 18), out.data(), &length) ||
        length != kPageSize || out == page_)
      continue;
    found = true;
    reports_.clear();
    EXPECT_EQ(PageInflate(site_, 0x950, kPageSize, image), 2);
    EXPECT_EQ(reports_, std::vector<int64_t>{252});
  }
  // Without this, a loop that met no suitable flip would pass with nothing checked.
  EXPECT_TRUE(found);
}

// The missing decompressor is noticed before the header is read, so the answer is 197 and no error
// is reported.
TEST_F(PageInflateTest, CompressionOffAnswers197) {
  site_.decompressor = nullptr;
  std::vector<uint8_t> image = compressedImage(page_);
  EXPECT_EQ(PageInflate(site_, 0x950, kPageSize, image), 197);
  EXPECT_TRUE(reports_.empty());
}

// A compressed record page of a served 0x950 file, fetched through the in-process port
// with compression on, inflated by the engine's component.
class ServedPageInflateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vcde::store::FileSpec spec = vcde::store::testing::makeSpec(
        48, kPageSize, {{vcde::store::testing::keySegment(1, 4, vcde::store::kKeyTypeUnsignedBinary)}}, {false});
    spec.version = 0x95;
    const std::string path = root_.path() + "/served.dat";
    ASSERT_EQ(vcde::store::RecordFile::create(path, spec, vcde::store::CreateMode::kOverwrite), 0);
    ASSERT_EQ(vcde::store::RecordFile::open(path, &file_), 0);
    for (uint32_t id = 1; id <= 50; ++id) {
      std::vector<uint8_t> r(48, uint8_t('k' + id % 4));
      vcde::store::testing::putInteger(r, 0, 4, id);
      ASSERT_EQ(file_->insert(r, -1, nullptr), 0);
    }
    service_ = std::make_unique<vcde::projector::PageService>(*file_, 1);
    port_.serve(1, service_.get());
    port_.setPageCompress(true);
    ASSERT_EQ(VQModuleSetInitialized(&kInsideThisModule, 1), 0);
    site_.inflateBuffer = &buffer_;
    site_.report = [this](int64_t e) { reports_.push_back(e); };
  }
  void TearDown() override { VQModuleSetInitialized(&kInsideThisModule, 0); }

  // Static, so that its address lies in this module's own image and not on the heap with the
  // fixture.
  static inline const int kInsideThisModule = 0;
  // Members go in reverse order: the port before the service it points to, the service before its
  // file, and the file before the directory it lies in.
  vqwin::testing::TempRoot root_;
  std::unique_ptr<vcde::store::RecordFile> file_;
  std::unique_ptr<vcde::projector::PageService> service_;
  server::PageServicePort port_;
  compressor::PageCompressor compressor_;
  bool pageCompression_ = true;
  std::vector<uint8_t> buffer_;
  InflateSite site_;
  std::vector<int64_t> reports_;
};

TEST_F(ServedPageInflateTest, TheComponentRestoresAServersCompressedPage) {
  // Registration has to come before PageCompressionStart, which the next test shows turning
  // pageCompression_ off when the component is absent.
  ASSERT_EQ(velqor::components::testing::registerExploder(), S_OK);
  compressor::PageCompressionStart(compressor_, &kInsideThisModule, pageCompression_);
  ASSERT_TRUE(pageCompression_);
  site_.decompressor = &compressor_;
  server::FetchedPage fetched;
  ASSERT_EQ(port_.fetchPage(0, 1, 1, server::kFetchCompressedAllowed, 0, 254, &fetched), 0);
  // Shows that the port did send the page compressed, so the next call has something to inflate.
  ASSERT_LT(fetched.image.size(), kPageSize);
  ASSERT_EQ(PageInflate(site_, 0x950, kPageSize, fetched.image), 0);
  EXPECT_EQ(fetched.image, service_->rendering().pages.at(1));
  EXPECT_EQ(getU16(fetched.image.data() + 6) & 1, 0);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(ServedPageInflateTest, WithoutTheComponentACompressedPageAnswers197) {
  compressor::PageCompressionStart(compressor_, &kInsideThisModule, pageCompression_);  // not registered
  ASSERT_FALSE(pageCompression_);
  site_.decompressor = pageCompression_ ? &compressor_ : nullptr;
  server::FetchedPage fetched;
  ASSERT_EQ(port_.fetchPage(0, 1, 1, server::kFetchCompressedAllowed, 0, 254, &fetched), 0);
  // The 197 also proves that the image came compressed: a plain 4096-byte page would have answered
  // 0 even without a decompressor.
  EXPECT_EQ(PageInflate(site_, 0x950, kPageSize, fetched.image), 197);
}

}  // namespace
}  // namespace clcache::fcr
