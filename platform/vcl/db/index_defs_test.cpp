/*
 * Exercises the index definitions against a host dataset that counts how often it is asked for its
 * indexes, and the check constraints without a dataset. The fixture builds a fresh host and list
 * for each index test. Tests that fill the list by hand and then search by fields or options mark
 * it updated first, so that the search does not turn to the host.
 */
#include "platform/vcl/db/index_defs.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/vcl/db/check_constraints.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/testing/field_host.h"

namespace vcl {
namespace {

using testing::FieldHost;

class IndexDefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = New<FieldHost>(nullptr);
    defs_ = New<TIndexDefs>(host_);
  }
  void TearDown() override {
    // The list goes before the dataset it refers to; the reverse order has its own test below.
    Free(defs_);
    Free(host_);
  }
  FieldHost* host_ = nullptr;
  TIndexDefs* defs_ = nullptr;
};

TEST_F(IndexDefsTest, AddAndFindByName) {
  defs_->Add(u"PK", u"ID", {ixPrimary, ixUnique});
  defs_->Add(u"BYNAME", u"LAST;FIRST", {ixCaseInsensitive});
  EXPECT_EQ(defs_->Find(u"byname")->Fields(), u"LAST;FIRST");
  EXPECT_TRUE(defs_->Find(u"PK")->Options().Contains(ixUnique));
  EXPECT_EQ(defs_->IndexOf(u"nope"), -1);
  try {
    defs_->Find(u"Nope");
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    // The text opens with the dataset's name because Find passes the dataset along with the error.
    EXPECT_EQ(e.Message(), u"Table1: Index 'Nope' not found");
  }
}

TEST_F(IndexDefsTest, UpdateAsksTheDatasetOnceUntilAPropertyChange) {
  defs_->Update();
  defs_->Update();
  EXPECT_EQ(host_->update_index_defs_calls, 1);
  // The event only clears the flag. The host is asked again at the next Update, which brings the
  // count to 2.
  host_->DataEvent(dePropertyChange, 0);
  EXPECT_FALSE(defs_->Updated());
  EXPECT_FALSE(host_->FieldDefs()->Updated());
  defs_->Update();
  defs_->Update();
  EXPECT_EQ(host_->update_index_defs_calls, 2);
}

TEST_F(IndexDefsTest, GetIndexForFieldsPrefersAnExactFieldList) {
  defs_->SetUpdated(true);
  // The longer index is added before the exact one, so a search that took the first prefix match
  // would return the wrong definition for "last".
  TIndexDef* longer = defs_->Add(u"LF", u"LAST;FIRST", {});
  TIndexDef* exact = defs_->Add(u"L", u"LAST", {});
  TIndexDef* prefix_only = defs_->Add(u"LX", u"LASTX", {});
  TIndexDef* expression = defs_->Add(u"E", u"CITY", {ixExpression});
  TIndexDef* case_ins = defs_->Add(u"CI", u"CITY;ZIP", {ixCaseInsensitive});
  EXPECT_EQ(defs_->GetIndexForFields(u"last", false), exact);
  EXPECT_EQ(defs_->GetIndexForFields(u"LAST;FIRST", false), longer);
  EXPECT_EQ(defs_->GetIndexForFields(u"LASTX", false), prefix_only);
  // The expression index has exactly this field list but is passed over, and the prefix pass then
  // reaches "CITY;ZIP".
  EXPECT_EQ(defs_->GetIndexForFields(u"CITY", false), case_ins);
  // Both "LAST" and "LAST;FIRST" fit by name, but neither has ixCaseInsensitive.
  EXPECT_EQ(defs_->GetIndexForFields(u"LAST", true), nullptr);
  // "LA" begins "LAST", but the next character is 'S' rather than ';'.
  EXPECT_EQ(defs_->GetIndexForFields(u"LA", false), nullptr);
  EXPECT_NE(expression, nullptr);
  // ZIP is only the second field of "CITY;ZIP", and a match must start at the first.
  EXPECT_THROW(defs_->FindIndexForFields(u"ZIP"), EDatabaseError);
}

TEST_F(IndexDefsTest, GetIndexDefsCopiesTheDefinitionsHavingAllTheOptions) {
  defs_->SetUpdated(true);
  defs_->Add(u"PK", u"ID", {ixPrimary, ixUnique});
  defs_->Add(u"U", u"CODE", {ixUnique, ixCaseInsensitive});
  defs_->Add(u"D", u"DATE", {ixDescending});
  defs_->Add(u"P", u"ID2", {ixPrimary});
  const struct {
    TIndexOptions options;
    std::vector<String> names;
  } cases[] = {
      {{ixUnique}, {u"PK", u"U"}},
      {{ixPrimary, ixUnique}, {u"PK"}},
      {{ixPrimary}, {u"PK", u"P"}},
      {{}, {u"PK", u"U", u"D", u"P"}},
      {{ixExpression}, {}},
  };
  // The vectors are compared in order, so this also checks that copies keep the order of the
  // source list.
  for (const auto& c : cases) {
    Scoped<TIndexDefs> selected(GetIndexDefs(defs_, c.options));
    std::vector<String> names;
    for (int32_t i = 0; i < selected->Count(); ++i) names.push_back(selected->Items(i)->Name());
    EXPECT_EQ(names, c.names);
  }
  Scoped<TIndexDefs> unique(GetIndexDefs(defs_, {ixUnique}));
  EXPECT_NE(unique->Items(0), defs_->Items(0));
  // Position 1 is "U": "PK" comes first, and "D" and "P" lack ixUnique.
  EXPECT_EQ(unique->Items(1)->Options(), (TIndexOptions{ixUnique, ixCaseInsensitive}));
  EXPECT_EQ(unique->Items(1)->Fields(), u"CODE");
}

TEST_F(IndexDefsTest, ACollectionOutlivingItsDatasetForgetsIt) {
  TIndexDefs* orphan = New<TIndexDefs>(host_);
  // FreeAndNil leaves null in the fixture's members, so TearDown does not free the same objects
  // twice.
  FreeAndNil(defs_);
  FreeAndNil(host_);
  EXPECT_EQ(orphan->DataSet(), nullptr);
  // With no dataset left, Update must return before it calls through the pointer.
  orphan->Update();
  Free(orphan);
}

TEST(CheckConstraintsTest, ItemsKeepTheirTextsAndAssign) {
  Scoped<TCheckConstraints> constraints(New<TCheckConstraints>(nullptr));
  TCheckConstraint* c = constraints->Add();
  c->SetCustomConstraint(u"QTY > 0");
  c->SetErrorMessage(u"Quantity must be positive");
  c->SetFromDictionary(true);
  c->SetImportedConstraint(u"PRICE >= 0");
  TCheckConstraint* copy = constraints->Add();
  copy->Assign(c);
  // The copy was added second, so the checks on Items(1) below read the assigned object, not the
  // original.
  EXPECT_EQ(constraints->Count(), 2);
  EXPECT_EQ(constraints->Items(1)->CustomConstraint(), u"QTY > 0");
  EXPECT_EQ(constraints->Items(1)->ErrorMessage(), u"Quantity must be positive");
  EXPECT_TRUE(constraints->Items(1)->FromDictionary());
  EXPECT_EQ(constraints->Items(1)->ImportedConstraint(), u"PRICE >= 0");
}

}  // namespace
}  // namespace vcl
