/*
 * Checks the folding of engine statuses at range edges and in the gaps between ranges, then folds
 * statuses and unfolds them again to show that the inverse restores them.
 */
#include "recmgr/status_codes.h"

#include <gtest/gtest.h>

namespace {

TEST(RecmgrMapStatus, FoldsEachRangeByItsOwnOffset) {
  struct Case {
    int32_t engine;
    int32_t code;
  };
  // 2099 folds by its range to 2099 - 5899 = -3800, while 2100 lies in no range and gives 2100 -
  // 4999 = -2899.
  const Case cases[] = {
      {9, -4990},     {2000, -3899}, {2099, -3800}, {2100, -2899}, {2300, -3399}, {3199, -3600}, {7000, -3599},
      {8099, -3400},  {400, -4599},  {1999, -3000}, {5211, 212},   {0, 0},        {-5, 0},       {1, -4998},
      {399, -4600},   {2399, -3300}, {3000, -3799}, {7099, -3500}, {8000, -3499},
  };
  for (const Case& c : cases) EXPECT_EQ(RecmgrMapStatus(c.engine), c.code) << c.engine;
}

TEST(RecmgrEngineStatusOf, UndoesTheFoldOfEveryListedRange) {
  for (int32_t engine : {1, 9, 399, 2000, 2099, 2300, 2399, 3000, 3199, 7000, 7099, 8000, 8099}) {
    EXPECT_EQ(RecmgrEngineStatusOf(RecmgrMapStatus(engine)), engine) << engine;
  }
  // Codes outside the folded ranges read as the last row.
  EXPECT_EQ(RecmgrEngineStatusOf(-3100), 1899);
  EXPECT_EQ(RecmgrEngineStatusOf(-5000), -1);
}

}  // namespace
