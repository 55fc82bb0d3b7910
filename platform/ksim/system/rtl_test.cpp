/*
 * Checks the counted-string and linked-list helpers at their edges: null input, too little or odd
 * room, characters that must not fold, and lists that run empty. Copying and comparing each have
 * one test body fed from a table, so a new case is just another row.
 */
#include "platform/ksim/rtl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The result points at `text` itself, so pass something that outlives it, such as a literal.
UNICODE_STRING Counted(const char16_t* text) {
  UNICODE_STRING string;
  RtlInitUnicodeString(&string, text);
  return string;
}

TEST(RtlTest, InitCountsBytesWithoutTheTerminator) {
  const UNICODE_STRING name = Counted(u"\\Device\\KeldCache");
  // \Device is 7 units and \KeldCache 10, which makes 17; the maximum also counts the terminator.
  EXPECT_EQ(name.Length, 17 * 2);
  EXPECT_EQ(name.MaximumLength, 18 * 2);
  const UNICODE_STRING none = Counted(nullptr);
  EXPECT_EQ(none.Length, 0);
  EXPECT_EQ(none.MaximumLength, 0);
  EXPECT_EQ(none.Buffer, nullptr);
}

// A copy of u"abcdef" (12 bytes) into a buffer of `capacity` bytes.
struct CopyCase {
  USHORT capacity;
  std::u16string copied;
  // Whether a zero unit follows the copied text.
  bool terminated;
};

class CopyTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyTest, CopiesWhatTheDestinationHolds) {
  const UNICODE_STRING source = Counted(u"abcdef");
  char16_t buffer[8];
  // The filler shows who wrote the terminator: a zero after the text can only come from the copy.
  // The 8 units are 16 bytes, the largest capacity in the table, so a bigger case needs a bigger
  // buffer.
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  UNICODE_STRING destination{0, GetParam().capacity, buffer};
  RtlCopyUnicodeString(&destination, &source);
  EXPECT_EQ(std::u16string(buffer, destination.Length / 2), GetParam().copied);
  EXPECT_EQ(buffer[destination.Length / 2] == 0, GetParam().terminated);
}

// Six units and a terminator need 14 bytes; 12 hold the text alone, and 7 round down to three
// units. The capacity becomes part of the test's name, so each row needs a different one.
INSTANTIATE_TEST_SUITE_P(Capacities, CopyTest,
                         ::testing::Values(CopyCase{16, u"abcdef", true}, CopyCase{14, u"abcdef", true},
                                           CopyCase{12, u"abcdef", false}, CopyCase{7, u"abc", false},
                                           CopyCase{0, u"", false}),
                         [](const auto& info) { return "room" + std::to_string(info.param.capacity); });

TEST(RtlTest, CopyOfNothingEmptiesTheDestination) {
  char16_t buffer[4] = u"xyz";
  // Length starts at 6 so that the zero expected below must come from the call.
  UNICODE_STRING destination{6, 8, buffer};
  RtlCopyUnicodeString(&destination, nullptr);
  EXPECT_EQ(destination.Length, 0);
}

struct EqualCase {
  const char16_t* first;
  const char16_t* second;
  BOOLEAN case_insensitive;
  BOOLEAN equal;
};

class EqualTest : public ::testing::TestWithParam<EqualCase> {};

TEST_P(EqualTest, FoldsOnlyAToZ) {
  const UNICODE_STRING first = Counted(GetParam().first);
  const UNICODE_STRING second = Counted(GetParam().second);
  EXPECT_EQ(RtlEqualUnicodeString(&first, &second, GetParam().case_insensitive), GetParam().equal);
}

// The accented pair differs because only ASCII letters fold. The brackets and braces lie 0x20
// apart, just as upper and lower case do, so they catch a fold that flips that bit without
// checking the range.
INSTANTIATE_TEST_SUITE_P(Pairs, EqualTest,
                         ::testing::Values(EqualCase{u"E:\\Data", u"e:\\dATA", TRUE, TRUE},
                                           EqualCase{u"E:\\Data", u"e:\\dATA", FALSE, FALSE},
                                           EqualCase{u"E:\\Data", u"E:\\Data", FALSE, TRUE},
                                           EqualCase{u"\u00C9t\u00E9", u"\u00E9T\u00C9", TRUE, FALSE},
                                           EqualCase{u"[x]", u"{x}", TRUE, FALSE},
                                           EqualCase{u"abc", u"abcd", TRUE, FALSE}),
                         [](const auto& info) { return "pair" + std::to_string(info.index); });

struct Item {
  int value;
  LIST_ENTRY link;
};

std::vector<int> Values(LIST_ENTRY* head) {
  std::vector<int> values;
  // The list is a ring through `head`, which belongs to no Item, so the walk ends on coming back
  // to it.
  for (LIST_ENTRY* entry = head->Flink; entry != head; entry = entry->Flink) {
    values.push_back(CONTAINING_RECORD(entry, Item, link)->value);
  }
  return values;
}

TEST(RtlTest, ListHelpersKeepTheOrder) {
  LIST_ENTRY head;
  InitializeListHead(&head);
  EXPECT_TRUE(IsListEmpty(&head));
  Item items[4] = {{1, {}}, {2, {}}, {3, {}}, {4, {}}};
  // Items 2 and 3 go in first, then 1 at the head and 4 at the tail, so the order comes out right
  // only if both ends work.
  InsertTailList(&head, &items[1].link);
  InsertTailList(&head, &items[2].link);
  InsertHeadList(&head, &items[0].link);
  InsertTailList(&head, &items[3].link);
  EXPECT_EQ(Values(&head), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(RemoveHeadList(&head), &items[0].link);
  EXPECT_EQ(RemoveTailList(&head), &items[3].link);
  // The answer tells whether the list is now empty: item 3 is still there, so it is false, and it
  // turns true once that one goes too.
  EXPECT_FALSE(RemoveEntryList(&items[1].link));
  EXPECT_EQ(Values(&head), (std::vector<int>{3}));
  EXPECT_TRUE(RemoveEntryList(&items[2].link));
  EXPECT_TRUE(IsListEmpty(&head));
  EXPECT_EQ(RemoveHeadList(&head), &head);  // an empty list answers its head
}

}  // namespace
