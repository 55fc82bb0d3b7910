// The dynamic array and its allocation groups: the edge cases of additions, removals,
// setting beyond the count and group exhaustion, and random operation sequences checked
// against a std::vector model, unique on and off.
#include "recmgr/recmgr_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "recmgr/allocation_groups.h"
#include "recmgr/testing/library_environment.h"

namespace {

// Registered during static initialization, before the tests run; the framework takes ownership of
// the environment.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new recmgr::testing::LibraryEnvironment);

using Element = std::array<uint8_t, 4>;

// Different values of v give different elements, so a mismatch points to the element concerned.
// The bytes wrap: e(254) is 254, 255, 0, 1.
Element e(uint8_t v) { return {v, uint8_t(v + 1), uint8_t(v + 2), uint8_t(v + 3)}; }

// Reads through the public functions, so what it returns is what a caller would see, kept blocks
// excluded.
std::vector<Element> contents(RecmgrArray* array) {
  std::vector<Element> out(size_t(RecmgrArrayCount(array)));
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(RecmgrArrayGetAt(array, out[i].data(), int32_t(i)), 0);
  return out;
}

// Destroys the array even when a failed ASSERT leaves the test early.
struct ArrayDeleter {
  void operator()(RecmgrArray* array) const { RecmgrArrayDestroy(array); }
};
using ArrayPtr = std::unique_ptr<RecmgrArray, ArrayDeleter>;

TEST(RecmgrArrayTest, AUniqueArrayRefusesAnEqualElementUntilItIsRemoved) {
  for (auto maker : {RecmgrArrayCreate, RecmgrArrayNew}) {
    ArrayPtr array(maker(2, 4, 1, 0));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(RecmgrArrayAppend(array.get(), e(1).data()), 0);
    EXPECT_EQ(RecmgrArrayAppend(array.get(), e(2).data()), 0);
    EXPECT_EQ(RecmgrArrayAppend(array.get(), e(1).data()), kRecmgrArrayDuplicate);
    EXPECT_EQ(RecmgrArrayInsertAt(array.get(), e(2).data(), 0), kRecmgrArrayDuplicate);
    // Index 0 holds e(1), but e(2) is live at index 1, so overwriting would create a second copy.
    EXPECT_EQ(RecmgrArraySetAt(array.get(), e(2).data(), 0), kRecmgrArrayDuplicate);
    EXPECT_EQ(RecmgrArrayRemoveAt(array.get(), 0), 0);
    // The removed block is still in the table, but behind the live ones, so it no longer counts as
    // a duplicate. The element returns at the end, after e(2).
    EXPECT_EQ(RecmgrArrayAppend(array.get(), e(1).data()), 0);
    EXPECT_EQ(contents(array.get()), (std::vector<Element>{e(2), e(1)}));
  }
}

TEST(RecmgrArrayTest, SettingBeyondTheCountPadsWithZeroElements) {
  for (int32_t unique : {0, 1}) {
    ArrayPtr array(RecmgrArrayCreate(2, 4, unique, 0));
    // Five zero fillers take indices 0 to 4 and the element lands at 5, while the capacity grows
    // from 2 to 4 to 8. With unique on, the fillers are equal to each other and must still be
    // accepted.
    ASSERT_EQ(RecmgrArraySetAt(array.get(), e(9).data(), 5), 0);
    EXPECT_EQ(contents(array.get()), (std::vector<Element>{{}, {}, {}, {}, {}, e(9)})) << unique;
    // Index 6 equals the count, so this appends without a filler.
    EXPECT_EQ(RecmgrArraySetAt(array.get(), e(7).data(), 6), 0);
    // Overwrites the first filler, so the count stays at 7.
    EXPECT_EQ(RecmgrArraySetAt(array.get(), e(8).data(), 0), 0);
    EXPECT_EQ(RecmgrArrayCount(array.get()), 7);
  }
}

TEST(RecmgrArrayTest, RemovalKeepsOrderAndTheNextAppendReusesTheBlock) {
  ArrayPtr array(RecmgrArrayCreate(4, 4, 0, 0));
  for (uint8_t v : {1, 2, 3}) ASSERT_EQ(RecmgrArrayAppend(array.get(), e(v).data()), 0);
  // Looks into the table itself, because block reuse does not show through the public functions.
  void* removed = array->table[0];
  ASSERT_EQ(RecmgrArrayRemoveAt(array.get(), 0), 0);
  EXPECT_EQ(contents(array.get()), (std::vector<Element>{e(2), e(3)}));
  EXPECT_EQ(array->kept, 1);
  // Two elements are live, so slot 2 is the first one behind them.
  EXPECT_EQ(array->table[2], removed);
  EXPECT_EQ(Element{}, *static_cast<Element*>(removed)) << "zero-filled when kept";
  ASSERT_EQ(RecmgrArrayAppend(array.get(), e(4).data()), 0);
  // The same slot and block, now counted as live.
  EXPECT_EQ(array->table[2], removed);
  EXPECT_EQ(array->kept, 0);
}

TEST(RecmgrArrayTest, BadIndicesAndMissingArrays) {
  ArrayPtr array(RecmgrArrayCreate(1, 4, 0, 0));
  Element out{};
  EXPECT_EQ(RecmgrArrayGetAt(array.get(), out.data(), 0), kRecmgrArrayBadIndex);
  ASSERT_EQ(RecmgrArrayAppend(array.get(), e(1).data()), 0);
  EXPECT_EQ(RecmgrArrayGetAt(array.get(), out.data(), 1), kRecmgrArrayBadIndex);
  EXPECT_EQ(RecmgrArrayGetAt(array.get(), out.data(), -1), kRecmgrArrayBadIndex);
  EXPECT_EQ(RecmgrArrayRemoveAt(array.get(), 1), kRecmgrArrayBadIndex);
  // No index of this one-element array, so the 0 checked below must have been written by the
  // successful find.
  int32_t index = 99;
  EXPECT_EQ(RecmgrArrayFind(array.get(), e(5).data(), &index), kRecmgrArrayNotFound);
  EXPECT_EQ(RecmgrArrayFind(array.get(), e(1).data(), &index), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(RecmgrArrayGetAt(nullptr, out.data(), 0), kRecmgrArrayBadIndex);
  EXPECT_EQ(RecmgrArrayCount(nullptr), 0);
  EXPECT_EQ(RecmgrArrayDestroy(nullptr), kRecmgrArrayBadIndex);
}

TEST(RecmgrArrayTest, InsertBeyondTheCountAppendsAndSortOrdersElements) {
  ArrayPtr array(RecmgrArrayCreate(2, 4, 0, 0));
  // The array is empty, so index 10 is reduced to 0. The next two insertions give 1, 5 and then 1,
  // 3, 5.
  ASSERT_EQ(RecmgrArrayInsertAt(array.get(), e(5).data(), 10), 0);
  ASSERT_EQ(RecmgrArrayInsertAt(array.get(), e(1).data(), 0), 0);
  ASSERT_EQ(RecmgrArrayInsertAt(array.get(), e(3).data(), 1), 0);
  EXPECT_EQ(contents(array.get()), (std::vector<Element>{e(1), e(3), e(5)}));
  // The swapped arguments reverse the order, so the result cannot be the order left by the
  // insertions.
  RecmgrArraySort(array.get(), [](const void* a, const void* b) { return std::memcmp(b, a, 4); });
  EXPECT_EQ(contents(array.get()), (std::vector<Element>{e(5), e(3), e(1)}));
}

TEST(RecmgrArrayTest, ArraysSharingAGroupFreeOnlyTheirOwnBlocks) {
  int32_t group = RecmgrPoolCreate();
  ASSERT_NE(group, 0);
  RecmgrArray* first = RecmgrArrayCreate(2, 4, 0, group);
  RecmgrArray* second = RecmgrArrayCreate(2, 4, 0, group);
  // Alternating appends interleave the slabs and grown tables of both arrays within one group.
  for (uint8_t v = 0; v < 100; ++v) {
    ASSERT_EQ(RecmgrArrayAppend(first, e(v).data()), 0);
    ASSERT_EQ(RecmgrArrayAppend(second, e(uint8_t(v + 100)).data()), 0);
  }
  // With a shared group, destroying an array frees its own slabs and table one by one; the second
  // array must read back whole afterwards.
  RecmgrArrayDestroy(first);
  std::vector<Element> expected;
  for (uint8_t v = 0; v < 100; ++v) expected.push_back(e(uint8_t(v + 100)));
  EXPECT_EQ(contents(second), expected);
  RecmgrArrayDestroy(second);
  // The group was made by the test, so neither array frees it. It goes last, after both have
  // returned their blocks.
  RecmgrPoolFree(group);
}

TEST(AllocationGroupsTest, The8193rdClaimAnswersNoneAndFreedGroupsReturn) {
  std::vector<int32_t> claimed;
  // Claims groups until none is left; 0 is the answer for none and not a group number.
  for (;;) {
    int32_t group = RecmgrPoolCreate();
    if (group == 0) break;
    claimed.push_back(group);
  }
  // Other tests of this program keep no group.
  EXPECT_EQ(claimed.size(), size_t(kRecmgrPoolGroups));
  EXPECT_EQ(RecmgrArrayCreate(1, 4, 0, 0), nullptr) << "an array that makes its own group";
  RecmgrPoolFree(claimed[17]);
  // Only the group just freed is available, so the claim must return it. That also makes the list
  // accurate again, and the loop below frees each group once.
  EXPECT_EQ(RecmgrPoolCreate(), claimed[17]);
  for (int32_t group : claimed) RecmgrPoolFree(group);
  EXPECT_EQ(RecmgrPoolAlloc(claimed[0], 8), nullptr) << "a free group gives no blocks";
}

TEST(AllocationGroupsTest, BlocksAreZeroedResizedInPlaceOfTheListAndFreedWithTheGroup) {
  int32_t group = RecmgrPoolCreate();
  ASSERT_NE(group, 0);
  auto* a = static_cast<uint8_t*>(RecmgrPoolAlloc(group, 16));
  auto* b = static_cast<uint8_t*>(RecmgrPoolAlloc(group, 16));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::count(a, a + 16, 0), 16);
  // A pattern other than zero tells the carried-over bytes from the zero fill after resizing.
  std::memset(a, 0xAB, 16);
  auto* grown = static_cast<uint8_t*>(RecmgrPoolRealloc(a, 64));
  // From 16 to 64 bytes: the first 16 keep the pattern and the other 48 are zero.
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::count(grown, grown + 16, 0xAB), 16);
  EXPECT_EQ(std::count(grown + 16, grown + 64, 0), 48);
  auto* shrunk = static_cast<uint8_t*>(RecmgrPoolRealloc(grown, 4));
  EXPECT_EQ(std::count(shrunk, shrunk + 4, 0xAB), 4);
  // Frees one block singly, while the resized one is left for the group to free.
  RecmgrPoolFreeBlock(b);
  // The sanitizer sees a leak if freeing the group misses the resized block.
  RecmgrPoolFree(group);
}

