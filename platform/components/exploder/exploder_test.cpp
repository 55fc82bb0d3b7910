// "Velqor.Exploder.1" created by program identifier through the core, as the client
// cache creates it: record pages round-trip, the room rule, damaged streams.
#include "platform/components/exploder/exploder.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/vq_com.h"
#include "platform/components/exploder/testing/record_pages.h"
#include "platform/components/testing/component_registration.h"
#include "platform/win32/testing/temp_root.h"

namespace velqor::exploder {
namespace {

// Creates the object by its program identifier instead of naming the class, so the tests also pass
// through the component's registration, class table and interface map.
class ExploderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(components::testing::registerExploder(), S_OK);
    ASSERT_EQ(VQComCreateObjectByProgID(kProgId, nullptr, &IID_IVqExploder, reinterpret_cast<void**>(&exploder_)), 0);
  }
  void TearDown() override {
    // Still null when SetUp failed, and TearDown runs in that case too.
    if (exploder_) exploder_->Release();
  }

  std::vector<uint8_t> compressed(const std::vector<uint8_t>& page) {
    // The 64 spare bytes leave room for a page that deflate cannot shrink.
    std::vector<uint8_t> out(page.size() + 64);
    uint32_t length = uint32_t(out.size());
    EXPECT_EQ(exploder_->Compress(page.data(), uint32_t(page.size()), out.data(), &length), S_OK);
    // The cut to the written length matters: Decompress takes bytes left over after the end of the
    // stream as corruption.
    out.resize(length);
    return out;
  }

  vqwin::testing::TempRoot root_;
  IVqExploder* exploder_ = nullptr;
};

TEST_F(ExploderTest, RecordPagesRoundTrip) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    std::vector<uint8_t> page = testing::recordPage(seed);
    std::vector<uint8_t> packed = compressed(page);
    EXPECT_LT(packed.size(), page.size());
    // The room is exactly one page, so the output fills it to the last byte, the case in which the
    // codec has to look for the end of the stream with no room left.
    std::vector<uint8_t> back(page.size());
    uint32_t length = uint32_t(back.size());
    ASSERT_EQ(exploder_->Decompress(packed.data(), uint32_t(packed.size()), back.data(), &length), S_OK);
    EXPECT_EQ(length, page.size());
    EXPECT_EQ(back, page) << seed;
  }
}

TEST_F(ExploderTest, ARoomOneByteShortLeavesTheLength) {
  std::vector<uint8_t> page = testing::recordPage(7);
  std::vector<uint8_t> packed = compressed(page);
  std::vector<uint8_t> out(page.size());
  // With one byte too few the inflater fills the room and still has output to give, which must be
  // told apart from a corrupt stream.
  uint32_t length = uint32_t(page.size() - 1);
  EXPECT_EQ(exploder_->Decompress(packed.data(), uint32_t(packed.size()), out.data(), &length), HRESULT(0x80004009));
  EXPECT_EQ(length, page.size() - 1);
  // The same variable now serves as the room for Compress, one byte below the size that this very
  // page packed to above.
  length = uint32_t(packed.size() - 1);
  EXPECT_EQ(exploder_->Compress(page.data(), uint32_t(page.size()), out.data(), &length), HRESULT(0x80004009));
  EXPECT_EQ(length, packed.size() - 1);
  EXPECT_EQ(exploder_->Compress(page.data(), uint32_t(page.size()), out.data(), nullptr), E_POINTER);
}

// Damages one byte of the stream at a time. Raw deflate carries no checksum, so a damaged stream
// may still inflate to other bytes without an error; S_OK is therefore allowed, and the content is
// not compared.
TEST_F(ExploderTest, AFlippedByteNeverCrashes) {
  std::vector<uint8_t> page = testing::recordPage(3);
  std::vector<uint8_t> packed = compressed(page);
  for (size_t at = 0; at < packed.size(); ++at) {
    std::vector<uint8_t> damaged = packed;
    // XOR with a nonzero value changes the byte whatever it was, so no round tests an intact
    // stream.
    damaged[at] ^= 0x5A;
    std::vector<uint8_t> out(page.size());
    uint32_t length = uint32_t(out.size());
    HRESULT result = exploder_->Decompress(damaged.data(), uint32_t(damaged.size()), out.data(), &length);
    if (result == S_OK) {
      EXPECT_LE(length, out.size());
    } else {
      // Damage can also make the stream longer than the page, which is why the code for too little
      // room is accepted beside E_FAIL.
      EXPECT_TRUE(result == E_FAIL || result == HRESULT(0x80004009)) << at;
      EXPECT_EQ(length, out.size()) << "a failure leaves the room";
    }
  }
}

}  // namespace
}  // namespace velqor::exploder
