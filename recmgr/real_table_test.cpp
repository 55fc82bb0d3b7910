/*
 * Checks the parts under the open table that need no data file: the map from file positions to
 * tagged bookmarks, the choice of route by path and server name, and the buffers that hold column
 * values until a record is written. The buffer tests build entries by hand, hand pointers to them
 * to a layout function and read back the offset, length and write order it left in each. The
 * update layout is held against plain rules on random input, because the order in which values are
 * moved and written decides whether stored bytes survive.
 */
#include "recmgr/bookmark_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "recmgr/column_buffers.h"
#include "recmgr/real_table.h"

namespace {

using Position = CBookmarkMap::Position;

TEST(BookmarkMapTest, AReusedPositionGetsTheSmallestFreeTagAndADeleteForgetsIt) {
  CBookmarkMap map;
  // Starts at 99 so that the check for 0 proves EnterInsert wrote the tag.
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

// A path matches only when it starts with two backslashes and the part up to the next backslash,
// or to the end, equals the server name in any case. An empty server name matches nothing, not
// even the bare double backslash.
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
    // The last byte of the room carries the low byte of the capacity as a marker, 32 for 20000,
    // and must still be there after the next growth.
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
    // A changed address counts as one copy. Under the growth rule above, the room passes 1,048,576
    // bytes at the fourteenth allocation.
    copies += piecewise.data() != before;
  }
  EXPECT_LT(copies, 16);
}

TEST(ColumnBuffersTest, NullAndClearDropTheValueAndKeepTheColumn) {
  CColumnBuffers buffers;
  // These addresses serve only as keys. No column lives there, so nothing called here may read
  // through them.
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
  // The stored length outlives MarkNull, since the old bytes are still in the record; ClearAll
  // then resets it too.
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

// Random sets of stored values, some kept, some given new values, some set null,
// laid out for an update: no two new ranges overlap, none starts inside the fixed
// part, and a kept value moves before anything is written over its stored bytes.
TEST(ColumnBuffersTest, TheUpdateLayoutAgainstAModel) {
  // The fixed seed repeats the same rounds on every run.
  std::mt19937 random(90);
  constexpr uint32_t kRecordLength = 30;
  for (int round = 0; round < 2000; ++round) {
    const size_t n = 1 + random() % 6;
    std::vector<RecmgrColumnBuffer> entries(n);
    uint32_t at = kRecordLength;
    for (RecmgrColumnBuffer& e : entries) {
      at += random() % 3 == 0 ? random() % 20 : 0;
      // One value in four is absent, with length and offset both 0.
      e.storedLength = random() % 4 == 0 ? 0 : 1 + random() % 50;
      e.storedOffset = e.storedLength ? at : 0;
      at += e.storedLength;
      e.newLength = e.storedLength;
      e.newOffset = e.storedOffset;
      switch (random() % 4) {
        case 0:  // a new value, in place or without a place
          e.Reserve(1);
          e.newLength = random() % 120;
          // Half of the new values lose their old place, so the layout has to find one.
          if (random() % 2) e.newOffset = 0;
          break;
        case 1:
          e.MarkNull();
          break;
        default:  // kept
          break;
      }
    }
    std::vector<RecmgrColumnBuffer*> pointers;
    for (RecmgrColumnBuffer& e : entries) pointers.push_back(&e);
    RecmgrLayOutUpdatedBlobs(pointers, kRecordLength);
    std::vector<int32_t> orders;
    for (size_t i = 0; i < n; ++i) {
      const RecmgrColumnBuffer& a = entries[i];
      orders.push_back(a.writeOrder);
      // This holds for empty and null entries as well.
      EXPECT_GE(a.newOffset, kRecordLength);
      for (size_t j = 0; j < n; ++j) {
        if (i == j) continue;
        const RecmgrColumnBuffer& b = entries[j];
        if (a.newLength && b.newLength && i < j) {
          EXPECT_FALSE(a.newOffset < b.newOffset + b.newLength && b.newOffset < a.newOffset + a.newLength)
              << "round " << round;
        }
        const bool kept = !a.holdsValue() && !a.null && a.storedLength;
        // The new range of b touches the stored bytes of a: with a stored at 30 to 49 and b going
        // to 40, a has to move first.
        if (kept && b.newLength && b.newOffset < a.storedOffset + a.storedLength &&
            a.storedOffset < b.newOffset + b.newLength) {
          EXPECT_LT(a.writeOrder, b.writeOrder) << "round " << round;
        }
      }
    }
    // The orders must be exactly 1 to n, as the writer looks for each number in turn.
    std::sort(orders.begin(), orders.end());
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(orders[i], int32_t(i + 1)) << "round " << round;
  }
}

// The first value starts at the record length, 30, and the next at 30 + 100 = 130. The null one
// takes no room but still uses up an order number, so the last is third.
TEST(ColumnBuffersTest, AnInsertLaysItsValuesOutInColumnOrder) {
  std::vector<RecmgrColumnBuffer> entries(3);
  entries[0].Reserve(1);
  entries[0].newLength = 100;
  entries[1].MarkNull();
  entries[2].Reserve(1);
  entries[2].newLength = 50;
  std::vector<RecmgrColumnBuffer*> pointers{&entries[0], &entries[1], &entries[2]};
  RecmgrLayOutInsertedBlobs(pointers, 30);
  EXPECT_EQ(entries[0].newOffset, 30u);
  EXPECT_EQ(entries[1].newOffset, 0u);
  EXPECT_EQ(entries[1].newLength, 0u);
  EXPECT_EQ(entries[2].newOffset, 130u);
  EXPECT_EQ(entries[2].writeOrder, 3);
}

}  // namespace