TEST(AllocationGroupsTest, ReallocKeepsContentsAndZeroFillsTheRest) {
  void* area = nullptr;
  // Starting from a null area with an old size of 0, the call works as a first allocation.
  ASSERT_EQ(RecmgrRealloc(&area, 0, 8), 0);
  auto* bytes = static_cast<uint8_t*>(area);
  EXPECT_EQ(std::count(bytes, bytes + 8, 0), 8);
  std::memset(area, 0x5A, 8);
  ASSERT_EQ(RecmgrRealloc(&area, 8, 32), 0);
  bytes = static_cast<uint8_t*>(area);
  EXPECT_EQ(std::count(bytes, bytes + 8, 0x5A), 8);
  EXPECT_EQ(std::count(bytes + 8, bytes + 32, 0), 24);
  // Makes the next allocation fail, so that the resize below has to report it.
  RecmgrFailAllocationAfter(1);
  void* before = area;
  EXPECT_EQ(RecmgrRealloc(&area, 32, 64), -10);
  // A failed resize must leave the caller's pointer alone, since the old area is still the only
  // copy of the data.
  EXPECT_EQ(area, before);
  // Succeeds again, so the forced failure was spent on the call before; shrinking keeps the first
  // 3 bytes.
  ASSERT_EQ(RecmgrRealloc(&area, 32, 3), 0);
  EXPECT_EQ(std::count(static_cast<uint8_t*>(area), static_cast<uint8_t*>(area) + 3, 0x5A), 3);
  RecmgrRelease(area);
  EXPECT_EQ(RecmgrRealloc(nullptr, 0, 8), -10);
}

