/*
 * Checks the dataset's buffer layout, moves, editing, database use, provider calls and BLOB
 * streams over a fake driver that keeps its rows in memory. The tests share a fixture that hangs
 * the session, the database and a sample table on one form and leaves the table closed, so
 * buffers, flags and handlers can be set before it opens. Where the order of calls matters, a
 * recorder turns driver operations into lines to compare. Two tests run seeded random steps, one
 * against a limit on stored BLOB values and one against a plain vector. At the end the general
 * conformance suite runs over the same kind of table.
 */
#include "components/core/data_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "components/core/blob_stream.h"
#include "components/core/database.h"
#include "components/core/db_errors.h"
#include "components/core/index_defs.h"
#include "components/core/session.h"
#include "components/core/testing/fake_driver.h"
#include "components/core/testing/mem_vl_data_set.h"
#include "components/core/testing/trace_folder.h"
#include "components/core/trace.h"
#include "platform/vcl/db/blob_fields.h"
#include "platform/vcl/db/data_link.h"
#include "platform/vcl/db/data_source.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/db/fields.h"
#include "platform/vcl/db/numeric_fields.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/forms/form.h"
#include "platform/vcl/forms/screen.h"
#include "platform/vcl/rtl/bcd.h"
#include "platform/vcl/rtl/currency.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/numbers.h"
#include "platform/vcl/testing/data_set_conformance.h"
#include "platform/vcl/testing/hook_recorder.h"
#include "platform/win32/utf.h"

namespace vl {

// The conformance suite's datasets, over the fake driver's sessions.
struct MemVlFactory {
  // Builds one sample dataset for each call. The driver is a function-local static, so it is
  // created once, before the first dataset, and is never freed.
  static vcl::TDataSet* Make() {
    static testing::FakeDriver* driver = new testing::FakeDriver();  // lives for the suite
    (void)driver;
    return testing::NewSampleMemVlDataSet();
  }
};

namespace {

using testing::TFakeDatabase;
using testing::TFakeSession;
using testing::TMemVlDataSet;

// Turns an expected failure into its message. When nothing is raised, the marker text makes the
// comparison fail with something readable.
vcl::String MessageOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const vcl::Exception& error) {
    return error.Message();
  }
  return u"(no error)";
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Session S1, Database1 ("MYDB") and Table1 (the sample rows) on Form1.
class VlDataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form1_ = vcl::New<vcl::TForm>(nullptr);
    form1_->SetName(u"Form1");
    session_ = vcl::New<TFakeSession>(form1_);
    session_->SetName(u"Session1");
    session_->SetSessionName("S1");
    database_ = vcl::New<TFakeDatabase>(form1_);
    database_->SetName(u"Database1");
    database_->SetDatabaseName("MYDB");
    // Stays closed here, because several tests change its setup or its data link before opening.
    table_ = testing::NewSampleMemVlDataSet(form1_);
    table_->SetSessionName("S1");
    table_->SetDatabaseName("MYDB");
  }
  void TearDown() override {
    // The link is created without an owner, so freeing the form wouldn't free it. It has to be
    // detached and freed while the data source still exists.
    TearDownLink();
    vcl::Free(form1_);
  }

  // Opens with a data link of `buffers` records.
  void OpenWith(int32_t buffers) {
    source_ = vcl::New<vcl::TDataSource>(form1_);
    link_ = vcl::New<vcl::TDataLink>();
    source_->SetDataSet(table_);
    link_->SetDataSource(source_);
    // The buffer count is set before Open, so the table opens with a ring of that many records.
    link_->SetBufferCount(buffers);
    table_->Open();
  }
  void TearDownLink() {
    if (link_ == nullptr) return;
    link_->SetDataSource(nullptr);
    vcl::Free(link_);
    // Lets a test take the link down early and TearDown call this again without a second free.
    link_ = nullptr;
  }
  vcl::String Name() { return table_->FieldByName(u"Name")->AsString(); }
  vcl::TBlobField* Data() { return static_cast<vcl::TBlobField*>(table_->FieldByName(u"Data")); }
  vcl::TRecordBuffer Active() { return table_->ActiveBuffer(); }
  // Table1 without fields or rows, in place of the sample.
  TMemVlDataSet* Fresh() {
    // The old table goes first, since two components of one owner can't both be named Table1. The
    // new one keeps that name so the expected messages still fit, but gets no session or database
    // name.
    vcl::Free(table_);
    table_ = vcl::New<TMemVlDataSet>(form1_);
    table_->SetName(u"Table1");
    return table_;
  }

  testing::FakeDriver driver_;
  vcl::TForm* form1_ = nullptr;
  TFakeSession* session_ = nullptr;
  TFakeDatabase* database_ = nullptr;
  TMemVlDataSet* table_ = nullptr;
  vcl::TDataSource* source_ = nullptr;
  vcl::TDataLink* link_ = nullptr;
};

// Layout.

TEST_F(VlDataSetTest, LayoutPlacesCacheTrailerAndBookmarkAfterTheRecord) {
  TMemVlDataSet* plain = Fresh();
  plain->FieldDefs()->Add(u"A", vcl::ftInteger);
  plain->SetExtraRecordBytes(5);  // 4 bytes of A, its state byte, 5 more: 10
  plain->Open();
  EXPECT_EQ(10, plain->RecordSizeField());
  EXPECT_EQ(10, plain->BlobCacheOfs());
  // Without BLOB fields the cache takes no room, so the trailer also starts at 10. It is 8 bytes
  // long, which puts the bookmark at 18, and 4 bookmark bytes end the buffer at 22.
  EXPECT_EQ(10, plain->RecInfoOfs());
  EXPECT_EQ(18, plain->BookmarkOfs());
  EXPECT_EQ(22, plain->RecBufSize());
}

