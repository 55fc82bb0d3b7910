#include "recmgr/bookmark_map.h"

#include <gtest/gtest.h>

#include <cstring>

#include "recmgr/column_buffers.h"
#include "recmgr/real_table.h"

namespace {

using Position = CBookmarkMap::Position;

TEST(BookmarkMapTest, AReusedPositionGetsTheSmallestFreeTagAndADeleteForgetsIt) {
  CBookmarkMap map;
  uint32_t tag = 99;
  EXPECT_EQ(map.EnterInsert(7, &tag), 0);
  EXPECT_EQ(tag, 0u) << "a position nothing was deleted at";
  EXPECT_EQ(map.Find(7), (Position{0, 7}));

  ASSERT_EQ(map.EnterDelete({0, 7}), 0);
  ASSERT_EQ(map.EnterInsert(7, &tag), 0);
  EXPECT_EQ(tag, 1u);
  EXPECT_EQ(map.Find(7), (Position{1, 7}));

  // The tagged record goes in turn: (0, 7) and (1, 7) are both taken now.
  ASSERT_EQ(map.EnterDelete({1, 7}), 0);
  EXPECT_EQ(map.Find(7), (Position{0, 7})) << "the delete removes the map's entry";
  ASSERT_EQ(map.EnterInsert(7, &tag), 0);
  EXPECT_EQ(tag, 2u);
  EXPECT_EQ(map.Find(7), (Position{2, 7}));
  EXPECT_EQ(map.Find(8), (Position{0, 8})) << "other positions stay untagged";
}

TEST(DataFileRouteTest, OnlyTheDatabasesOwnServerInAnyLettersOpensThroughTheDatabase) {
  struct Case {
    const char* dictionaryPath;
    const char* server;
    bool byDatabase;
  };
  const Case cases[] = {
      {"\\\\SRV1\\DATA\\DB", "srv1", true},
      {"\\\\SRV1\\DATA\\DB", "SRV1", true},
      {"\\\\SRV1", "SRV1", true},
      {"\\\\SRV1\\DATA\\DB", "SRV2", false},
      {"C:\\DB1", "SRV1", false},
      {"C:\\DB1", "", false},
      {"\\\\", "", false},
      {"C", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RecmgrOpensByDatabase(c.dictionaryPath, c.server), c.byDatabase) << c.dictionaryPath << " " << c.server;
}

TEST(ColumnBuffersTest, AValueGrowsByHalfItsRoomAtLeastAndKeepsItsBytes) {
  RecmgrColumnBuffer entry;
  struct Step {
    uint32_t asked, capacity;
  };
  // 256 pieces of 4096 bytes take a handful of copies, not 256.
  const Step steps[] = {{4096, 4096}, {4097, 6144}, {6144, 6144}, {20000, 20000}, {20001, 30000}, {10, 30000}};
  for (const Step& s : steps) {
    const uint8_t* before = entry.data();
    const uint32_t held = entry.capacity;
    entry.Reserve(s.asked);
    EXPECT_EQ(entry.capacity, s.capacity) << s.asked;
    if (before && held) {
      EXPECT_EQ(entry.data()[held - 1], uint8_t(held));
      EXPECT_EQ(entry.data()[s.capacity - 1], held == s.capacity ? uint8_t(held) : 0) << "new room is cleared";
    }
    entry.data()[entry.capacity - 1] = uint8_t(entry.capacity);
  }
  int copies = 0;
  RecmgrColumnBuffer piecewise;
  for (uint32_t piece = 1; piece <= 256; ++piece) {
    const uint8_t* before = piecewise.data();
    piecewise.Reserve(piece * 4096);
    copies += piecewise.data() != before;
  }
  EXPECT_LT(copies, 16);
}

TEST(ColumnBuffersTest, NullAndClearDropTheValueAndKeepTheColumn) {
  CColumnBuffers buffers;
  auto* a = reinterpret_cast<CColumnInfo*>(uintptr_t(0x10));
  auto* b = reinterpret_cast<CColumnInfo*>(uintptr_t(0x20));
  buffers.Reset({a, b});
  RecmgrColumnBuffer* entry = buffers.Find(b);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(buffers.Find(nullptr), nullptr);
  entry->Reserve(10);
  entry->newLength = 10;
  entry->newOffset = 30;
  entry->storedLength = 7;
  entry->MarkNull();
  EXPECT_EQ(entry->null, 1);
  EXPECT_FALSE(entry->holdsValue());
  EXPECT_EQ(entry->newLength, 0u);
  EXPECT_EQ(entry->newOffset, 0u);
  EXPECT_EQ(entry->storedLength, 7u);
  buffers.ClearAll();
  EXPECT_EQ(entry->null, 0);
  EXPECT_EQ(entry->storedLength, 0u);
  EXPECT_EQ(entry->column, b);
}

}  // namespace
