// The handle table: handles are non-zero, of one kind, and die with their removal, so
// that a stale, forged or other-kind value finds nothing.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "recmgr/handle_table.h"

namespace {

TEST(HandleTable, AHandleFindsItsObjectOnlyUnderItsKindWhileLive) {
  int session = 0, database = 0;
  uint32_t s = RecmgrHandleAdd(RecmgrHandleKind::kSession, &session);
  uint32_t d = RecmgrHandleAdd(RecmgrHandleKind::kDatabase, &database);
  EXPECT_NE(s, 0u);
  EXPECT_NE(d, 0u);
  EXPECT_NE(s, d);
  EXPECT_EQ(RecmgrHandleFind(s, RecmgrHandleKind::kSession), &session);
  EXPECT_EQ(RecmgrHandleFind(d, RecmgrHandleKind::kDatabase), &database);
  for (RecmgrHandleKind other : {RecmgrHandleKind::kNone, RecmgrHandleKind::kDatabase, RecmgrHandleKind::kTable,
                                 RecmgrHandleKind::kCursor}) {
    EXPECT_EQ(RecmgrHandleFind(s, other), nullptr);
  }
  EXPECT_EQ(RecmgrHandleRemove(s, RecmgrHandleKind::kDatabase), nullptr) << "another kind removes nothing";
  EXPECT_EQ(RecmgrHandleFind(s, RecmgrHandleKind::kSession), &session);

  EXPECT_EQ(RecmgrHandleRemove(s, RecmgrHandleKind::kSession), &session);
  EXPECT_EQ(RecmgrHandleFind(s, RecmgrHandleKind::kSession), nullptr);
  EXPECT_EQ(RecmgrHandleRemove(s, RecmgrHandleKind::kSession), nullptr);

  // The freed slot comes back under a new generation: the old value stays dead.
  uint32_t again = RecmgrHandleAdd(RecmgrHandleKind::kSession, &session);
  EXPECT_NE(again, s);
  EXPECT_EQ(RecmgrHandleFind(s, RecmgrHandleKind::kSession), nullptr);
  EXPECT_EQ(RecmgrHandleFind(again, RecmgrHandleKind::kSession), &session);
  EXPECT_EQ(RecmgrHandleRemove(again, RecmgrHandleKind::kSession), &session);
  EXPECT_EQ(RecmgrHandleRemove(d, RecmgrHandleKind::kDatabase), &database);
}

TEST(HandleTable, ValuesNeverGivenFindNothing) {
  int object = 0;
  uint32_t h = RecmgrHandleAdd(RecmgrHandleKind::kTable, &object);
  for (uint32_t forged : {0u, 0xFFFFFFFFu, h + 1, h + 0x00100000u, h & 0xFFF00000u, 0x000FFFFFu}) {
    EXPECT_EQ(RecmgrHandleFind(forged, RecmgrHandleKind::kTable), nullptr) << std::hex << forged;
  }
  EXPECT_EQ(RecmgrHandleRemove(h, RecmgrHandleKind::kTable), &object);
}

TEST(HandleTable, ManyLiveHandlesStayDistinctAcrossChunks) {
  std::vector<int> objects(10000);
  std::vector<uint32_t> handles;
  std::set<uint32_t> seen;
  for (int& o : objects) {
    handles.push_back(RecmgrHandleAdd(RecmgrHandleKind::kCursor, &o));
    EXPECT_TRUE(seen.insert(handles.back()).second);
  }
  for (size_t i = 0; i < objects.size(); ++i) {
    ASSERT_EQ(RecmgrHandleFind(handles[i], RecmgrHandleKind::kCursor), &objects[i]);
  }
  for (size_t i = 0; i < objects.size(); ++i) {
    ASSERT_EQ(RecmgrHandleRemove(handles[i], RecmgrHandleKind::kCursor), &objects[i]);
  }
}

}  // namespace