TEST_F(VlDataSetTest, LayoutWithCalculatedAndBlobFields) {
  TMemVlDataSet* data_set = Fresh();
  data_set->FieldDefs()->Add(u"B1", vcl::ftBlob);
  data_set->FieldDefs()->Add(u"B2", vcl::ftBlob);
  data_set->SetExtraRecordBytes(8);  // two state bytes, 8 more: 10
  auto* b1 = vcl::New<vcl::TBlobField>(data_set);
  b1->SetFieldName(u"B1");
  b1->SetDataSet(data_set);
  auto* b2 = vcl::New<vcl::TBlobField>(data_set);
  b2->SetFieldName(u"B2");
  b2->SetDataSet(data_set);
  auto* calc = vcl::New<vcl::TIntegerField>(data_set);  // 4 bytes and its null byte: 5
  calc->SetFieldName(u"C");
  calc->SetFieldKind(vcl::fkCalculated);
  calc->SetDataSet(data_set);
  data_set->Open();
  ASSERT_EQ(5, data_set->CalcFieldsSize());
  // The calculated area follows the 10 record bytes: 10 + 5 = 15. Two cache slots of 8 bytes lead
  // to 31, the trailer of 8 to 39 and the bookmark of 4 to 43.
  EXPECT_EQ(15, data_set->BlobCacheOfs());
  EXPECT_EQ(31, data_set->RecInfoOfs());
  EXPECT_EQ(39, data_set->BookmarkOfs());
  EXPECT_EQ(43, data_set->RecBufSize());
}

TEST_F(VlDataSetTest, RecordTooLargeRefusesTheOpenAndKeepsThePositions) {
  TMemVlDataSet* wide = Fresh();
  wide->FieldDefs()->Add(u"A", vcl::ftInteger);
  // A and its state byte take 5, so the record alone is 65,500 bytes. With the 8 byte trailer and
  // 40 bookmark bytes the buffer would need 65,548.
  wide->SetExtraRecordBytes(65500 - 5);
  wide->SetBookmarkBytes(40);
  EXPECT_EQ(vcl::String(u"Record too large. Component is Table1, owned by Form1"), MessageOf([&] { wide->Open(); }));
  EXPECT_FALSE(wide->Active());
  // A refused open must not leave half-computed positions, so these are still at their initial
  // zero.
  EXPECT_EQ(0, wide->RecBufSize());
  EXPECT_EQ(0, wide->BookmarkOfs());
}

// Buffers.

TEST_F(VlDataSetTest, BufferOperationsTouchOnlyTheirPart) {
  table_->Open();
  vcl::TRecordBuffer buffer = table_->AllocRecordBuffer();
  const auto size = static_cast<size_t>(table_->RecBufSize());
  EXPECT_TRUE(std::all_of(buffer, buffer + size, [](uint8_t b) { return b == 0; }));
  // A pattern that isn't zero shows which bytes the next call writes.
  std::memset(buffer, 0xAB, size);
  table_->InternalInitRecord(buffer);
  EXPECT_TRUE(std::all_of(buffer, buffer + table_->RecordSizeField(), [](uint8_t b) { return b == 0; }));
  // The first byte past the record keeps the pattern: InternalInitRecord clears the record and
  // nothing behind it.
  EXPECT_EQ(0xAB, buffer[table_->RecordSizeField()]);
  std::memset(buffer, 0xAB, size);
  table_->InitRecord(buffer);
  // InitRecord goes further and also stamps the trailer, with no record number and the flag for an
  // inserted record.
  EXPECT_EQ(-1, table_->RecInfoOf(buffer).RecordNumber);
  EXPECT_EQ(vcl::bfInserted, table_->RecInfoOf(buffer).BookmarkFlag);
  table_->FreeRecordBuffer(buffer);
  // The call also nulls the caller's pointer.
  EXPECT_EQ(nullptr, buffer);
}

TEST_F(VlDataSetTest, SetBlobDataWritesOnlyTheActiveBuffer) {
  OpenWith(3);
  vcl::TRecordBuffer other = table_->Buffers(1);
  ASSERT_NE(other, Active());
  // A write to a buffer that isn't the active one is dropped without an error, so the read after
  // it finds nothing.
  table_->SetBlobData(Data(), other, Bytes("x"));
  EXPECT_TRUE(table_->GetBlobDataOf(Data(), other).empty());
  table_->SetBlobData(Data(), Active(), Bytes("y"));
  EXPECT_EQ(Bytes("y"), table_->GetBlobDataOf(Data(), Active()));
  TearDownLink();
}

TEST_F(VlDataSetTest, AReusedBufferNeverShowsThePreviousRecordsBlob) {
  table_->Open();
  // Three more rows, so that moving to the end replaces the contents of all three buffers.
  for (int i = 4; i <= 6; ++i) table_->AppendRecord({i, u"r", "new" + std::to_string(i)});
  table_->Close();
  OpenWith(3);
  EXPECT_EQ(vcl::String(u"blob1"), Data()->AsString());  // cached in its buffer
  // Makes sure the first record's value really was cached; without that the loop after Last would
  // prove nothing.
  ASSERT_FALSE(table_->GetBlobDataOf(Data(), Active()).empty());
  table_->Last();  // the ring now holds r4..r6 only
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(table_->GetBlobDataOf(Data(), table_->Buffers(i)).empty());
  vcl::Scoped<TVlBlobStream> stream(static_cast<TVlBlobStream*>(table_->CreateBlobStream(Data(), vcl::bmRead)));
  // The active buffer has no cached value, so the stream must fetch r6's data from the driver.
  EXPECT_FALSE(stream->Cached());
  std::string read(static_cast<size_t>(stream->Size()), '\0');
  stream->ReadBuffer(read.data(), static_cast<int32_t>(read.size()));
  EXPECT_EQ("new6", read);
  stream.reset();
  TearDownLink();
}

