// The engine key specification as made from segments and their columns: positions,
// engine flags, extended types, null-indicator segments and the sequence after them.
#include "recmgr/dict/engine_key_spec.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "recmgr/dict/column_info.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/testing/column_fixture.h"

namespace {

using recmgr::testing::ColumnShape;
using recmgr::testing::MakeColumn;

// The parts of a 16-byte segment that the tests compare; the other bytes are not looked at.
struct Seg {
  uint16_t position, length, flags;
  uint8_t type;
  bool operator==(const Seg&) const = default;
};

// Stops before a segment that the block does not hold in full, so a short block gives a short list
// instead of a read past its end.
std::vector<Seg> segmentsOf(const std::vector<uint8_t>& spec, size_t count) {
  std::vector<Seg> out;
  for (size_t i = 0; i < count && (i + 1) * 16 <= spec.size(); ++i) {
    const uint8_t* s = spec.data() + i * 16;
    out.push_back({uint16_t(s[0] | s[1] << 8), uint16_t(s[2] | s[3] << 8), uint16_t(s[4] | s[5] << 8), s[10]});
  }
  return out;
}

// Lets a failed comparison print the segment with its flags in hex.
std::ostream& operator<<(std::ostream& os, const Seg& s) {
  return os << "[" << s.position << ", " << s.length << ", 0x" << std::hex << s.flags << std::dec << ", "
            << int(s.type) << "]";
}

class EngineKeySpecTest : public ::testing::Test {
 protected:
  EngineKeySpecTest() : entry_(new CTableInfo(nullptr, "CUSTOMER")) {
    ColumnShape id;
    id.name = "ID";
    id.type = 1;
    id.size = 4;
    id.nullMode = kNullNone;
    id_ = MakeColumn(entry_.get(), id);
    ColumnShape born;
    born.name = "BORN";
    born.type = 3;
    born.size = 4;
    // The value starts at offset 35, so the tests expect the indicator at position 35 and the
    // value at 36.
    born.offset = 35;
    born.flags = kColumnNullable;
    born.nullMode = kNullIndicator;
    born_ = MakeColumn(entry_.get(), born);
  }
  // Declared before the columns, so it is destroyed after the columns made for it.
  std::unique_ptr<CTableInfo> entry_;
  std::unique_ptr<CColumnInfo> id_, born_;
};

TEST_F(EngineKeySpecTest, SegmentsFollowTheColumnsAndFlagRules) {
  // The created bit 0x0080 is not passed on: 0x0182 gives 0x0102. For the unique index over BORN
  // the engine's own 0x0080 is added because of the indicator, giving 0x0182, and 0x0050 more on
  // the indicator makes 0x01D2. In the fourth case 0x0020 turns into 0x0400, so 0x0163 gives
  // 0x0543.
  const struct {
    const char* what;
    uint16_t flags;
    bool born;
    std::vector<Seg> expected;
  } cases[] = {
      {"unique over ID", 0x0182, false, {{1, 4, 0x0102, 1}}},
      {"duplicates over BORN", 0x0183, true, {{35, 1, 0x0153, 255}, {36, 4, 0x0103, 3}}},
      {"unique over BORN", 0x0182, true, {{35, 1, 0x01D2, 255}, {36, 4, 0x0182, 3}}},
      {"case-insensitive, descending", 0x0163, false, {{1, 4, 0x0543, 1}}},
      {"null key, another follows", 0x0118, false, {{1, 4, 0x0118, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RecmgrKeySegment segment{c.born ? born_.get() : id_.get(), c.flags};
    const std::vector<uint8_t> spec = RecmgrEngineKeySpec(&segment, 1, nullptr);
    EXPECT_EQ(spec.size(), c.expected.size() * 16);
    EXPECT_EQ(segmentsOf(spec, c.expected.size()), c.expected);
  }
}

TEST_F(EngineKeySpecTest, AByteIntegerGetsTypeZeroAndASequenceFollowsTheSegments) {
  ColumnShape tiny;
  tiny.type = 14;
  tiny.size = 1;
  tiny.offset = 9;
  tiny.nullMode = kNullNone;
  auto column = MakeColumn(entry_.get(), tiny);
  std::vector<uint8_t> sequence(265, 0x5A);
  // The second segment carries the sequence bit 0x0004, which becomes 0x0020 for the engine:
  // 0x0186 gives 0x0122.
  const RecmgrKeySegment segments[] = {{id_.get(), 0x0192}, {column.get(), 0x0186}};
  const std::vector<uint8_t> spec = RecmgrEngineKeySpec(segments, 2, sequence.data());
  ASSERT_EQ(spec.size(), 2 * 16 + 265u);
  EXPECT_EQ(segmentsOf(spec, 2), (std::vector<Seg>{{1, 4, 0x0112, 1}, {10, 1, 0x0122, 0}}));
  EXPECT_EQ(std::vector<uint8_t>(spec.begin() + 32, spec.end()), sequence);
  // With the first segment alone, the sequence passed in is left out.
  EXPECT_EQ(RecmgrEngineKeySpec(segments, 1, sequence.data()).size(), 16u) << "no segment uses it";
  EXPECT_TRUE(RecmgrEngineKeySpec(segments, 0, nullptr).empty());
}

}  // namespace
