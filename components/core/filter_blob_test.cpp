/*
 * Reads one hand-written 39-byte blob through TCanView, then alters copies of it to reach the
 * refusals. Its header takes bytes 0 to 9, its nodes 10 to 29 and its literals 30 to 38. Offsets
 * in the tests count from the start of an area: node offset 12 is byte 22, and literal offset 7 is
 * byte 37.
 */
#include "components/core/filter_blob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vl {
namespace {

// The filter "Active" on a Boolean field at index 2: Active <> False.
const std::vector<uint8_t> kActive = {0x02, 0x00, 0x27, 0x00, 0xFF, 0xFF, 0x0A, 0x00, 0x1E, 0x00, 0x02, 0x04, 0x06,
                                      0x00, 0x0C, 0x00, 0x04, 0x0D, 0x02, 0x00, 0x00, 0x00, 0x05, 0x0E, 0x05, 0x00,
                                      0x02, 0x00, 0x07, 0x00, 0x41, 0x63, 0x74, 0x69, 0x76, 0x65, 0x00, 0x00, 0x00};

TEST(TCanView, ReadsAWrittenBlob) {
  TCanView view(kActive);
  ASSERT_TRUE(view.Valid());
  EXPECT_EQ(view.Header().iVer, 2);
  EXPECT_EQ(view.Header().iTotalSize, 39);
  EXPECT_EQ(view.Header().iNodes, 0xFFFF);

  EXPECT_EQ(view.ClassAt(0), nodeBINARY);
  auto root = view.Node(0);
  ASSERT_TRUE(root);
  const auto& binary = std::get<tCANBinary>(*root);
  EXPECT_EQ(binary.header.canOp, canNE);
  EXPECT_EQ(binary.iOperand1, 6);
  EXPECT_EQ(binary.iOperand2, 12);

  auto field_node = view.Node(binary.iOperand1);
  ASSERT_TRUE(field_node);
  const auto& field = std::get<tCANField>(*field_node);
  EXPECT_EQ(field.header.canOp, canFIELD2);
  EXPECT_EQ(field.iFieldNum, 2);
  // Seven bytes are asked for so that the comparison covers the NUL after the six letters.
  auto name = view.Literal(field.iNameOffset, 7);
  ASSERT_TRUE(name);
  EXPECT_EQ(std::memcmp(name->data(), "Active", 7), 0);

  auto constant_node = view.Node(binary.iOperand2);
  ASSERT_TRUE(constant_node);
  const auto& constant = std::get<tCANConst>(*constant_node);
  EXPECT_EQ(constant.iType, 5);
  EXPECT_EQ(constant.iSize, 2);
  auto data = view.Literal(constant.iOffset, constant.iSize);
  ASSERT_TRUE(data);
  // The Boolean constant takes two bytes, and both are zero for False.
  EXPECT_EQ(std::vector<uint8_t>(data->begin(), data->end()), (std::vector<uint8_t>{0, 0}));
}

// The limits are exact. Literal offset 7 with size 2 ends at 30 + 7 + 2 = 39, the total, and is
// allowed. The huge offsets check that the sums do not wrap round: in 32 bits, the last literal
// request would end at 31 and pass.
TEST(TCanView, AnswersNothingPastItsAreas) {
  TCanView view(kActive);
  EXPECT_FALSE(view.Node(18));        // a class-7 byte whose node would reach the literals
  EXPECT_FALSE(view.Literal(8, 2));   // one byte past the blob
  EXPECT_TRUE(view.Literal(7, 2));
  EXPECT_FALSE(view.ClassAt(19));     // the node header would straddle the literals
  EXPECT_FALSE(view.Node(0xFFFFFFF0u));
  EXPECT_FALSE(view.Literal(0xFFFFFFFFu, 2));

  std::vector<uint8_t> unknown = kActive;
  // Byte 10 is the root's class. ClassAt still reports the unknown value, since it checks only the
  // position, while Node needs a known class to learn the record's size.
  unknown[10] = 12;  // no such class
  EXPECT_EQ(TCanView(unknown).ClassAt(0), 12);
  EXPECT_FALSE(TCanView(unknown).Node(0));
}

// The in-place access answers exactly where Node answers, at every offset and past the ends.
TEST(TCanView, NodeBytesAgreesWithNode) {
  const std::vector<uint8_t> unknown = [] {
    std::vector<uint8_t> blob = kActive;
    blob[10] = 12;
    return blob;
  }();
  // Without its last byte the blob is shorter than its stated total, so the whole view is invalid
  // and both calls must answer nothing at every offset.
  const std::vector<uint8_t> cut(kActive.begin(), kActive.end() - 1);
  for (const std::vector<uint8_t>* blob : {&kActive, &unknown, &cut}) {
    TCanView view(*blob);
    for (uint32_t offset : {0u, 1u, 6u, 12u, 17u, 18u, 19u, 20u, 30u, 0xFFFFu, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
      const uint8_t* at = view.NodeBytes(offset);
      const auto node = view.Node(offset);
      ASSERT_EQ(at != nullptr, node.has_value()) << offset;
      if (at == nullptr) continue;
      EXPECT_EQ(at, blob->data() + 10 + offset);
      // The variant lists its records in class order but counts from 0, so a binary node, class 2,
      // has index 1.
      EXPECT_EQ(*at, node->index() + 1);
    }
  }
  const auto root = TCanView::ReadNode<tCANBinary>(TCanView(kActive).NodeBytes(0));
  EXPECT_EQ(root.header.canOp, canNE);
  EXPECT_EQ(root.iOperand2, 12);
}

TEST(TCanView, RefusesHeadersThatDoNotFitTheSpan) {
  // Overwrites one 16-bit header word at byte `at` in a fresh copy: 2 is the total size, 6 the
  // node start and 8 the literal start.
  auto with = [](size_t at, uint16_t value) {
    std::vector<uint8_t> blob = kActive;
    std::memcpy(blob.data() + at, &value, 2);
    return blob;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> blob;
    bool valid;
  };
  const Case cases[] = {
      {"cut by one byte", std::vector<uint8_t>(kActive.begin(), kActive.end() - 1), false},
      {"header only, cut", std::vector<uint8_t>(kActive.begin(), kActive.begin() + 9), false},
      {"total below the header", with(2, 9), false},
      {"nodes elsewhere", with(6, 12), false},
      {"literals inside the header", with(8, 9), false},
      {"literals past the total", with(8, 40), false},
      {"no nodes, no literals", with(8, 39), true},
      {"version and count unchecked", with(0, 7), true},
  };
  for (const Case& c : cases) {
    TCanView view(c.blob);
    EXPECT_EQ(view.Valid(), c.valid) << c.what;
    if (!c.valid) {
      EXPECT_FALSE(view.ClassAt(0)) << c.what;
      // Even an empty literal is refused when the header is invalid, so a caller cannot mistake it
      // for a zero-length answer.
      EXPECT_FALSE(view.Literal(0, 0)) << c.what;
    }
  }
}

TEST(CanNodeSize, GivesEachClassItsRecord) {
  const uint16_t sizes[] = {4, 6, 10, 6, 8, 4, 4, 10, 12, 6, 6};
  // The table starts at class 1, hence the index c - 1. Class 0 has a zero entry in kCanNodeSizes,
  // yet the function answers nothing for it.
  for (uint8_t c = 1; c <= 11; ++c) EXPECT_EQ(CanNodeSize(c), sizes[c - 1]) << int(c);
  EXPECT_FALSE(CanNodeSize(0));
  EXPECT_FALSE(CanNodeSize(12));
}

}  // namespace
}  // namespace vl