TEST_F(VlDataSetTest, RandomScrollsEditsAndBlobWritesKeepTheStoreBounded) {
  table_->Open();
  for (int i = 4; i <= 20; ++i) table_->AppendRecord({i, u"r", "b"});
  table_->Close();
  OpenWith(3);
  // A fixed seed makes a failing sequence repeatable.
  std::mt19937 random(74);
  size_t most = 0;
  for (int step = 0; step < 10000; ++step) {
    switch (random() % 5) {
      // Moves by -3 to 3 rows, also while an edit is open.
      case 0: table_->MoveBy(static_cast<int32_t>(random() % 7) - 3); break;
      case 1: (void)Data()->AsString(); break;
      case 2:
        table_->Edit();
        // Lengths from 0 to 39, so empty values are written too.
        Data()->SetAsString(vcl::String(static_cast<size_t>(random() % 40), u'q'));
        break;
      case 3: table_->Cancel(); break;
      default:
        // Post is called in edit state alone, as it would raise while browsing.
        if (table_->State() == vcl::dsEdit) table_->Post();
        break;
    }
    // Follows the peak rather than the final count, since a store that grew and was swept late
    // would look fine at the end.
    most = std::max(most, table_->BlobStore().Count());
  }
  table_->Cancel();
  EXPECT_LE(most, TBlobStore::kSweepThreshold + 1 + 8);
  // A raw copy of a buffer (as a journal keeps) that is registered keeps its value.
  (void)Data()->AsString();
  vcl::TRecordBuffer copy = table_->AllocRecordBuffer();
  // Copies the cache slot byte by byte, so the store can't know about this second reference until
  // the buffer is registered as a root.
  std::memcpy(copy, Active(), static_cast<size_t>(table_->RecBufSize()));
  table_->RegisterBlobRoot(copy);
  TearDownLink();
  table_->Close();
  // Closing drops the values of the table's own buffers. The one that the registered copy refers
  // to remains.
  EXPECT_EQ(1u, table_->BlobStore().Count());
  table_->UnregisterBlobRoot(copy);
  delete[] copy;  // its fields are gone: the slot is left as it was
  // Once the root is gone, another open and close lets the store drop the last value.
  table_->Open();
  table_->Close();
  EXPECT_EQ(0u, table_->BlobStore().Count());
}

TEST_F(VlDataSetTest, ActiveRecordBufferByState) {
  table_->Open();
  vcl::TRecordBuffer filter = table_->AllocRecordBuffer();
  // The test supplies the filter buffer itself, so the dsFilter case has a known pointer to
  // expect.
  table_->SetFilterBuffer(filter);
  struct Case {
    vcl::TDataSetState state;
    vcl::TRecordBuffer expected;
  };
  const Case cases[] = {
      {vcl::dsBrowse, Active()},          {vcl::dsEdit, Active()},    {vcl::dsInsert, Active()},
      {vcl::dsNewValue, Active()},        {vcl::dsCalcFields, table_->CalcBuffer()},
      {vcl::dsFilter, filter},            {vcl::dsOldValue, nullptr}, {vcl::dsSetKey, nullptr},
  };
  for (const Case& c : cases) {
    table_->ForceState(c.state);
    // Starts as a pointer that is neither null nor valid, so a null result proves that the call
    // wrote it.
    vcl::TRecordBuffer buffer = reinterpret_cast<vcl::TRecordBuffer>(1);
    EXPECT_EQ(c.expected != nullptr, table_->GetActiveRecBuf(buffer)) << vqwin::to_utf8_replacing(vcl::Name(c.state));
    EXPECT_EQ(c.expected, buffer);
  }
  table_->ForceState(vcl::dsBrowse);
  // Detached before it is freed, so the table doesn't keep a dangling pointer.
  table_->SetFilterBuffer(nullptr);
  table_->FreeRecordBuffer(filter);
  while (!table_->IsEmpty()) table_->Delete();
  // With all rows deleted, even browse state has no active record: the answer is false and the
  // pointer is nulled.
  vcl::TRecordBuffer buffer = Active();
  EXPECT_FALSE(table_->GetActiveRecBuf(buffer));
  EXPECT_EQ(nullptr, buffer);
}

TEST_F(VlDataSetTest, CurrentRecordOfAnUnpostedInsertIsNotRead) {
  vcl::testing::HookRecorder recorder;
  table_->Open();
  table_->SetRecorder(&recorder);
  table_->Insert();
  // Drops the lines of the insert itself, so any line left afterwards would come from
  // GetCurrentRecord reaching the driver.
  recorder.Clear();
  vcl::TRecordBuffer scratch = table_->AllocRecordBuffer();
  EXPECT_FALSE(table_->GetCurrentRecord(scratch));
  EXPECT_TRUE(recorder.Lines().empty()) << recorder.Text();
  table_->FreeRecordBuffer(scratch);
  table_->Cancel();
  // The earlier buffer was freed, so a new one is allocated within the call. After Cancel the
  // current record is a stored one again and can be read.
  EXPECT_TRUE(table_->GetCurrentRecord(scratch = table_->AllocRecordBuffer()));
  table_->FreeRecordBuffer(scratch);
  table_->Next();
  // Next goes from row 1 to row 2, so reading the current record didn't disturb the position.
  EXPECT_EQ(2, table_->RecNo());
  table_->SetRecorder(nullptr);
}

TEST_F(VlDataSetTest, BcdPassesThroughTextBothWays) {
  auto* field = vcl::New<vcl::TBCDField>(form1_);
  field->SetFieldName(u"Amount");
  const vcl::Currency value = vcl::StrToCurr(u"1.5");
  vcl::TBcd bcd;
  table_->DataConvert(field, &value, &bcd, true);
  // 1.5 has two digits, one of them after the point. The mask 0x3F keeps the six bits that hold
  // the number of decimal places and drops the sign and special bits.
  EXPECT_EQ(2, bcd.Precision);
  EXPECT_EQ(1, bcd.SignSpecialPlaces & 0x3F);
  vcl::Currency back;
  table_->DataConvert(field, &bcd, &back, false);
  EXPECT_EQ(vcl::String(u"1.5"), vcl::CurrToStr(back));
}