TEST(RecmgrArrayTest, OutOfMemoryAnswersMinus8AndLeavesTheArray) {
  ArrayPtr array(RecmgrArrayCreate(1, 4, 0, 0));
  // Fills the capacity of 1, so the next append has to grow the table.
  ASSERT_EQ(RecmgrArrayAppend(array.get(), e(1).data()), 0);
  RecmgrFailAllocationAfter(1);
  EXPECT_EQ(RecmgrArrayAppend(array.get(), e(2).data()), kRecmgrArrayNoMemory) << "the table cannot grow";
  EXPECT_EQ(contents(array.get()), (std::vector<Element>{e(1)}));
  RecmgrFailAllocationAfter(1);
  EXPECT_EQ(RecmgrArrayCreate(1, 4, 0, 0), nullptr);
}

// Random operations on the array and on a model; after each, the two agree.
TEST(RecmgrArrayTest, RandomOperationsAgreeWithAVectorModel) {
  for (int32_t unique : {0, 1}) {
    for (bool locked : {false, true}) {
      // Fixed seeds, 7 to 10 for the four combinations, make a failing step repeatable.
      std::mt19937 random(unique * 2 + locked + 7);
      ArrayPtr array(locked ? RecmgrArrayNew(3, 4, unique, 0) : RecmgrArrayCreate(3, 4, unique, 0));
      ASSERT_NE(array, nullptr);
      std::vector<Element> model;
      auto contains = [&](const Element& x) { return std::find(model.begin(), model.end(), x) != model.end(); };
      for (int step = 0; step < 3000; ++step) {
        // Only 40 different elements, so duplicates and successful finds come up often.
        Element x = e(uint8_t(random() % 40));
        // Reaches up to two past the count: with 5 elements the index runs from 0 to 7, which
        // covers appending, one filler and two fillers.
        int32_t index = int32_t(random() % (model.size() + 3));
        int32_t answer = 0;
        int32_t expected = 0;
        switch (random() % 6) {
          case 0:
            answer = RecmgrArrayAppend(array.get(), x.data());
            expected = unique && contains(x) ? kRecmgrArrayDuplicate : 0;
            if (expected == 0) model.push_back(x);
            break;
          case 1:
            answer = RecmgrArrayInsertAt(array.get(), x.data(), index);
            expected = unique && contains(x) ? kRecmgrArrayDuplicate : 0;
            if (expected == 0) model.insert(model.begin() + std::min<size_t>(size_t(index), model.size()), x);
            break;
          case 2:
            answer = RecmgrArrayRemoveAt(array.get(), index);
            expected = size_t(index) < model.size() ? 0 : kRecmgrArrayBadIndex;
            if (expected == 0) model.erase(model.begin() + index);
            break;
          case 3: {
            answer = RecmgrArraySetAt(array.get(), x.data(), index);
            if (size_t(index) < model.size()) {
              expected = unique && contains(x) ? kRecmgrArrayDuplicate : 0;
              if (expected == 0) model[size_t(index)] = x;
            } else {
              // The model grows before the duplicate test because the fillers stay even when the
              // element is refused. A zero filler never equals x, whose bytes differ from one
              // another.
              model.resize(size_t(index), Element{});
              expected = unique && contains(x) ? kRecmgrArrayDuplicate : 0;
              if (expected == 0) model.push_back(x);
            }
            break;
          }
          case 4: {
            int32_t found = -1;
            answer = RecmgrArrayFind(array.get(), x.data(), &found);
            auto it = std::find(model.begin(), model.end(), x);
            expected = it == model.end() ? kRecmgrArrayNotFound : 0;
            if (expected == 0) {
              EXPECT_EQ(found, it - model.begin());
            }
            break;
          }
          case 5:
            // Clears in about one of 300 steps, so sequences have time to grow. Otherwise the step
            // does nothing and both answers stay 0.
            if (random() % 50 == 0) {
              answer = RecmgrArrayClear(array.get());
              model.clear();
            }
            break;
        }
        ASSERT_EQ(answer, expected) << "step " << step;
        ASSERT_EQ(contents(array.get()), model) << "step " << step;
        // The rule that gives every kept block a slot in the table; additions rely on it when they
        // look for a block at the count.
        ASSERT_LE(array->count + array->kept, array->capacity);
      }
    }
  }
}

}  // namespace
