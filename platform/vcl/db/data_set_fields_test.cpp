// Fields on the dataset's records: calculated fields, lookup fields, several values
// at once and BLOBs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/db/fields.h"
#include "platform/vcl/db/numeric_fields.h"
#include "platform/vcl/db/string_fields.h"
#include "platform/vcl/testing/mem_data_set.h"

namespace vcl {
namespace {

using testing::MemDataSet;

// The sample's fields made by hand, with a calculated integer Twice = 2 * Id.
struct Calculated {
  Scoped<MemDataSet> data_set{testing::NewSampleMemDataSet()};
  // Created with the dataset as its owner, so the struct holds a plain pointer and does not free
  // it.
  TField* twice = nullptr;
  std::vector<std::pair<TDataSetState, int32_t>> calls;  // state and Id seen by OnCalcFields

  // Making the fields before Open leaves FieldCount() above zero, so SetActive asks for no default
  // fields and Twice stays among the hand-made ones.
  Calculated() {
    for (int32_t i = 0; i < data_set->FieldDefs()->Count(); ++i) data_set->FieldDefs()->Items(i)->CreateField(data_set.get());
    twice = New<TIntegerField>(data_set.get());
    twice->SetFieldName(u"Twice");
    twice->SetFieldKind(fkCalculated);
    twice->SetDataSet(data_set.get());
    // The handler captures this, so a Calculated must stay where it was built; the tests keep it
    // as a local.
    data_set->OnCalcFields = [this](TDataSet* d) {
      const int32_t id = d->FieldByName(u"Id")->AsInteger();
      calls.emplace_back(d->State(), id);
      twice->SetAsInteger(2 * id);
    };
  }
};

TEST(DataSetFieldsTest, CalculatedFieldsRunOncePerFetchedRecordAndReadBack) {
  Calculated c;
  c.data_set->Open();
  // One call shows that Open fetched a single record: nothing is linked to the dataset, so its
  // window holds one row.
  ASSERT_EQ(1u, c.calls.size());
  EXPECT_EQ(dsCalcFields, c.calls[0].first);
  EXPECT_EQ(1, c.calls[0].second);
  EXPECT_EQ(2, c.twice->AsInteger());
  EXPECT_EQ(dsBrowse, c.data_set->State());
  c.data_set->Next();
  c.data_set->Next();
  // The third row has Id 3, so Twice reads 2 * 3 = 6; the two moves fetched two more records,
  // which makes three calls.
  EXPECT_EQ(6, c.twice->AsInteger());
  EXPECT_EQ(3u, c.calls.size());
}

TEST(DataSetFieldsTest, AutoCalcFieldsRecalculatesOnAFieldChange) {
  Calculated c;
  c.data_set->Open();
  c.data_set->Edit();
  // The write itself triggers the recalculation: Id 21 gives Twice 42 before anything is posted.
  c.data_set->FieldByName(u"Id")->SetAsInteger(21);
  EXPECT_EQ(42, c.twice->AsInteger());
  c.data_set->Cancel();
  c.data_set->SetAutoCalcFields(false);
  c.data_set->Edit();
  // Counted after Edit, so that calculations made by Cancel or Edit do not blur the check on the
  // field write alone.
  const size_t before = c.calls.size();
  c.data_set->FieldByName(u"Id")->SetAsInteger(30);
  EXPECT_EQ(before, c.calls.size());
  EXPECT_TRUE(c.data_set->Modified());
}

TEST(DataSetFieldsTest, LookupFieldShowsTheMatchingRowOfAnotherDataSet) {
  Scoped<MemDataSet> names(testing::NewSampleMemDataSet());
  names->SetName(u"Names");
  names->Open();
  Scoped<MemDataSet> orders(New<MemDataSet>(nullptr));
  orders->FieldDefs()->Add(u"OrderNo", ftInteger);
  orders->FieldDefs()->Add(u"CustomerId", ftInteger);
  // Only the two stored fields come from definitions; the lookup field is added by hand below
  // because the driver holds no data for it.
  for (int32_t i = 0; i < 2; ++i) orders->FieldDefs()->Items(i)->CreateField(orders.get());
  auto* customer = New<TStringField>(orders.get());
  customer->SetFieldName(u"Customer");
  customer->SetSize(20);
  customer->SetFieldKind(fkLookup);
  customer->SetLookupDataSet(names.get());
  // The value of CustomerId here is searched for in Id of the other dataset, and the Name of the
  // row found becomes this field's value: 3 leads to r3.
  customer->SetKeyFields(u"CustomerId");
  customer->SetLookupKeyFields(u"Id");
  customer->SetLookupResultField(u"Name");
  customer->SetDataSet(orders.get());
  orders->Open();
  orders->AppendRecord({100, 3});
  orders->AppendRecord({101, 9});
  orders->First();
  EXPECT_EQ(String(u"r3"), customer->AsString());
  orders->Next();
  EXPECT_TRUE(customer->IsNull());  // no row 9
  // The other dataset did not move.
  EXPECT_EQ(String(u"r1"), names->FieldByName(u"Name")->AsString());
}

TEST(DataSetFieldsTest, FieldValuesReadAndWriteSeveralFields) {
  Scoped<MemDataSet> data_set(testing::NewSampleMemDataSet());
  data_set->Open();
  data_set->Next();
  // Names are split at semicolons, and the result is an array in the order of the names, so index
  // 0 is Id and index 1 is Name.
  const Variant values = data_set->FieldValues(u"Id;Name");
  ASSERT_TRUE(VarIsArray(values));
  EXPECT_EQ(2, VarToInt32(values[0]));
  EXPECT_EQ(String(u"r2"), VarToStr(values[1]));
  data_set->Edit();
  data_set->SetFieldValues(u"Id;Name", VarArrayOf({20, u"twenty"}));
  data_set->Post();
  EXPECT_EQ(20, data_set->FieldByName(u"Id")->AsInteger());
  EXPECT_EQ(String(u"twenty"), data_set->FieldByName(u"Name")->AsString());
}

TEST(DataSetFieldsTest, NullValuesOfInsertRecordClearTheField) {
  Scoped<MemDataSet> data_set(testing::NewSampleMemDataSet());
  data_set->Open();
  // Values go to the fields by position. The new row is current afterwards, so the reads below see
  // it, and the three sample rows have become four.
  data_set->AppendRecord({4, Null(), Null()});
  EXPECT_EQ(4, data_set->FieldByName(u"Id")->AsInteger());
  EXPECT_TRUE(data_set->FieldByName(u"Name")->IsNull());
  EXPECT_TRUE(data_set->FieldByName(u"Data")->IsNull());
  EXPECT_EQ(4, data_set->RowCount());
}

}  // namespace
}  // namespace vcl
