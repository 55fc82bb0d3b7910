// How fields behave over their dataset: null, writers, validation, state values,
// names, constraints and change events.
#include "platform/vcl/db/field.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/vcl/db/blob_fields.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/db/fields.h"
#include "platform/vcl/db/numeric_fields.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/date_time.h"
#include "platform/vcl/testing/field_host.h"

namespace vcl {
namespace {

using testing::FieldHost;

// Gives each test a prepared host with five fields of different storage: a plain number, a text, a
// date with its own native form, a BCD value that needs conversion and a blob kept in streams.
class FieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = New<FieldHost>(nullptr);
    host_->FieldDefs()->Add(u"ID", ftInteger);
    host_->FieldDefs()->Add(u"NAME", ftString, 10);
    host_->FieldDefs()->Add(u"WHEN", ftDate);
    host_->FieldDefs()->Add(u"PRICE", ftBCD, 2);
    host_->FieldDefs()->Add(u"NOTE", ftMemo);
    host_->CreateFields();
    host_->Prepare();
  }
  // The host is held by a raw pointer, so it has to be freed here after each test.
  void TearDown() override { Free(host_); }
  TField* F(const char16_t* name) { return host_->FieldByName(name); }

  FieldHost* host_ = nullptr;
};

TEST_F(FieldTest, ClearMakesTheValueNull) {
  TField* id = F(u"ID");
  id->SetAsInteger(3);
  EXPECT_FALSE(id->IsNull());
  id->Clear();
  EXPECT_TRUE(id->IsNull());
  EXPECT_TRUE(VarIsNull(id->Value()));
  // With no buffer to fill, GetData only answers whether there is a value.
  EXPECT_FALSE(id->GetData(nullptr));
  // Reading a null field as a plain kind doesn't raise; it gives the empty value of that kind.
  // Only IsNull or Value can tell a null from a stored 0.
  EXPECT_EQ(id->AsString(), u"");
  EXPECT_EQ(id->AsInteger(), 0);
  // Clear counts as a write of its own, marked null, after the write of 3.
  ASSERT_EQ(host_->Writes().size(), 2u);
  EXPECT_TRUE(host_->Writes()[1].null);
}

// The field does not look at the dataset's state before it writes; it hands over the value and the
// dataset decides. The list has no blob because blob writes do not appear in Writes.
TEST_F(FieldTest, EveryWriterReachesTheDatasetOnceInEveryState) {
  const std::function<void()> writers[] = {
      [&] { F(u"ID")->SetValue(1); },
      [&] { F(u"ID")->SetAsInteger(2); },
      [&] { F(u"ID")->SetAsString(u"3"); },
      [&] { F(u"ID")->SetAsFloat(4.0); },
      [&] { F(u"ID")->SetAsCurrency(Currency(5)); },
      [&] { F(u"ID")->Clear(); },
      [&] { F(u"ID")->SetValue(Null()); },
      [&] { F(u"NAME")->SetAsString(u"x"); },
      [&] { F(u"WHEN")->SetAsDateTime(EncodeDate(2024, 5, 6)); },
      [&] { F(u"PRICE")->SetAsFloat(1.25); },
  };
  for (TDataSetState state : {dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter}) {
    host_->SetHostState(state);
    for (const auto& write : writers) {
      // The record of writes is emptied first so that the count of one belongs to this writer
      // alone.
      host_->ClearWrites();
      write();
      ASSERT_EQ(host_->Writes().size(), 1u) << ToAnsi(Name(state));
      EXPECT_EQ(host_->Writes()[0].state, state);
    }
  }
}

TEST_F(FieldTest, ReadOnlyAndRequiredFieldsAreWrittenWithoutACheckOfTheirOwn) {
  TField* id = F(u"ID");
  id->SetReadOnly(true);
  id->SetRequired(true);
  id->SetAsInteger(9);
  id->Clear();
  // Both the value and the null arrive. The two flags are stored on the field but do not stop a
  // setter, so code that relies on them must check elsewhere.
  EXPECT_EQ(host_->Writes().size(), 2u);
}

TEST_F(FieldTest, AFieldWithoutADatasetRaises) {
  // This field has neither an owner nor a dataset, so there is no buffer to read or write and both
  // directions must raise.
  Scoped<TIntegerField> loose(New<TIntegerField>(nullptr));
  loose->SetFieldName(u"X");
  EXPECT_THROW(loose->SetAsInteger(1), EDatabaseError);
  EXPECT_THROW(loose->AsInteger(), EDatabaseError);
}

TEST_F(FieldTest, OnValidateSeesTheValueBeingStored) {
  TField* id = F(u"ID");
  // A first value is stored so that the handler has something wrong to find: if it read the record
  // and not the pending value, it would see 1 where 42 is expected.
  id->SetAsInteger(1);
  std::vector<int32_t> seen;
  std::vector<bool> nulls;
  id->OnValidate = [&](TField* sender) {
    seen.push_back(sender->AsInteger());
    nulls.push_back(sender->IsNull());
  };
  id->SetAsInteger(42);
  id->Clear();
  // For the Clear, the pending value is null, so the handler reads 0 as the integer and true from
  // IsNull.
  EXPECT_EQ(seen, (std::vector<int32_t>{42, 0}));
  EXPECT_EQ(nulls, (std::vector<bool>{false, true}));

  // A date's own form is converted for reads inside the handler too.
  TField* when = F(u"WHEN");
  TDateTime seen_date = 0;
  when->OnValidate = [&](TField* sender) { seen_date = sender->AsDateTime(); };
  when->SetAsDateTime(EncodeDate(2024, 1, 2));
  EXPECT_EQ(seen_date, EncodeDate(2024, 1, 2));

  // A raise in the handler stops the write and leaves the field readable.
  id->OnValidate = [](TField*) { throw EDatabaseError(String(u"no")); };
  EXPECT_THROW(id->SetAsInteger(7), EDatabaseError);
  // The handler is removed before the field is read. The Clear above left it null, so a null here
  // shows that the 7 was never stored.
  id->OnValidate = nullptr;
  EXPECT_TRUE(id->IsNull());
}