TEST_F(VlDataSetTest, StateValuesNeedCachedUpdatesAndModifyMayComeFromTheHandler) {
  table_->Open();
  // Old and new values are refused both for reading and for writing while cached updates are off.
  EXPECT_EQ(vcl::String(u"Not in cached update mode. Component is Table1, owned by Form1"),
            MessageOf([&] { table_->GetStateFieldValue(vcl::dsOldValue, table_->FieldByName(u"Id")); }));
  EXPECT_EQ(vcl::String(u"Not in cached update mode. Component is Table1, owned by Form1"),
            MessageOf([&] { table_->SetStateFieldValue(vcl::dsNewValue, table_->FieldByName(u"Id"), 1); }));
  // The driver's own answer is no. With cached updates on and an update handler assigned, the
  // dataset can be modified all the same.
  table_->SetCanModifyField(false);
  EXPECT_FALSE(table_->CanModify());
  table_->SetCachedUpdates(true);
  table_->OnUpdateRecord() = [](vcl::TDataSet*, vcl::TUpdateKind, vcl::TUpdateAction&) {};
  EXPECT_TRUE(table_->CanModify());
  table_->SetCachedUpdates(false);
}

// Open, close and moves.

TEST_F(VlDataSetTest, OpenRunsTheDriverWorkThenTheBaseAndCloseUnbinds) {
  vcl::testing::HookRecorder recorder;
  // Attach records the dataset's events and SetRecorder the driver's operations. Both write to one
  // list, which is what makes their order comparable.
  recorder.Attach(table_);
  table_->SetRecorder(&recorder);
  table_->Open();
  const std::vector<std::string> head(recorder.Lines().begin(), recorder.Lines().begin() + 5);
  EXPECT_EQ((std::vector<std::string>{"BeforeOpen", "InternalOpen", "InitBufferPointers", "VlInternalMoveFirst(true)",
                                      "PrepareCursor"}),
            head)
      << recorder.Text();
  EXPECT_NE(std::find(recorder.Lines().begin(), recorder.Lines().end(), "AfterOpen"), recorder.Lines().end());
  EXPECT_NE(std::find(recorder.Lines().begin(), recorder.Lines().end(), "VlGetRecord(B0,gmNext)=grOK"),
            recorder.Lines().end());
  EXPECT_TRUE(table_->CanModifyField());
  // Set by hand, so that Close can be seen to clear it.
  table_->SetExpIndex(true);
  table_->Close();
  EXPECT_FALSE(table_->ExpIndex());
  EXPECT_FALSE(table_->CanModifyField());
  // The table made its fields when it opened, so closing removes them again.
  EXPECT_EQ(0, table_->FieldCount());
  table_->SetRecorder(nullptr);
}

TEST_F(VlDataSetTest, FilteredFirstShowsTheHourGlassAndRestoresItEvenWhenTheMoveRaises) {
  session_->SetSQLHourGlass(true);
  table_->Open();
  bool waited = false;
  table_->SetOnFilterRecord([&](vcl::TDataSet*, bool& accept) {
    // Looks at the cursor from inside the move and remembers if it was the wait cursor even once.
    waited = waited || vcl::Screen()->Cursor() == -17;
    accept = true;
  });
  table_->SetFiltered(true);
  const vcl::TCursor before = vcl::Screen()->Cursor();
  table_->First();
  EXPECT_TRUE(waited);
  EXPECT_EQ(before, vcl::Screen()->Cursor());
  // Makes the next move to the last row raise inside the driver. The cursor must be restored on
  // that path too.
  table_->AddFault("VlInternalMoveLast", 1, TMemVlDataSet::FaultKind::kRaise);
  EXPECT_THROW(table_->Last(), vcl::EDatabaseError);
  EXPECT_EQ(before, vcl::Screen()->Cursor());
  table_->SetFiltered(false);
  waited = false;
  vcl::TCursor seen = vcl::crDefault;
  // With the filter off, the cursor is watched from the scroll events instead, and First must
  // leave it alone.
  table_->AfterScroll = [&](vcl::TDataSet*) { seen = vcl::Screen()->Cursor(); };
  table_->BeforeScroll = table_->AfterScroll;
  table_->First();
  EXPECT_EQ(before, seen);
}

TEST_F(VlDataSetTest, EditingHooksReachTheirDriverOperations) {
  vcl::testing::HookRecorder recorder;
  table_->Open();
  table_->SetRecorder(&recorder);
  const auto ran = [&](const std::string& line) {
    const bool found = std::find(recorder.Lines().begin(), recorder.Lines().end(), line) != recorder.Lines().end();
    // Empties the list after each question, so a later answer can't be met by a line from an
    // earlier operation.
    recorder.Clear();
    return found;
  };
  table_->Edit();
  EXPECT_TRUE(ran("VlInternalEdit"));
  table_->Cancel();
  EXPECT_TRUE(ran("VlInternalCancel"));
  table_->Edit();
  table_->Post();
  EXPECT_TRUE(ran("VlInternalPost"));
  table_->Insert();
  EXPECT_TRUE(ran("VlInternalInsert"));
  table_->Cancel();
  table_->Delete();
  EXPECT_TRUE(ran("VlInternalDelete"));
  // AppendRecord hands the whole record over in one driver call; the argument true says that it
  // goes to the end.
  table_->AppendRecord({7, u"r7", vcl::Null()});
  EXPECT_TRUE(ran("VlInternalAddRecord(true)"));
  // Set by hand to show that a refresh clears it.
  table_->SetIsDatasetEmpty(true);
  table_->Refresh();
  EXPECT_TRUE(ran("VlInternalRefresh"));
  EXPECT_FALSE(table_->IsDatasetEmpty());
  table_->SetRecorder(nullptr);
}

TEST_F(VlDataSetTest, AbstractOperationsRaise) {
  // The plain base class has no driver, so its driver operations raise, while the two settings
  // checked last have usable defaults.
  auto* bare = vcl::New<TVlDataSet>(form1_);
  EXPECT_THROW(bare->VlInternalMoveFirst(true), vcl::EAbstractError);
  EXPECT_THROW(bare->VlInternalPost(), vcl::EAbstractError);
  EXPECT_THROW(bare->IsHandleNull(), vcl::EAbstractError);
  EXPECT_THROW(bare->GetSessions(), vcl::EAbstractError);
  EXPECT_TRUE(bare->AreBookMarksEnabled());
  EXPECT_TRUE(bare->CacheBlobs());
}

// Binding.

