/*
 * Exercises the order and index checks of TList, then the search for a clear bit and the resizing
 * of TBits.
 */
#include "platform/vcl/classes/list.h"

#include <gtest/gtest.h>

#include "platform/vcl/classes/bits.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vcl {
namespace {

TEST(ListTest, KeepsPointersInOrder) {
  Scoped<TList> list(New<TList>());
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(list->Add(&a), 0);
  EXPECT_EQ(list->Add(&c), 1);
  list->Insert(1, &b);
  EXPECT_EQ(list->Get(1), &b);
  EXPECT_EQ(list->IndexOf(&c), 2);
  EXPECT_EQ(list->Remove(&a), 0);
  EXPECT_EQ(list->Remove(&a), -1);
  // The list holds b and c at this point, so this overwrites b and leaves c in it twice.
  list->Put(0, &c);
  EXPECT_EQ(list->Items(0), &c);
  list->Delete(0);
  EXPECT_EQ(list->Count(), 1);
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
}

TEST(ListTest, AnIndexOutsideTheListRaisesWithTheIndex) {
  Scoped<TList> list(New<TList>());
  int a = 0;
  for (int i = 0; i < 3; ++i) list->Add(&a);
  try {
    list->Get(5);
    FAIL() << "no raise";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), u"List index out of bounds (5)");
  }
  EXPECT_THROW(list->Get(-1), EListError);
  EXPECT_THROW(list->Put(3, &a), EListError);
  EXPECT_THROW(list->Delete(3), EListError);
  EXPECT_THROW(list->Insert(4, &a), EListError);
  // Index 3 equals Count, which Insert accepts as the end, though Put and Delete refused it above.
  list->Insert(3, &a);
  EXPECT_EQ(list->Count(), 4);
}

TEST(BitsTest, OpenBitAnswersTheFirstClearBit) {
  Scoped<TBits> bits(New<TBits>());
  EXPECT_EQ(bits->OpenBit(), 0);
  bits->SetBits(0, true);
  bits->SetBits(1, true);
  bits->SetBits(3, true);
  // Bits 0, 1 and 3 are set, which leaves 2 as the lowest clear one.
  EXPECT_EQ(bits->OpenBit(), 2);
  bits->SetBits(2, true);
  EXPECT_EQ(bits->OpenBit(), 4);  // every bit set: the size
  bits->SetBits(1, false);
  EXPECT_EQ(bits->OpenBit(), 1);
}

TEST(BitsTest, SettingPastTheSizeGrowsItAndShrinkingForgetsTheBits) {
  Scoped<TBits> bits(New<TBits>());
  bits->SetBits(100, true);
  EXPECT_EQ(bits->Size(), 101);
  EXPECT_TRUE(bits->Bits(100));
  EXPECT_FALSE(bits->Bits(99));
  // Reading past the size answers false; only a negative index raises.
  EXPECT_FALSE(bits->Bits(5000));
  bits->SetSize(64);
  // Growing again covers bit 100, which was cut off at 64 and must come back clear.
  bits->SetSize(128);
  EXPECT_FALSE(bits->Bits(100));
  for (int i = 0; i < 64; ++i) bits->SetBits(i, true);
  // Bits 0 to 63 are all set, so the search has to pass them and answer 64.
  EXPECT_EQ(bits->OpenBit(), 64);
  EXPECT_THROW(bits->SetBits(-1, true), EListError);
  EXPECT_THROW(bits->Bits(-1), EListError);
}

}  // namespace
}  // namespace vcl
