/*
 * Checks Set and Event, partly at compile time. The static assertions fix the storage size of a
 * set and its constant construction; the tests then run the set operators over small enumerations
 * and save, clear and restore an event handler. The sizes matter because a set's bits are also its
 * stored form.
 */
#include "platform/vcl/rtl/types.h"

#include <gtest/gtest.h>

namespace vcl {
namespace {

enum TThree : uint8_t { kA, kB, kC };
enum TEight : uint8_t { k0, k1, k2, k3, k4, k5, k6, k7 };
// The two end ordinals are enough to reach the lowest and the highest bit of a 16-bit mask.
enum TSixteen : uint8_t { kFirst = 0, kLast = 15 };

using ThreeSet = Set<TThree, 3>;

static_assert(sizeof(ThreeSet) == 1);
static_assert(sizeof(Set<TEight, 8>) == 1);
static_assert(sizeof(Set<TSixteen, 16>) == 2);
// One member past 16 moves the mask to the next unsigned type, 32 bits wide; the size follows N,
// not the enumerators declared.
static_assert(sizeof(Set<TSixteen, 17>) == 4);
static_assert(ThreeSet{kA, kC}.ToBits() == 0b101, "brace construction is constant");

TEST(SetTest, OperatorsFollowPascalSets) {
  struct Case {
    const char* name;
    ThreeSet result;
    ThreeSet expected;
  };
  const ThreeSet ab{kA, kB};
  const ThreeSet bc{kB, kC};
  const Case cases[] = {
      {"union", ab + bc, ThreeSet{kA, kB, kC}},
      {"difference", ab - bc, ThreeSet{kA}},
      {"intersection", ab * bc, ThreeSet{kB}},
      {"empty intersection", ThreeSet{kA} * ThreeSet{kC}, ThreeSet{}},
      {"include", ThreeSet{kA}.Include(kC), ThreeSet{kA, kC}},
      {"exclude", ThreeSet{kA, kC}.Exclude(kA), ThreeSet{kC}},
      {"exclude of an absent member", ThreeSet{kA}.Exclude(kB), ThreeSet{kA}},
      {"stored form back", ThreeSet::FromBits(0b110), bc},
      {"stored form keeps only the members' bits", ThreeSet::FromBits(0xFF), ThreeSet{kA, kB, kC}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;

  EXPECT_TRUE(ThreeSet{kB} <= ab);
  EXPECT_TRUE(ab <= ab);
  // ab is 0b011 and bc is 0b110, so bit 0 of ab is left over and ab is no subset.
  EXPECT_FALSE(ab <= bc);
  EXPECT_TRUE(ThreeSet{} <= ThreeSet{});
  EXPECT_TRUE(ab >= ThreeSet{kA});
  EXPECT_TRUE(ab.Contains(kB));
  EXPECT_FALSE(ab.Contains(kC));
  EXPECT_TRUE(ThreeSet{}.Empty());
  EXPECT_NE(ab, bc);
}

TEST(SetTest, SixteenMembersUseBothBytes) {
  Set<TSixteen, 16> s{kFirst, kLast};
  // Ordinal 15 gives 0x8000 and ordinal 0 gives 0x0001.
  EXPECT_EQ(s.ToBits(), 0x8001);
  EXPECT_TRUE(s.Contains(kLast));
  EXPECT_EQ((s - Set<TSixteen, 16>{kLast}).ToBits(), 0x0001);
}

TEST(EventTest, AssignedTellsWhetherAHandlerIsSet) {
  Event<void(int)> on_change;
  EXPECT_FALSE(on_change.Assigned());
  int seen = 0;
  on_change = [&](int v) { seen = v; };
  ASSERT_TRUE(on_change.Assigned());
  Event<void(int)> saved = on_change;  // saved and restored by assignment
  // Clearing the event leaves the copy in saved intact, since each std::function holds its own
  // target.
  on_change = nullptr;
  EXPECT_FALSE(on_change.Assigned());
  on_change = saved;
  on_change(7);
  EXPECT_EQ(seen, 7);
}

}  // namespace
}  // namespace vcl