TEST_F(VlDataSetTest, DatabaseNameChangesAreCheckedAndSignalled) {
  int events = 0;
  source_ = vcl::New<vcl::TDataSource>(form1_);
  source_->SetDataSet(table_);
  source_->OnDataChange = [&](vcl::TObject*, vcl::TField*) { ++events; };
  // Assigning the name it already has must not reach the data source.
  table_->SetDatabaseName("MYDB");
  EXPECT_EQ(0, events);
  // Any held flag keeps the database in use, and the name can't change until that flag is cleared.
  table_->SetDBFlag(3, true);
  EXPECT_EQ(vcl::String(u"Cannot perform this operation on an open database. Component is Table1, owned by Form1"),
            MessageOf([&] { table_->SetDatabaseName("OTHER"); }));
  table_->SetDBFlag(3, false);
  table_->SetDatabaseName("TEMPDB");  // a temporary database of that name comes with the use
  TVlAbsDatabase* temporary = table_->OpenDatabase();
  ASSERT_TRUE(temporary->Temporary());
  table_->CloseDatabase(temporary);
  // The temporary database outlives its last use. Pointing the table at another name is what
  // removes it.
  ASSERT_NE(nullptr, session_->FindDatabase("TEMPDB"));
  table_->SetDatabaseName("MYDB");
  EXPECT_EQ(nullptr, session_->FindDatabase("TEMPDB"));
}

TEST_F(VlDataSetTest, DatabaseFlagsHoldOneUse) {
  // SetDBFlag answers the flag's earlier value, so false means that it was clear before this call.
  EXPECT_FALSE(table_->SetDBFlag(3, true));
  EXPECT_FALSE(table_->SetDBFlag(10, true));
  // Two flags are set but the database counts a single use, taken with the first flag.
  EXPECT_EQ(1, database_->RefCount());
  EXPECT_EQ(1, database_->DataSetCount());
  EXPECT_EQ(database_, table_->Database());
  EXPECT_TRUE(table_->SetDBFlag(10, false));
  // Flag 3 is still set, so clearing flag 10 doesn't release the use.
  EXPECT_EQ(1, database_->RefCount());
  (void)table_->PSIsSQLBased();
  // PSIsSQLBased sets and restores flag 10 itself. These two checks read the flag back, once after
  // it was clear and once after it was set.
  EXPECT_FALSE(table_->SetDBFlag(10, true));  // left clear as it was
  (void)table_->PSIsSQLBased();
  EXPECT_TRUE(table_->SetDBFlag(10, false));  // left set as it was
  EXPECT_TRUE(table_->SetDBFlag(3, false));
  // Clearing the last flag gives up the use and takes the table off the database's list.
  EXPECT_EQ(0, database_->RefCount());
  EXPECT_EQ(0, database_->DataSetCount());
  // Flag numbers out of range are ignored: they answer false, take no use and aren't remembered.
  EXPECT_FALSE(table_->SetDBFlag(20, true));
  EXPECT_FALSE(table_->SetDBFlag(-1, true));
  EXPECT_EQ(0, database_->RefCount());
  EXPECT_FALSE(table_->SetDBFlag(20, false));
}

TEST_F(VlDataSetTest, ReadingTheDatabaseOpensAtMostOneUse) {
  TVlAbsDatabase* first = table_->Database();
  TVlAbsDatabase* second = table_->Database();
  EXPECT_EQ(first, second);
  // Reading the property twice must not add up uses.
  EXPECT_LE(database_->RefCount(), 1);
  EXPECT_EQ(session_, table_->DBSession());
}

// Provider support.

TEST_F(VlDataSetTest, ProviderUpdateRecordAnswersTheHandlersAction) {
  // Without a handler the answer is false, which leaves the update to the provider.
  EXPECT_FALSE(table_->PSUpdateRecord(vcl::ukModify, table_));
  vcl::TUpdateAction answer = vcl::uaSkip;
  vcl::TDataSet* sender = nullptr;
  table_->OnUpdateRecord() = [&](vcl::TDataSet* data_set, vcl::TUpdateKind, vcl::TUpdateAction& action) {
    // The handler finds the action preset to failure, so it must set uaApplied itself to claim the
    // update.
    EXPECT_EQ(vcl::uaFail, action);
    sender = data_set;
    action = answer;
  };
  auto* delta = vcl::New<TMemVlDataSet>(form1_);
  EXPECT_FALSE(table_->PSUpdateRecord(vcl::ukModify, delta));
  // The handler is given the delta dataset, not the table whose handler it is.
  EXPECT_EQ(delta, sender);
  answer = vcl::uaApplied;
  EXPECT_TRUE(table_->PSUpdateRecord(vcl::ukInsert, delta));
  EXPECT_EQ(vcl::String(u"\""), table_->PSGetQuoteChar());
}

TEST_F(VlDataSetTest, ProviderUpdateExceptionTakesTheEngineCode) {
  EVlDBEngineError engine(table_);
  // Each error record adds itself to the exception passed as its owner. The first one, 7013,
  // supplies the code and the second is ignored.
  vcl::New<TVlDBError>(&engine, 7013, "first");
  vcl::New<TVlDBError>(&engine, 1, "second");
  const vcl::EUpdateError previous(u"p", u"", 5, 0, nullptr);
  EXPECT_EQ(7013, table_->PSGetUpdateException(engine, &previous).ErrorCode());
  // The code of the previous error, 5, is carried along; without a previous error it is 0.
  EXPECT_EQ(5, table_->PSGetUpdateException(engine, &previous).PreviousError());
  EXPECT_EQ(0, table_->PSGetUpdateException(engine, nullptr).PreviousError());
  const EVlDBEngineError empty(table_);
  EXPECT_EQ(0, table_->PSGetUpdateException(empty, nullptr).ErrorCode());
  const vcl::EConvertError other(u"bad");
  // An error that isn't from the engine goes through the inherited conversion, which keeps its
  // message and the previous code.
  const vcl::EUpdateError platform = table_->PSGetUpdateException(other, &previous);
  EXPECT_EQ(vcl::String(u"bad"), platform.Message());
  EXPECT_EQ(5, platform.PreviousError());
}

