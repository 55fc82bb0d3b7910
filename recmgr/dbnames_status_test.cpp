// The conversion of record-access codes into the database-names exports' answers.
#include <gtest/gtest.h>

#include "recmgr/dbnames_status.h"
#include "recmgr/status_codes.h"

namespace {

TEST(DbnamesStatus, CodesConvertAsTheTableSays) {
  // Each row pairs a record-access code with the answer an export gives for it.
  struct Case {
    int32_t code;
    int32_t answer;
  };
  // The rows straddle the refused ranges: 2316 comes back as itself because 2315 and 2317 to 2324
  // are refused on either side, and folded 2324 ends as 2343 although -3083 answers 2324 through
  // its own case.
  const Case cases[] = {
      {0, 0},
      {-3083, 2324},
      {-3080, 2329},
      {-3053, 878},
      {-3052, 290},
      {-3051, 288},
      {-1011, 2343},
      {-3099, 2343},
      {5211, 2343},
      {DbnamesFold(2300), 2300},
      {DbnamesFold(2301), 2301},
      {DbnamesFold(2302), 2302},
      {DbnamesFold(2306), 2306},
      {DbnamesFold(2307), 2307},
      {DbnamesFold(2309), 2343},
      {DbnamesFold(2316), 2316},
      {DbnamesFold(2324), 2343},
      {DbnamesFold(2330), 2330},
      {DbnamesFold(2334), 2343},
      {DbnamesFold(2341), 2341},
      {DbnamesFold(2342), 2342},
      {DbnamesFold(2343), 2343},
      {RecmgrMapStatus(2), 2343},
      {RecmgrMapStatus(12), 2343},
  };
  for (const Case& c : cases) EXPECT_EQ(DbnamesStatus(c.code), c.answer) << c.code;
  // Literal values pin the offset, 2301 - 5699 = -3398, which the rows above cannot do because
  // they fold through the same function.
  EXPECT_EQ(DbnamesFold(2301), -3398);
  EXPECT_EQ(DbnamesFold(2302), -3397);
}

}  // namespace
