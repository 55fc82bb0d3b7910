// The engine's page-compression component: created once for the engine's module through
// the core, its two slots, and compression turned off when it cannot be made.
#include "clcache/support/compressor/page_compressor.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/vq_module.h"
#include "platform/components/exploder/page_codec.h"
#include "platform/components/exploder/testing/record_pages.h"
#include "platform/components/testing/component_registration.h"
#include "platform/win32/testing/temp_root.h"

namespace clcache::compressor {
namespace {

// Only its address matters: it names the module that SetUp marks initialised and that create is
// given.
const int kInsideThisModule = 0;

class PageCompressorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VQModuleSetInitialized(&kInsideThisModule, 1), 0); }
  // With the flag at 0, create for this module answers E_UNEXPECTED, so SetUp has to set it anew
  // for each test.
  void TearDown() override { VQModuleSetInitialized(&kInsideThisModule, 0); }

  // Declared before compressor_ and so destroyed after it: a component still held is released
  // while the root stands.
  vqwin::testing::TempRoot root_;
  PageCompressor compressor_;
  bool pageCompression_ = true;
};

TEST_F(PageCompressorTest, CompressesAndDecompressesThroughTheComponent) {
  ASSERT_EQ(velqor::components::testing::registerExploder(), S_OK);
  PageCompressionStart(compressor_, &kInsideThisModule, pageCompression_);
  ASSERT_TRUE(compressor_.created());
  EXPECT_TRUE(pageCompression_);
  EXPECT_EQ(compressor_.create(&kInsideThisModule), 0);  // kept, not made again

  const std::vector<uint8_t> page = velqor::exploder::testing::recordPage(3);
  std::vector<uint8_t> packed(page.size());
  // Room on entry, stream length on return.
  uint32_t packedLength = uint32_t(packed.size());
  ASSERT_EQ(compressor_.compress(page.data(), uint32_t(page.size()), packed.data(), &packedLength), S_OK);
  ASSERT_LT(packedLength, page.size());
  // Eight bytes cannot hold the stream, and compress passes the component's code through
  // unchanged.
  uint32_t small = 8;
  EXPECT_EQ(compressor_.compress(page.data(), uint32_t(page.size()), packed.data(), &small), HRESULT(0x80004009));

  // Its stream is the codec's: what the server sends inflates here.
  std::vector<uint8_t> codecStream;
  ASSERT_TRUE(vq::exploder::pageCompress(page, &codecStream));
  // Both streams take the same path back, which shows that component and codec write a format the
  // other's reader accepts.
  for (const auto& stream : {std::vector<uint8_t>(packed.begin(), packed.begin() + packedLength), codecStream}) {
    std::vector<uint8_t> back(page.size());
    uint32_t length = uint32_t(back.size());
    ASSERT_TRUE(compressor_.decompress(stream.data(), uint32_t(stream.size()), back.data(), &length));
    EXPECT_EQ(length, page.size());
    EXPECT_EQ(back, page);
    // The page no longer fits, and decompress reduces the component's failure code to false.
    length = 100;
    EXPECT_FALSE(compressor_.decompress(stream.data(), uint32_t(stream.size()), back.data(), &length));
  }
  compressor_.release();
  EXPECT_FALSE(compressor_.created());
}

TEST_F(PageCompressorTest, AComponentThatCannotBeMadeTurnsCompressionOff) {
  // Not registered in this root.
  PageCompressionStart(compressor_, &kInsideThisModule, pageCompression_);
  EXPECT_FALSE(compressor_.created());
  EXPECT_FALSE(pageCompression_);
  uint8_t in[4] = {}, out[16];
  uint32_t length = sizeof out;
  // The null check comes before any look at the input, so four zero bytes serve as well as a real
  // stream.
  EXPECT_FALSE(compressor_.decompress(in, 4, out, &length));
  EXPECT_EQ(compressor_.compress(in, 4, out, &length), E_HANDLE);

  // Registered, but for a module that is not initialised.
  ASSERT_EQ(velqor::components::testing::registerExploder(), S_OK);
  // Registration has succeeded by now, which leaves the cleared flag as the reason for create to
  // fail.
  VQModuleSetInitialized(&kInsideThisModule, 0);
  // PageCompressionStart clears the switch but never sets it, so the check below needs it true
  // again.
  pageCompression_ = true;
  PageCompressionStart(compressor_, &kInsideThisModule, pageCompression_);
  EXPECT_FALSE(pageCompression_);
  // The failed start kept no pointer, so create tries once more and shows the code that
  // PageCompressionStart drops.
  EXPECT_EQ(compressor_.create(&kInsideThisModule), E_UNEXPECTED);
}

}  // namespace
}  // namespace clcache::compressor