TEST_F(VlDataSetTest, ProviderTransactionsHoldFlagTen) {
  // Opened directly, so the database has a use count of its own. The count taken below is what
  // each finished transaction must return to.
  database_->Open();
  EXPECT_FALSE(table_->PSInTransaction());
  const int32_t uses = database_->RefCount();
  table_->PSStartTransaction();
  EXPECT_TRUE(table_->PSInTransaction());
  table_->PSEndTransaction(true);
  EXPECT_FALSE(table_->PSInTransaction());
  // Clearing doubles as a probe: an answer of false shows that PSEndTransaction had already
  // cleared the flag.
  EXPECT_FALSE(table_->SetDBFlag(10, false));
  EXPECT_EQ(uses, database_->RefCount());
  table_->PSStartTransaction();
  table_->PSEndTransaction(false);
  EXPECT_FALSE(table_->SetDBFlag(10, false));
  table_->SetSessionName("NOSESSION");
  // No session has this name, so the start fails with an error. The flag must not stay set after
  // that.
  EXPECT_THROW(table_->PSStartTransaction(), vcl::EDatabaseError);
  EXPECT_FALSE(table_->SetDBFlag(10, false));
}

// A database whose transaction calls raise while `failing` is set.
class FailingDatabase : public TFakeDatabase {
 public:
  void StartTransaction() override {
    // Raises before the inherited call, so the fake's transaction state doesn't change.
    if (failing) throw vcl::EDatabaseError(u"no start");
    TFakeDatabase::StartTransaction();
  }
  void EndTransaction(TTransEnd end) override {
    if (failing) throw vcl::EDatabaseError(u"no end");
    TFakeDatabase::EndTransaction(end);
  }
  // Switched by the test between calls, so the start can succeed and the end then fail.
  bool failing = false;
};

TEST_F(VlDataSetTest, ProviderTransactionsReleaseFlagTenWhenTheDatabaseRaises) {
  auto* failing = vcl::New<FailingDatabase>(form1_);
  failing->SetName(u"Database2");
  failing->SetDatabaseName("FAILDB");
  table_->SetDatabaseName("FAILDB");
  EXPECT_FALSE(table_->PSInTransaction());
  // Asking about a transaction must not take a use of the database.
  EXPECT_EQ(0, failing->RefCount());
  failing->failing = true;
  EXPECT_THROW(table_->PSStartTransaction(), vcl::EDatabaseError);
  EXPECT_FALSE(table_->SetDBFlag(10, false));
  EXPECT_EQ(0, failing->RefCount());
  failing->failing = false;
  // This start succeeds and holds flag 10, so the failing end that follows has something to
  // release.
  table_->PSStartTransaction();
  failing->failing = true;
  EXPECT_THROW(table_->PSEndTransaction(true), vcl::EDatabaseError);
  EXPECT_FALSE(table_->SetDBFlag(10, false));
  EXPECT_EQ(0, failing->RefCount());
  failing->failing = false;  // its disconnect rolls back
}

TEST_F(VlDataSetTest, ProviderResetRefreshesAndGoesFirst) {
  table_->Open();
  table_->Last();
  // Set so that the refresh inside PSReset leaves a trace: it clears the flag, and First then
  // brings back r1.
  table_->SetIsDatasetEmpty(true);
  table_->PSReset();
  EXPECT_FALSE(table_->IsDatasetEmpty());
  EXPECT_EQ(vcl::String(u"r1"), Name());
}

// BLOB stream.

TEST_F(VlDataSetTest, BlobStreamSeeks) {
  table_->Open();
  table_->Edit();
  // The stream reads the 100 characters of the open edit, before any Post.
  Data()->SetAsString(vcl::String(100, u'x'));
  vcl::Scoped<vcl::TStream> stream(table_->CreateBlobStream(Data(), vcl::bmRead));
  EXPECT_EQ(3, stream->Seek(3, 0));
  // Relative to the current position, 3 - 5 would be -2, which is held at 0.
  EXPECT_EQ(0, stream->Seek(-5, 1));
  EXPECT_EQ(100, stream->Seek(0, 2));
  EXPECT_EQ(90, stream->Seek(10, 2));  // from the end, a positive offset counts back
  // Origin 7 is none of the known ones, so the position stays at 90.
  EXPECT_EQ(90, stream->Seek(1, 7));
  stream.reset();
  table_->Cancel();
}

TEST_F(VlDataSetTest, BlobStreamChecksStateAndField) {
  table_->Open();
  vcl::TRecordBuffer filter = Active();
  // The active buffer stands in for the filter buffer, so the state alone decides the outcome.
  table_->SetFilterBuffer(filter);
  table_->ForceState(vcl::dsFilter);
  EXPECT_EQ(vcl::String(u"Cannot access field 'Data' in a filter. Component is Table1, owned by Form1"),
            MessageOf([&] { vcl::Free(table_->CreateBlobStream(Data(), vcl::bmRead)); }));
  table_->ForceState(vcl::dsBrowse);
  table_->SetFilterBuffer(nullptr);
  EXPECT_EQ(vcl::String(u"Dataset not in edit or insert mode. Component is Table1, owned by Form1"),
            MessageOf([&] { vcl::Free(table_->CreateBlobStream(Data(), vcl::bmWrite)); }));
  Data()->SetReadOnly(true);
  // The table is still browsing, yet the message is about the field: the read-only check comes
  // before the one on the state.
  EXPECT_EQ(vcl::String(u"Field 'Data' cannot be modified. Component is Table1, owned by Form1"),
            MessageOf([&] { vcl::Free(table_->CreateBlobStream(Data(), vcl::bmWrite)); }));
  Data()->SetReadOnly(false);
  (void)Data()->AsString();
  ASSERT_FALSE(table_->GetBlobDataOf(Data(), Active()).empty());
  table_->Edit();
  auto* writer = static_cast<TVlBlobStream*>(table_->CreateBlobStream(Data(), vcl::bmWrite));
  // Opening for writing discards the cached value at once, before a single byte is written.
  EXPECT_TRUE(table_->GetBlobDataOf(Data(), Active()).empty());
  vcl::Free(writer);
  table_->Cancel();
}