TEST_F(FieldTest, OldValueReadsTheOldBufferAndLeavesTheStateAsItWas) {
  TField* id = F(u"ID");
  const TBytes old_bytes = {5, 0, 0, 0};
  // The last argument puts the bytes in the old record, so old and current value differ: 5 against
  // 6.
  host_->Put(id, &old_bytes, true);
  host_->SetHostState(dsEdit);
  id->SetAsInteger(6);
  // OldValue has to read under another state to reach the old buffer, so the next check makes sure
  // that dsEdit is back afterwards.
  EXPECT_EQ(VarToInt32(id->OldValue()), 5);
  EXPECT_EQ(host_->State(), dsEdit);
  EXPECT_EQ(id->AsInteger(), 6);
  id->SetNewValue(8);
  // The write is recorded under dsNewValue, which tells the dataset which buffer is meant, and the
  // state is again restored.
  EXPECT_EQ(host_->Writes().back().state, dsNewValue);
  EXPECT_EQ(host_->State(), dsEdit);
}

TEST_F(FieldTest, DisplayNameIsTheLabelOrElseTheFieldName) {
  TField* name = F(u"NAME");
  EXPECT_EQ(name->DisplayName(), u"NAME");
  name->SetDisplayLabel(u"Customer name");
  EXPECT_EQ(name->DisplayName(), u"Customer name");
  name->SetDisplayLabel(u"");
  // An empty label removes the label. DisplayLabel itself then gives the field name, not an empty
  // text.
  EXPECT_EQ(name->DisplayLabel(), u"NAME");
}

TEST_F(FieldTest, HasConstraintsCountsADefaultExpression) {
  TField* id = F(u"ID");
  EXPECT_FALSE(id->HasConstraints());
  id->SetDefaultExpression(u"0");
  EXPECT_TRUE(id->HasConstraints());
  // Each source is emptied before the next is set, so every check proves that one source alone is
  // enough.
  id->SetDefaultExpression(u"");
  id->SetImportedConstraint(u"ID > 0");
  EXPECT_TRUE(id->HasConstraints());
  id->SetImportedConstraint(u"");
  id->SetCustomConstraint(u"ID < 9");
  EXPECT_TRUE(id->HasConstraints());
}

TEST_F(FieldTest, AFieldChangeSetsModifiedAndRunsOnChange) {
  TField* id = F(u"ID");
  std::vector<TField*> changed;
  id->OnChange = [&](TField* sender) { changed.push_back(sender); };
  host_->SetHostState(dsEdit);
  EXPECT_FALSE(host_->Modified());
  id->SetAsInteger(1);
  EXPECT_TRUE(host_->Modified());
  EXPECT_EQ(changed, std::vector<TField*>{id});

  // A calculated field changes no record.
  Scoped<FieldHost> calc_host(New<FieldHost>(nullptr));
  // Built by hand, without a definition, because its kind must be set to calculated before it
  // joins the dataset and the host is prepared.
  TIntegerField* calc = New<TIntegerField>(calc_host.get());
  calc->SetFieldName(u"C");
  calc->SetFieldKind(fkCalculated);
  calc->SetDataSet(calc_host.get());
  calc_host->Prepare();
  calc_host->SetHostState(dsEdit);
  calc->SetAsInteger(3);
  EXPECT_FALSE(calc_host->Modified());
  // The value is stored and readable although the record does not count as modified.
  EXPECT_EQ(calc->AsInteger(), 3);
}

TEST_F(FieldTest, ABlobIsReadAndWrittenThroughOneStreamEachAndClosedWhenModified) {
  auto* note = static_cast<TBlobField*>(F(u"NOTE"));
  EXPECT_TRUE(note->IsNull());
  EXPECT_TRUE(VarIsNull(note->Value()));
  // Asking a blob with no data for IsNull or Value opens no stream.
  EXPECT_EQ(host_->blob_streams, 0);
  note->SetAsString(u"hello");
  EXPECT_TRUE(note->Modified());
  EXPECT_EQ(note->AsString(), u"hello");
  EXPECT_EQ(VarType(note->Value()), varUString);
  // One stream for the write, one for AsString and one for Value make 3; IsNull and Modified add
  // none.
  EXPECT_EQ(host_->blob_streams, 3);
  EXPECT_TRUE(host_->Writes().empty());
  note->FreeBuffers();
  EXPECT_FALSE(note->Modified());
  // FreeBuffers closes the blob only if it was modified and resets that flag, so the second call
  // does nothing and the count stays at 1.
  EXPECT_EQ(host_->close_blob_calls, 1);
  note->FreeBuffers();
  EXPECT_EQ(host_->close_blob_calls, 1);
  note->Clear();
  EXPECT_TRUE(note->IsNull());
}

TEST_F(FieldTest, AssignCopiesAValueOrClearsForNil) {
  TField* id = F(u"ID");
  TField* name = F(u"NAME");
  name->SetAsString(u"17");
  // The value is converted on the way: the text "17" becomes the integer 17.
  id->Assign(name);
  EXPECT_EQ(id->AsInteger(), 17);
  id->Assign(nullptr);
  EXPECT_TRUE(id->IsNull());
}

}  // namespace
}  // namespace vcl
