#include "recmgr/bookmark_map.h"

#include <gtest/gtest.h>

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

}  // namespace