TEST_F(VlDataSetTest, BlobReadOfANullFieldIsCached) {
  table_->Open();
  table_->AppendRecord({9, u"r9", vcl::Null()});
  table_->Last();
  ASSERT_TRUE(Data()->IsNull());
  vcl::Scoped<TVlBlobStream> stream(static_cast<TVlBlobStream*>(table_->CreateBlobStream(Data(), vcl::bmRead)));
  // A null value counts as cached, so reading the field again doesn't need the driver.
  EXPECT_TRUE(stream->Cached());
  stream.reset();
  // With caching off, the same null field gives a stream that isn't cached.
  table_->SetCacheBlobs(false);
  stream.reset(static_cast<TVlBlobStream*>(table_->CreateBlobStream(Data(), vcl::bmRead)));
  EXPECT_FALSE(stream->Cached());
}

TEST_F(VlDataSetTest, AModifiedStreamReportsTheChangeAndShowsARaise) {
  table_->Open();
  table_->Edit();
  std::vector<std::string> events;
  source_ = vcl::New<vcl::TDataSource>(form1_);
  source_->SetDataSet(table_);
  bool raise = false;
  source_->OnDataChange = [&](vcl::TObject*, vcl::TField* field) {
    // A change of one field arrives with that field, and a change of the whole record arrives with
    // null, noted as a dash.
    events.push_back(field != nullptr ? vqwin::to_utf8_replacing(field->FieldName()) : "-");
    if (raise) throw vcl::EConvertError(u"listener");
  };
  {
    // The stream reports the change when it is destroyed, so the inner block has to end before the
    // events are checked.
    vcl::Scoped<vcl::TStream> stream(table_->CreateBlobStream(Data(), vcl::bmReadWrite));
    stream->WriteBuffer("abc", 3);
  }
  EXPECT_TRUE(Data()->Modified());
  EXPECT_EQ(std::vector<std::string>{"Data"}, events);
  int shown = 0;
  // An exception must not leave the stream's destructor, so a listener's error goes to the
  // application's handler, counted here.
  vcl::Application()->OnException = [&](vcl::TObject*, const vcl::Exception&) { ++shown; };
  raise = true;
  EXPECT_NO_THROW({
    vcl::Scoped<vcl::TStream> stream(table_->CreateBlobStream(Data(), vcl::bmReadWrite));
    stream->WriteBuffer("d", 1);
  });
  EXPECT_EQ(1, shown);
  // The handler refers to a local counter and the application outlives this test, so it is removed
  // here.
  vcl::Application()->OnException = nullptr;
  raise = false;
  table_->Post();
  // The value went from blob1 to abcb1 with the first stream and to dbcb1 with the second.
  EXPECT_EQ(vcl::String(u"dbcb1"), Data()->AsString());  // read-write streams overwrite in place
}

TEST_F(VlDataSetTest, OpenPathAndBlobSeeksAreTraced) {
  testing::TraceFolder folder;
  SetDiagnose1590_Open(true);
  SetDiagnoseOpen(true);
  SetDiagnoseBlobs(true);
  table_->Open();
  // Taken and given back so that SetDBFlag leaves an entry in the trace.
  table_->SetDBFlag(3, true);
  table_->SetDBFlag(3, false);
  {
    vcl::Scoped<vcl::TStream> stream(table_->CreateBlobStream(Data(), vcl::bmRead));
    stream->Seek(0, 2);
  }
  // The trace switches are global and must be off again before other tests run.
  SetDiagnoseBlobs(false);
  SetDiagnoseOpen(false);
  SetDiagnose1590_Open(false);
  const std::string text = folder.Text();
  for (const char* element :
       {"<diag type=\"1590_open\" meth=\"TVlDataSet.InternalOpen\">",
        "<diag type=\"1590_open\" meth=\"TVlDataSet.InitBufferPointers\">",
        "<diag type=\"1590_open\" meth=\"TVlDataSet.GetRecord\">",
        "<diag type=\"1590_open\" meth=\"TVlDataSet.SetDBFlag\">",
        "<diag type=\"open\" meth=\"TVlDataSet.InternalOpen\">", "<diag type=\"blob\" meth=\"TVlBlobStream.Seek\">",
        "<dump count=\"3\"><state name=\"FCacheBlobs\">true</state>", "<datum name=\"FBlobSize\">5</datum>"}) {
    EXPECT_NE(text.find(element), std::string::npos) << element;
  }
}

// Index definitions.

TEST_F(VlDataSetTest, IndexForFieldsPrefersExactThenPrefixAtAFieldBoundary) {
  vcl::Scoped<TVlIndexDefs> defs(vcl::New<TVlIndexDefs>(table_));
  defs->Add(u"BC", u"A;BC", {});
  // The text A;B begins A;BC, but the match would end inside the name BC, so it doesn't count.
  EXPECT_EQ(nullptr, defs->GetIndexForFields(u"A;B", false));
  vcl::TIndexDef* longer = defs->Add(u"ABC", u"A;B;C", {});
  // Here A;B ends where a field ends, so the longer index serves.
  EXPECT_EQ(longer, defs->GetIndexForFields(u"A;B", false));
  vcl::TIndexDef* exact = defs->Add(u"AB", u"a;b", {});
  // An exact match wins over the prefix match added before it, and the case of the names doesn't
  // matter.
  EXPECT_EQ(exact, defs->GetIndexForFields(u"A;B", false));
  // With true as the second argument the answer is that of the base class.
  EXPECT_EQ(defs->vcl::TIndexDefs::GetIndexForFields(u"A;B", true), defs->GetIndexForFields(u"A;B", true));
  EXPECT_EQ(vcl::String(u"Table1: No index for fields 'Z'"), MessageOf([&] { defs->FindIndexForFields(u"Z"); }));
}

// Sessions and databases.

