/*
 * Compares the status texts and a sample of the constants with literal values. The status tests
 * check the table and the lookup against each other: the entries of StatusTexts must be found by
 * errDescript, and a scan over a range of statuses counts how many have a text. The tests share no
 * state.
 */
#include "components/rec/recmgr_unit.h"

#include <gtest/gtest.h>

#include <set>

#include "components/rec/testing/rec_environment.h"
#include "components/rec/tvn_const.h"

namespace vlrec {
namespace {

// The sign is part of a status: -5222 has a text and 5222 has none. INT32_MIN has no positive
// counterpart in int32_t, so it also covers a lookup that negates its argument.
TEST(ErrDescript, GivesTheFixedTextsAndNothingForOtherStatuses) {
  const struct {
    int32_t status;
    const char16_t* text;
  } kCases[] = {
      {0, u""},
      {1, u""},
      {-1605, u"Illegal duplicate key"},
      {1004, u"Column is NULL-valued"},
      {-1515, u"Invalid w/o a current index"},
      {-4991, u""},
      {5222, u""},
      {-5222, u"Invalid Code Page value"},
      {-1101, u"Cannot begin session"},
      {5211, u"Options were ignored"},
      {INT32_MIN, u""},
      {INT32_MAX, u""},
  };
  for (const auto& c : kCases) EXPECT_EQ(errDescript(c.status), c.text) << c.status;
}

TEST(ErrDescript, ExactlyTheTableStatusesHaveATextEachUnderItsName) {
  std::set<int32_t> statuses;
  std::set<int32_t> ids;
  for (const StatusText& entry : StatusTexts()) {
    EXPECT_TRUE(statuses.insert(entry.status).second) << entry.status;
    EXPECT_TRUE(ids.insert(entry.text.id).second) << entry.status;
    EXPECT_EQ(errDescript(entry.status), entry.text.text) << entry.status;
    EXPECT_FALSE(errDescript(entry.status).empty()) << entry.status;
    EXPECT_EQ(std::string(entry.text.identifier), "_S_" + std::to_string(entry.status < 0 ? -entry.status : entry.status));
  }
  EXPECT_EQ(statuses.size(), 93u);
  int with_text = 0;
  // Tries 12001 statuses; the total has to equal the size of the table.
  for (int32_t status = -6000; status <= 6000; ++status) with_text += errDescript(status).empty() ? 0 : 1;
  EXPECT_EQ(with_text, 93);
  // The unit's one text that no status maps to.
  ASSERT_FALSE(RecmgrResStrings().empty());
  EXPECT_EQ(std::string(RecmgrResStrings()[0].identifier), "_S_1");
  EXPECT_EQ(vcl::String(RecmgrResStrings()[0].text), u"Function Not Yet Implemented");
  EXPECT_EQ(RecmgrResStrings().size(), 94u);
}

TEST(RecmgrConstants, HoldTheLibraryValues) {
  EXPECT_EQ(RECMGR_MoveFirst, 0x80000000u);
  EXPECT_EQ(RECMGR_MoveLast, 0xC0000000u);
  EXPECT_EQ(RECMGR_MovePrev, 0xF0000000u);
  EXPECT_EQ(RECMGR_SAVEPOINT, 6);
  EXPECT_EQ(RECMGR_REF_SET_DEFAULT, 4);
  EXPECT_EQ(RECMGR_filtopNone, 1000);
  // The header declares 23 operators; counted from 1000 in that order, filtopLike is 1018 and
  // filtopExtPred 1022.
  EXPECT_EQ(RECMGR_filtopExtPred, 1022);
  EXPECT_EQ(RECMGR_filtopLike, 1018);
  EXPECT_EQ(LE_OR, 2);
  EXPECT_EQ(FCC_EQUAL, 1);
  EXPECT_EQ(FCC_LESS_EQUAL, 6);
}

}  // namespace
}  // namespace vlrec
