// Field definitions, making fields from them, binding them to the record layout and
// finding them by name.
#include "platform/vcl/db/field_defs.h"

#include <gtest/gtest.h>

#include "platform/vcl/classes/list.h"
#include "platform/vcl/db/blob_fields.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_classes.h"
#include "platform/vcl/db/fields.h"
#include "platform/vcl/db/numeric_fields.h"
#include "platform/vcl/db/string_fields.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/testing/field_host.h"

namespace vcl {
namespace {

using testing::FieldHost;

// Covers numbering, lookup and the text of the error for a missing name.
TEST(FieldDefsTest, AddNumbersTheDefinitionsFromOne) {
  Scoped<FieldHost> host(New<FieldHost>(nullptr));
  TFieldDefs* defs = host->FieldDefs();
  defs->Add(u"A", ftInteger);
  defs->Add(u"B", ftString, 12, true);
  defs->Add(u"C", ftBCD, 2)->SetPrecision(10);
  for (int32_t i = 0; i < defs->Count(); ++i) EXPECT_EQ(defs->Items(i)->FieldNo(), i + 1);
  // Lower case on purpose: the definition is "B", and Find has to ignore case.
  EXPECT_EQ(defs->Find(u"b")->Size(), 12);
  EXPECT_TRUE(defs->Find(u"B")->Required());
  EXPECT_EQ(defs->IndexOf(u"c"), 2);
  EXPECT_EQ(defs->IndexOf(u"Nope"), -1);
  try {
    defs->Find(u"Nope");
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    // The prefix is the dataset's name, which is there because TFieldDefs::Find passes its dataset
    // to the error.
    EXPECT_EQ(e.Message(), u"Table1: Field 'Nope' not found");
  }
}

// Runs each type that has a default class through CreateField and checks that the definition's
// settings arrive in the field.
TEST(FieldDefsTest, CreateFieldMakesTheClassOfEachTypeWithItsSize) {
  struct Case {
    TFieldType type;
    int32_t size;
    const char16_t* class_name;
    int32_t data_size;
  };
  // data_size is in bytes while size is in the type's own unit. A string of 7 takes 7 + 1 = 8, a
  // wide string of 3 takes (3 + 1) * 2 = 8, and variable bytes of 6 take 6 + 2 = 8. The BLOB types
  // give 0, as they have no fixed part in the native format.
  const Case cases[] = {
      {ftString, 7, u"TStringField", 8},         {ftFixedChar, 3, u"TStringField", 4},
      {ftWideString, 3, u"TWideStringField", 8}, {ftSmallint, 0, u"TSmallintField", 2},
      {ftWord, 0, u"TWordField", 2},             {ftInteger, 0, u"TIntegerField", 4},
      {ftAutoInc, 0, u"TAutoIncField", 4},       {ftLargeint, 0, u"TLargeintField", 8},
      {ftBoolean, 0, u"TBooleanField", 2},       {ftFloat, 0, u"TFloatField", 8},
      {ftCurrency, 0, u"TCurrencyField", 8},     {ftBCD, 2, u"TBCDField", 34},
      {ftDate, 0, u"TDateField", 4},             {ftTime, 0, u"TTimeField", 4},
      {ftDateTime, 0, u"TDateTimeField", 8},     {ftBytes, 6, u"TBytesField", 6},
      {ftVarBytes, 6, u"TVarBytesField", 8},     {ftBlob, 0, u"TBlobField", 0},
      {ftMemo, 0, u"TMemoField", 0},             {ftGraphic, 0, u"TGraphicField", 0},
      {ftFmtMemo, 0, u"TMemoField", 0},          {ftTypedBinary, 0, u"TBlobField", 0},
  };
  Scoped<FieldHost> host(New<FieldHost>(nullptr));
  for (const Case& c : cases) {
    SCOPED_TRACE(ToAnsi(Name(c.type)));
    // The type's name serves as the field name, which keeps the names within the one dataset
    // distinct.
    TFieldDef* def = host->FieldDefs()->Add(Name(c.type), c.type, c.size, true);
    TField* field = def->CreateField(host.get());
    EXPECT_EQ(field->ClassName(), c.class_name);
    EXPECT_EQ(field->DataType(), c.type);
    EXPECT_EQ(field->Size(), c.size);
    EXPECT_EQ(field->DataSize(), c.data_size);
    EXPECT_EQ(field->FieldName(), Name(c.type));
    EXPECT_EQ(field->FieldNo(), def->FieldNo());
    EXPECT_TRUE(field->Required());
    EXPECT_EQ(field->DataSet(), host.get());
    EXPECT_EQ(field->Owner(), host.get());
  }
  // One field for each row of the table; CreateField attached them all to the same host.
  EXPECT_EQ(host->FieldCount(), 22);
  EXPECT_EQ(DefaultFieldClass(ftUnknown), nullptr);
  EXPECT_EQ(DefaultFieldClass(ftADT), nullptr);
  // ftCursor can be defined but has no class, so the error comes from CreateField and not from
  // Add.
  EXPECT_THROW(host->FieldDefs()->Add(u"X", ftCursor)->CreateField(host.get()), EDatabaseError);
}

// CreateFields has to pass over ftUnknown itself, because CreateField raises for a type without a
// class. The hidden column has a valid type and is left out for its attribute alone.
TEST(FieldDefsTest, CreateFieldsSkipsUnknownAndHiddenColumns) {
  Scoped<FieldHost> host(New<FieldHost>(nullptr));
  host->FieldDefs()->Add(u"A", ftInteger);
  host->FieldDefs()->Add(u"U", ftUnknown);
  host->FieldDefs()->Add(u"H", ftInteger)->SetAttributes({faHiddenCol});
  host->FieldDefs()->Add(u"B", ftString, 4);
  host->CreateFields();
  ASSERT_EQ(host->FieldCount(), 2);
  EXPECT_EQ(host->Fields()->Fields(0)->FieldName(), u"A");
  EXPECT_EQ(host->Fields()->Fields(1)->FieldName(), u"B");
  host->DestroyFields();
  EXPECT_EQ(host->FieldCount(), 0);
}

// Checks two separate meanings of Offset: a byte position for calculated fields and a slot number
// for BLOB fields.
TEST(FieldDefsTest, BindFieldsPlacesCalculatedFieldsAndNumbersBlobSlots) {
  Scoped<FieldHost> host(New<FieldHost>(nullptr));
  host->FieldDefs()->Add(u"ID", ftInteger);
  host->FieldDefs()->Add(u"PIC", ftBlob);
  host->FieldDefs()->Add(u"NOTE", ftMemo);
  host->CreateFields();
  TIntegerField* total = New<TIntegerField>(host.get());
  total->SetFieldName(u"TOTAL");
  // The kind is set before the field joins the dataset, as for the label below; afterwards it
  // could change only while the dataset is inactive.
  total->SetFieldKind(fkCalculated);
  total->SetDataSet(host.get());
  TStringField* label = New<TStringField>(host.get());
  label->SetFieldName(u"LABEL");
  label->SetSize(20);
  label->SetFieldKind(fkCalculated);
  label->SetDataSet(host.get());
  host->BindFields(true);

  EXPECT_EQ(total->Offset(), 0);
  // Each calculated field takes its DataSize plus one byte. The integer needs 4 + 1 = 5, so the
  // label starts at 5. The label needs 21 + 1 = 22, which makes the 27 expected for the whole
  // area.
  EXPECT_EQ(label->Offset(), 5);
  // A calculated field has no definition to take a number from.
  EXPECT_EQ(total->FieldNo(), -1);
  EXPECT_EQ(host->CalcFieldsSize(), 27);
  EXPECT_EQ(host->BlobFieldCount(), 2);
  // Slots count BLOB fields alone, from 0. NOTE is therefore slot 1 although its FieldNo, counted
  // over the definitions from 1, is 3.
  EXPECT_EQ(host->FieldByName(u"PIC")->Offset(), 0);
  EXPECT_EQ(host->FieldByName(u"NOTE")->Offset(), 1);
  EXPECT_EQ(host->FieldByName(u"NOTE")->FieldNo(), 3);

  // Unbinding resets the layout: the area shrinks to 0 and the label's offset of 5 goes back to 0.
  host->BindFields(false);
  EXPECT_EQ(host->CalcFieldsSize(), 0);
  EXPECT_EQ(label->Offset(), 0);
}

// Two reasons for refusal, one after the other: the name matches but a string field meets an
// integer definition, then the new name matches no definition at all.
TEST(FieldDefsTest, BindFieldsRefusesAFieldWithoutItsDefinitionOrOfAnotherType) {
  Scoped<FieldHost> host(New<FieldHost>(nullptr));
  host->FieldDefs()->Add(u"ID", ftInteger);
  TStringField* id = New<TStringField>(host.get());
  id->SetFieldName(u"ID");
  id->SetDataSet(host.get());
  EXPECT_THROW(host->BindFields(true), EDatabaseError);
  id->SetFieldName(u"OTHER");
  EXPECT_THROW(host->BindFields(true), EDatabaseError);
}

// Gives each test its own host with an integer A = 1 and a string B = "x", numbered 1 and 2. The
// expected values in the tests below rest on this.
class FieldListTest : public ::testing::Test {
 protected:
  // The order matters: CreateFields makes fields from the definitions just added, and FieldByName
  // needs those fields before the values can be written.
  void SetUp() override {
    host_ = New<FieldHost>(nullptr);
    host_->FieldDefs()->Add(u"A", ftInteger);
    host_->FieldDefs()->Add(u"B", ftString, 5);
    host_->CreateFields();
    host_->Prepare();
    host_->FieldByName(u"A")->SetAsInteger(1);
    host_->FieldByName(u"B")->SetAsString(u"x");
  }
  void TearDown() override { Free(host_); }
  FieldHost* host_ = nullptr;
};

// FindField answers nil for a missing name where FieldByName raises; for an existing one both give
// the same object.
TEST_F(FieldListTest, FieldByNameNamesTheDatasetForAMissingField) {
  EXPECT_EQ(host_->FieldByName(u"a"), host_->FindField(u"A"));
  EXPECT_EQ(host_->FindField(u"Nope"), nullptr);
  try {
    host_->FieldByName(u"Nope");
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Table1: Field 'Nope' not found");
  }
  // The argument is FieldNo, counted from 1, and not the index: 2 is B, whose index is 1.
  EXPECT_EQ(host_->Fields()->FieldByNumber(2), host_->FindField(u"B"));
  EXPECT_EQ(host_->Fields()->FieldByNumber(9), nullptr);
}

// The names are given against the dataset's own order, so a list built by walking the fields would
// fail here.
TEST_F(FieldListTest, GetFieldListKeepsTheOrderAndRaisesForAMissingName) {
  Scoped<TList> list(New<TList>());
  host_->GetFieldList(list.get(), u"B;A");
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Get(0), host_->FindField(u"B"));
  EXPECT_EQ(list->Get(1), host_->FindField(u"A"));
  // A fresh list, so that whatever the failing call adds cannot disturb the one checked above.
  Scoped<TList> other(New<TList>());
  EXPECT_THROW(host_->GetFieldList(other.get(), u"A;X"), EDatabaseError);
}

// Reads and writes values by a list of names separated by semicolons.
TEST_F(FieldListTest, FieldValuesOfSeveralNamesIsAnArray) {
  const Variant both = host_->FieldValues(u"A;B");
  ASSERT_TRUE(VarIsArray(both));
  // The array starts at 0, so two values give a high bound of 1.
  EXPECT_EQ(VarArrayHighBound(both, 1), 1);
  EXPECT_EQ(VarToInt32(both[0]), 1);
  EXPECT_EQ(VarToStr(both[1]), u"x");
  // One name gives the bare value, not an array of one element.
  EXPECT_EQ(VarToInt32(host_->FieldValues(u"A")), 1);

  host_->SetFieldValues(u"A;B", VarArrayOf({Variant(5), Variant(u"y")}));
  EXPECT_EQ(host_->FieldByName(u"A")->AsInteger(), 5);
  EXPECT_EQ(host_->FieldByName(u"B")->AsString(), u"y");
  // Two names need an array; a single number is refused, not written to both fields.
  EXPECT_THROW(host_->SetFieldValues(u"A;B", Variant(1)), EVariantTypeCastError);
}

// Moving a field is tried on an inactive dataset, then detaching and resizing are tried on an open
// one.
TEST_F(FieldListTest, FieldsMoveAndRenameOnlyWithinTheRules) {
  TField* b = host_->FindField(u"B");
  b->SetIndex(0);
  EXPECT_EQ(b->Index(), 0);
  // The clash is with A, since names are compared ignoring case; B keeps its name.
  EXPECT_THROW(b->SetFieldName(u"a"), EDatabaseError);
  // From here the dataset counts as open, which is what makes CheckInactive raise inside
  // SetDataSet and SetSize.
  host_->SetHostState(dsBrowse);
  EXPECT_THROW(b->SetDataSet(nullptr), EDatabaseError);
  EXPECT_THROW(b->SetSize(9), EDatabaseError);
  try {
    host_->CheckInactive();
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Table1: Cannot perform this operation on an open dataset");
  }
  // The opposite check: CheckActive has to raise once the dataset is inactive again.
  host_->SetHostState(dsInactive);
  EXPECT_THROW(host_->CheckActive(), EDatabaseError);
}

// Follows Modified through a temporary state and back.
TEST_F(FieldListTest, StateChangesClearModifiedAndTemporaryStatesSendNoEvent) {
  host_->SetHostState(dsEdit);
  host_->FieldByName(u"A")->SetAsInteger(2);
  EXPECT_TRUE(host_->Modified());
  // SetTempState returns the state it replaces. The caller must keep it, as RestoreState takes it
  // as its argument.
  const TDataSetState saved = host_->SetTempState(dsCalcFields);
  EXPECT_EQ(saved, dsEdit);
  EXPECT_EQ(host_->State(), dsCalcFields);
  host_->RestoreState(saved);
  EXPECT_EQ(host_->State(), dsEdit);
  // The state is dsEdit again, but the mark set by the write to A does not survive the round trip.
  EXPECT_FALSE(host_->Modified());
}

// Counts the calls that reach the host's driver hook: one while inactive, one while browsing, and
// one through Update.
TEST_F(FieldListTest, InitFieldDefsReadsTheDefinitionsWithTheCursorOpenOrForTheInformationOnly) {
  host_->InitFieldDefs();
  EXPECT_EQ(host_->init_field_defs_calls, 1);
  host_->SetHostState(dsBrowse);
  host_->InitFieldDefs();
  EXPECT_EQ(host_->init_field_defs_calls, 2);
  host_->SetHostState(dsInactive);
  // Without this the first Update could find the definitions still marked as current and skip the
  // read.
  host_->FieldDefs()->SetUpdated(false);
  host_->FieldDefs()->Update();
  // The second Update finds Updated set and returns early, so the count rises from 2 to 3 and not
  // to 4.
  host_->FieldDefs()->Update();
  EXPECT_EQ(host_->init_field_defs_calls, 3);
}

}  // namespace
}  // namespace vcl

namespace vcl {
namespace {

// Uses TDataSet itself in place of the test host, to show what a driver has to supply.
TEST(DataSetBaseTest, DriverHooksAreAbstractAndTranslateCopies) {
  Scoped<TDataSet> data_set(New<TDataSet>(nullptr));
  data_set->FieldDefs()->Add(u"N", ftBlob);
  // Making and attaching a field needs no driver: the class comes from the fixed table and the
  // dataset is inactive.
  data_set->FieldDefs()->Items(0)->CreateField(data_set.get());
  TField* field = data_set->FieldByName(u"N");
  EXPECT_THROW(data_set->CreateBlobStream(field, bmRead), EAbstractError);
  // Even a nil buffer, which merely asks whether the value is null, goes to the driver.
  EXPECT_THROW(data_set->GetFieldData(field, nullptr), EAbstractError);
  EXPECT_THROW(data_set->InitFieldDefs(), EAbstractError);

  char out[8] = {};
  // The result is the text's length without its terminator. The 8-byte buffer has room for the 3
  // characters and starts out zeroed.
  EXPECT_EQ(data_set->Translate("abc", out, true), 3);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(data_set->State(), dsInactive);
  EXPECT_FALSE(data_set->Active());
}

}  // namespace
}  // namespace vcl