TEST_F(VlDataSetTest, AutoNamedSessionsNameTheDataSetsBesideThem) {
  // A form of its own, so the session finds just the datasets beside it and not Table1. It belongs
  // to form1_ and is freed with it.
  auto* form2 = vcl::New<vcl::TForm>(form1_);
  form2->SetName(u"Form2");
  auto* table = testing::NewSampleMemVlDataSet(form2);
  auto* session = vcl::New<TFakeSession>(form2);
  session->SetName(u"Session2");
  session->SetAutoSessionName(true);
  // The session passed its generated name to a dataset that was already there; the one created
  // next picks the name up by itself.
  EXPECT_EQ(session->SessionName(), table->SessionName());
  auto* later = vcl::New<TMemVlDataSet>(form2);
  EXPECT_EQ(session->SessionName(), later->SessionName());
}

TEST_F(VlDataSetTest, ADatabaseDisconnectsItsDataSetsLastFirst) {
  vcl::testing::HookRecorder recorder;
  auto* second = testing::NewSampleMemVlDataSet(form1_, u"Table2");
  second->SetSessionName("S1");
  second->SetDatabaseName("MYDB");
  for (TMemVlDataSet* data_set : {table_, second}) {
    data_set->SetRecorder(&recorder);
    data_set->Open();
    // A held flag puts the dataset on the database's list, in the order the flags were taken.
    data_set->SetDBFlag(3, true);
  }
  ASSERT_EQ(table_, database_->DataSets(0));
  // Drops the lines from opening, so the disconnects that follow come from Close alone.
  recorder.Clear();
  database_->Close();
  std::vector<std::string> disconnects;
  for (const std::string& line : recorder.Lines()) {
    if (line.rfind("Disconnect", 0) == 0) disconnects.push_back(line);
  }
  EXPECT_EQ((std::vector<std::string>{"Disconnect(Table2)", "Disconnect(Table1)"}), disconnects);
  EXPECT_FALSE(table_->Active());
  for (TMemVlDataSet* data_set : {table_, second}) {
    // The recorder is a local variable and the tables live until TearDown, so they must let go of
    // it here.
    data_set->SetDBFlag(3, false);
    data_set->SetRecorder(nullptr);
  }
}

// The dataset conformance suite and a random model of the engine's operations.



TEST_F(VlDataSetTest, RandomOperationsAgreeWithAVector) {
  table_->Open();
  for (int i = 4; i <= 20; ++i) table_->AppendRecord({i, u"r" + vcl::IntToStr(i), vcl::Null()});
  table_->Close();
  // Three buffers for 20 rows, so moves have to scroll the ring and not just change the active
  // buffer.
  OpenWith(3);
  std::vector<int32_t> model;
  for (int i = 1; i <= 20; ++i) model.push_back(i);
  // The model's cursor, an index into the vector that is kept in step with the dataset's current
  // row.
  size_t at = 0;
  int32_t next_id = 100;
  std::mt19937 random(1974);
  const auto id = [&] { return table_->FieldByName(u"Id")->AsInteger(); };
  for (int step = 0; step < 2000; ++step) {
    const uint32_t op = random() % 8;
    if (op == 0) {
      const int32_t distance = static_cast<int32_t>(random() % 9) - 4;
      // The dataset stops at its first and last rows, so the model clamps as well: from index 2, a
      // move by -4 lands on 0. An empty model stays at 0.
      const int64_t target = std::clamp<int64_t>(static_cast<int64_t>(at) + distance, 0,
                                                 std::max<int64_t>(static_cast<int64_t>(model.size()) - 1, 0));
      table_->MoveBy(distance);
      at = static_cast<size_t>(target);
    } else if (op == 1) {
      table_->First();
      at = 0;
    } else if (op == 2) {
      table_->Last();
      at = model.empty() ? 0 : model.size() - 1;
    } else if (op == 3 && !model.empty()) {
      table_->Edit();
      model[at] = next_id;
      // The number is used up even when the edit is cancelled, so no Id appears twice. The search
      // after a cancelled insert relies on that.
      table_->FieldByName(u"Id")->SetAsInteger(next_id++);
      if (random() % 2 == 0) {
        table_->Post();
      } else {
        table_->Cancel();
        // Cancel brought the stored Id back, so the model takes it from the dataset again.
        model[at] = id();
      }
    } else if (op == 4 || op == 5) {
      const bool append = op == 5;
      append ? table_->Append() : table_->Insert();
      table_->FieldByName(u"Id")->SetAsInteger(next_id);
      if (random() % 3 != 0) {
        table_->Post();
        if (append || model.empty()) {
          model.push_back(next_id);
          at = model.size() - 1;
        } else {
          // Insert puts the new row before the current one and makes it current, so the index
          // stays: 100 inserted at index 1 of 1, 2, 3 gives 1, 100, 2, 3.
          model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), next_id);
        }
        ++next_id;
      } else {
        // The engine shows the record it lands on (after an append, the last one).
        table_->Cancel();
        // Which row becomes current after a cancel is left to the dataset; the model looks up its
        // Id and follows.
        if (!model.empty()) at = static_cast<size_t>(std::find(model.begin(), model.end(), id()) - model.begin());
      }
    } else if (op == 6 && !model.empty()) {
      table_->Delete();
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
      // After a delete the next row moves into the same index. When the last row was deleted, the
      // cursor steps back by one.
      if (at >= model.size() && at > 0) --at;
    }
    ASSERT_EQ(model.empty(), table_->IsEmpty()) << "step " << step;
    // An empty table has no Id to read, so the values are compared just when there is a row.
    if (!model.empty()) {
      ASSERT_EQ(model[at], id()) << "step " << step << " op " << op;
    }
  }
  // The steps compare the current row alone, so this final walk checks the whole content and
  // order.
  std::vector<int32_t> seen;
  for (table_->First(); !table_->Eof(); table_->Next()) seen.push_back(id());
  EXPECT_EQ(model, seen);
  TearDownLink();
}

}  // namespace
}  // namespace vl

namespace vcl::testing {

using MemVlConformance = ::testing::Types<WithBuffers<vl::MemVlFactory, 1>, WithBuffers<vl::MemVlFactory, 3>>;
// Runs the suite twice, with a ring of one record and of three. It stands in vcl::testing because
// the suite and WithBuffers are named here without a qualifier.
INSTANTIATE_TYPED_TEST_SUITE_P(MemVl, DataSetConformance, MemVlConformance);

}  // namespace vcl::testing
