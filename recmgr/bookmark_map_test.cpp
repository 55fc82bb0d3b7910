/*
 * Takes position 7 through insert, delete and reinsert twice, checking that the tags given are 0,
 * 1 and 2 and what Find reports along the way.
 */
#include "recmgr/bookmark_map.h"

#include <gtest/gtest.h>

namespace {

using Position = CBookmarkMap::Position;

TEST(BookmarkMapTest, AReusedPositionGetsTheSmallestFreeTagAndADeleteForgetsIt) {
  CBookmarkMap map;
  // Starts nonzero to show that EnterInsert itself writes the 0 for a position not reused.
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

}  // namespace
