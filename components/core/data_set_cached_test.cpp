/*
 * These tests drive a data set in cached update mode, where posted inserts, edits and deletes go
 * to a journal of entries instead of to the table's rows until they are applied. The fixture
 * builds a form that owns a session, a database and tables. A test must first set table_, through
 * Table or Make, because the editing, scrolling and journal helpers work on it. The tests then
 * compare what the merged view shows, what the journal holds and what the rows contain. Recorders
 * and the session's call log supply the order of calls where the order matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "components/core/cache_update_info.h"
#include "components/core/data_set.h"
#include "components/core/database.h"
#include "components/core/db_errors.h"
#include "components/core/testing/fake_driver.h"
#include "components/core/testing/mem_vl_data_set.h"
#include "platform/vcl/classes/list.h"
#include "platform/vcl/db/data_link.h"
#include "platform/vcl/db/data_source.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/forms/form.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/numbers.h"
#include "platform/vcl/testing/hook_recorder.h"

namespace vl {
namespace {

using testing::TFakeDatabase;
using testing::TFakeSession;
using testing::TMemVlDataSet;
using Types = vcl::TUpdateRecordTypes;

// An entry keeps its type as a set, so these one-member sets let a test compare the whole value. A
// leftover second member would then fail the comparison too.
const Types kIns{vcl::rtInserted};
const Types kMod{vcl::rtModified};
const Types kDel{vcl::rtDeleted};
const Types kUnm{vcl::rtUnmodified};

// Turns success into the text "(no error)", so table-driven tests can compare one string whether
// or not a case raises. Exceptions that are not a vcl::Exception pass through.
vcl::String MessageOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const vcl::Exception& error) {
    return error.Message();
  }
  return u"(no error)";
}

// Copies the four bytes instead of casting the pointer, because a bookmark inside a record buffer
// need not be aligned for an int32_t. The caller must supply at least four readable bytes.
int32_t BookmarkInt(const uint8_t* bytes) {
  int32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// A table whose reads and appliers also go to the session's log, named by the table.
class TLoggedTable : public TMemVlDataSet {
 public:
  vcl::TGetResult VlGetRecord(vcl::TRecordBuffer buffer, vcl::TGetMode mode, bool do_check) override {
    Note("read");
    // The flags are taken before the base class reads, so they are the ones in force when the read
    // was requested. This happens with or without a log.
    speeds.push_back({FSpeed1, FSpeed2});
    return TMemVlDataSet::VlGetRecord(buffer, mode, do_check);
  }
  void CacheUpdatesApplyModified(TRecCacheUpdateInfo* info) override {
    Note("apply");
    TMemVlDataSet::CacheUpdatesApplyModified(info);
  }
  void CacheUpdatesApplyDeleted(TRecCacheUpdateInfo* info) override {
    Note("apply");
    TMemVlDataSet::CacheUpdatesApplyDeleted(info);
  }
  // Borrowed, not owned. While it is null nothing is logged.
  TFakeSession* log = nullptr;
  // FSpeed1 and FSpeed2 at each read.
  std::vector<std::pair<bool, bool>> speeds;

 private:
  // A line equal to the log's last one is dropped, so a run of reads by one table counts once
  // however many records it fetches. For example, apply, read, read, read on DS1 logs "DS1 apply"
  // and "DS1 read". Lines from another table or from the session end the run. The narrowing to
  // char is enough for the ASCII names used here.
  void Note(const std::string& what) {
    if (log == nullptr) return;
    std::string line;
    for (char16_t c : Name()) line += static_cast<char>(c);
    line += " " + what;
    if (log->Calls().empty() || log->Calls().back() != line) log->Log(line);
  }
};

// A database whose engine commit can be made to fail.
class TCommitDatabase : public TFakeDatabase {
 public:
  void EndTransaction(TTransEnd trans_end) override {
    // The base call comes first so that the commit is already in the session's log when the error
    // is raised. The rollback test relies on seeing the refused commit followed by a rollback.
    TFakeDatabase::EndTransaction(trans_end);
    if (trans_end == teCommit && fail_commit) vcl::DatabaseError(u"Commit refused");
  }
  bool fail_commit = false;
};

// Table1 on Form1 over Database1 of session S1: Id, Qty and Data (a BLOB), `rows`
// rows with Id i, Qty 10 * i and Data "b<i>", opened in cached mode.
class CachedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Everything is created with the form as owner, so freeing the form in TearDown also frees the
    // session, the database and the tables a test made. Tables are tied to the session and
    // database by the names "S1" and "MYDB", not by pointers.
    form1_ = vcl::New<vcl::TForm>(nullptr);
    form1_->SetName(u"Form1");
    session_ = vcl::New<TFakeSession>(form1_);
    session_->SetName(u"Session1");
    session_->SetSessionName("S1");
    database_ = vcl::New<TCommitDatabase>(form1_);
    database_->SetName(u"Database1");
    database_->SetDatabaseName("MYDB");
  }
  void TearDown() override { vcl::Free(form1_); }

  TLoggedTable* Make(const vcl::String& name, int32_t rows, bool cached = true) {
    auto* table = vcl::New<TLoggedTable>(form1_);
    table->SetName(name);
    table->SetSessionName("S1");
    table->SetDatabaseName("MYDB");
    table->FieldDefs()->Add(u"Id", vcl::ftInteger);
    table->FieldDefs()->Add(u"Qty", vcl::ftInteger);
    table->FieldDefs()->Add(u"Data", vcl::ftBlob);
    table->Open();
    // The rows are appended before cached mode is switched on, so they become real rows and the
    // journal starts empty. With rows = 2 the table holds (1, 10, "b1") and (2, 20, "b2"). Setting
    // the mode between Close and Open lets the table open directly in it.
    for (int32_t i = 1; i <= rows; ++i) {
      table->AppendRecord({i, 10 * i, vcl::Variant(vcl::AnsiString("b" + std::to_string(i)))});
    }
    table->Close();
    table->SetCachedUpdates(cached);
    table->Open();
    return table;
  }
  TLoggedTable* Table(int32_t rows = 5) { return table_ = Make(u"Table1", rows); }

  int32_t Id() { return table_->FieldByName(u"Id")->AsInteger(); }
  // Dereferences without a check, so it is for an open table in cached mode. Tests that expect no
  // journal ask table_->Journal() for the pointer.
  TRecCacheUpdateInfoList& Journal() { return *table_->Journal(); }
  // Through the merged records, as a user scrolls.
  void Go(int32_t id) {
    // The search sees just the records whose types are shown, so a deleted record can't be reached
    // until the shown types are widened. FAIL returns from Go alone: the calling helper carries
    // on, and later failures in the same test may follow from this one.
    for (table_->First(); !table_->Eof(); table_->Next()) {
      if (Id() == id) return;
    }
    FAIL() << "no record " << id;
  }
  void EditQty(int32_t id, int32_t qty) {
    Go(id);
    table_->Edit();
    table_->FieldByName(u"Qty")->SetAsInteger(qty);
    table_->Post();
  }
  void Insert(int32_t id, int32_t qty = 0) {
    table_->Insert();
    table_->FieldByName(u"Id")->SetAsInteger(id);
    table_->FieldByName(u"Qty")->SetAsInteger(qty);
    table_->Post();
  }
  void Delete(int32_t id) {
    Go(id);
    table_->Delete();
  }
  // The Ids shown from First to EOF, and from Last to BOF.
  std::vector<int32_t> Forward() {
    std::vector<int32_t> ids;
    // The limit of 1000 ends the loop if navigation never reports the end, so broken movement
    // gives a wrong list instead of a hang. No table here shows anywhere near that many records.
    for (table_->First(); !table_->Eof() && ids.size() < 1000; table_->Next()) ids.push_back(Id());
    return ids;
  }
  std::vector<int32_t> Backward() {
    std::vector<int32_t> ids;
    for (table_->Last(); !table_->Bof() && ids.size() < 1000; table_->Prior()) ids.push_back(Id());
    return ids;
  }
  std::vector<Types> JournalTypes() {
    std::vector<Types> types;
    for (int32_t i = 0; i < Journal().Count(); ++i) types.push_back(Journal().Get(i)->CacheUpdOpType);
    return types;
  }
  // The bookmark lives inside the entry's record buffer, at the table's bookmark offset. Rows give
  // positive numbers here and cached inserts negative ones.
  int32_t EntryBookmark(int32_t index) {
    return BookmarkInt(Journal().Get(index)->pNewRecBuf + table_->BookmarkOfs());
  }

  // A member of the fixture, so it is destroyed after TearDown has freed the form and therefore
  // outlives the session, database and tables.
  testing::FakeDriver driver_;
  vcl::TForm* form1_ = nullptr;
  TFakeSession* session_ = nullptr;
  TCommitDatabase* database_ = nullptr;
  TLoggedTable* table_ = nullptr;
};

// The journal on its own.

// An entry of the table's layout whose record carries `bookmark`.
TRecCacheUpdateInfo* Entry(TMemVlDataSet* table, Types type, int32_t bookmark) {
  auto* entry = vcl::New<TRecCacheUpdateInfo>();
  entry->CacheUpdOpType = type;
  // The trailing parentheses zero the whole buffer, so everything except the bookmark has a known
  // value. The entry takes the buffer over and frees it with itself.
  entry->pNewRecBuf = new uint8_t[table->RecBufSize()]();
  std::memcpy(entry->pNewRecBuf + table->BookmarkOfs(), &bookmark, sizeof bookmark);
  return entry;
}

TEST_F(CachedTest, JournalKeepsInsertsNewestFirstAndTheRestInBookmarkOrder) {
  Table(0);
  vcl::Scoped<TRecCacheUpdateInfoList> list(vcl::New<TRecCacheUpdateInfoList>(table_));
  EXPECT_EQ(0, list->CurItem);
  EXPECT_EQ(0, list->Add(Entry(table_, kIns, -1)));
  EXPECT_EQ(0, list->Add(Entry(table_, kIns, -2)));
  // Add returns the index where the entry landed. Both inserts went to 0, the second pushing the
  // first to 1. Bookmark 7 then lands at 2 behind them, 3 goes in front of 7 at 2, and 5 fits
  // between them at 3. A second 5 goes after its equal, at 4.
  EXPECT_EQ(2, list->Add(Entry(table_, kMod, 7)));
  EXPECT_EQ(2, list->Add(Entry(table_, kMod, 3)));
  EXPECT_EQ(3, list->Add(Entry(table_, kDel, 5)));
  TRecCacheUpdateInfo* second_five = Entry(table_, kMod, 5);
  EXPECT_EQ(4, list->Add(second_five));
  std::vector<int32_t> bookmarks;
  for (int32_t i = 0; i < list->Count(); ++i) bookmarks.push_back(BookmarkInt(list->Get(i)->pNewRecBuf + table_->BookmarkOfs()));
  EXPECT_EQ((std::vector<int32_t>{-2, -1, 3, 5, 5, 7}), bookmarks);
  EXPECT_EQ(second_five, list->Get(4));

  const int32_t absent = 4;
  const int32_t insert = -1;
  const int32_t five = 5;
  // The search gives -1 for a bookmark that has no entry, and the first of several equal ones: the
  // two entries for 5 are at 3 and 4, and 3 comes back.
  EXPECT_EQ(-1, list->GetItemNo(&absent));
  EXPECT_EQ(1, list->GetItemNo(&insert));
  EXPECT_EQ(3, list->GetItemNo(&five));
  EXPECT_THROW(list->Get(6), vcl::EListError);

  // Put replaces the reference only: the old entry is the caller's to free.
  TRecCacheUpdateInfo* old = list->Get(0);
  list->Put(0, Entry(table_, kIns, -3));
  vcl::Free(old);
  list->Delete(5);
  EXPECT_EQ(5, list->Count());
}

TEST_F(CachedTest, EntryFreesEveryBlockAndBlocksEndInAZero) {
  Table(0);
  auto* entry = vcl::New<TRecCacheUpdateInfo>();
  EXPECT_EQ(kUnm, entry->CacheUpdOpType);
  EXPECT_EQ(kUnm, entry->SavedCacheUpdOpType);
  EXPECT_TRUE(entry->LastRecBookmark.empty());
  // Size 0 is included because even an empty block must have its closing zero, at block[0].
  // Filling the first `size` bytes with 0xFF must leave that zero alone, which shows that the
  // block is one byte longer than its stated size.
  for (int32_t size : {0, 1, 7}) {
    auto* block = static_cast<uint8_t*>(AllocBlobBlock(size));
    EXPECT_EQ(0, block[size]);
    std::memset(block, 0xFF, static_cast<size_t>(size));
    EXPECT_EQ(0, block[size]);
    entry->pNewBlobBuf->Add(block);
    entry->pNewBlobSize->Add(AllocBlobSize(size));
    entry->pOldBlobBuf->Add(AllocBlobBlock(3));
    entry->pOldBlobSize->Add(AllocBlobSize(3));
    // A null block beside an allocated size checks that freeing the entry copes with a slot that
    // has no BLOB.
    entry->pSavedNewBlobBuf->Add(nullptr);
    entry->pSavedNewBlobSize->Add(AllocBlobSize());
  }
  entry->pOldRecBuf = new uint8_t[8]();
  vcl::Free(entry);  // the leak check sees anything left
}

// Editing in cached mode.

TEST_F(CachedTest, TwoPostedInsertsCarryFallingSyntheticBookmarks) {
  Table(3);
  Insert(101);
  Insert(102);
  ASSERT_EQ(2, Journal().Count());
  // The first insert took -1 and the second -2. Index 0 holds the later one, as inserts are kept
  // newest first.
  EXPECT_EQ(-2, EntryBookmark(0));
  EXPECT_EQ(-1, EntryBookmark(1));
  EXPECT_EQ(kIns, Journal().Get(0)->CacheUpdOpType);
  EXPECT_TRUE(table_->UpdatesPending());
  EXPECT_EQ(3, table_->RowCount());  // nothing reached the rows
  // The first record when the inserts were made.
  ASSERT_EQ(4u, Journal().Get(0)->LastRecBookmark.size());
  EXPECT_EQ(1, BookmarkInt(Journal().Get(0)->LastRecBookmark.data()));
}

TEST_F(CachedTest, CancelledEditsLeaveTheJournalOrThePostedValues) {
  Table(3);
  Go(2);
  table_->Edit();
  table_->FieldByName(u"Qty")->SetAsInteger(99);
  table_->Cancel();
  EXPECT_EQ(0, Journal().Count());
  EXPECT_EQ(20, table_->FieldByName(u"Qty")->AsInteger());

  // From here the record has a posted edit, so a cancel must go back to 21 and not to the row's
  // 20. The copy used for that exists just while the second edit is open, which is why
  // pSavedNewRecBuf is null again after the cancel.
  EditQty(2, 21);
  table_->Edit();
  table_->FieldByName(u"Qty")->SetAsInteger(22);
  table_->Cancel();
  ASSERT_EQ(1, Journal().Count());
  EXPECT_EQ(kMod, Journal().Get(0)->CacheUpdOpType);
  EXPECT_EQ(21, table_->FieldByName(u"Qty")->AsInteger());
  EXPECT_EQ(nullptr, Journal().Get(0)->pSavedNewRecBuf);
  // The old values are the record's before its first edit.
  EXPECT_EQ(20, vcl::VarToInt32(table_->GetStateFieldValue(vcl::dsOldValue, table_->FieldByName(u"Qty"))));
}

TEST_F(CachedTest, APostedBlobOutlivesSweepsAndIsApplied) {
  Table(3);
  Go(2);
  table_->Edit();
  table_->FieldByName(u"Data")->SetAsString(u"new");
  table_->Post();
  // Enough values pass through the store to sweep it several times.
  for (int32_t i = 0; i < 1200; ++i) {
    Go(1);
    table_->Edit();
    table_->FieldByName(u"Data")->SetAsString(vcl::String(u"x") + vcl::IntToStr(i));
    table_->Post();
  }
  // Shows that sweeps did happen: 1200 values were written for row 1 but fewer than 1100 remain.
  // The value "new" must survive them because row 2's entry still refers to it.
  EXPECT_LT(table_->BlobStore().Count(), 1100u);
  Go(2);
  EXPECT_EQ(vcl::String(u"new"), table_->FieldByName(u"Data")->AsString());
  table_->ApplyUpdates();
  EXPECT_EQ(std::vector<uint8_t>({'n', 'e', 'w'}), table_->RowBlobs(2).at(0));
  EXPECT_EQ(std::vector<uint8_t>({'x', '1', '1', '9', '9'}), table_->RowBlobs(1).at(0));
}

TEST_F(CachedTest, AddedRecordsStoreTheirValuesInTheNewEntry) {
  Table(2);
  table_->InsertRecord({7, 70, vcl::Variant()});
  table_->AppendRecord({8, 80, vcl::Variant()});
  ASSERT_EQ(2, Journal().Count());
  EXPECT_EQ(2, table_->RowCount());
  // AppendRecord puts its record in front as InsertRecord does, because the merged view shows
  // inserts newest first and ahead of the rows. So 8 precedes 7, and both precede rows 1 and 2.
  EXPECT_EQ((std::vector<int32_t>{8, 7, 1, 2}), Forward());
  table_->First();
  EXPECT_EQ(80, table_->FieldByName(u"Qty")->AsInteger());
  EXPECT_EQ(vcl::usInserted, table_->UpdateStatus());
}

TEST_F(CachedTest, EditsAndDeletesKeepTheRecordsBookmarks) {
  Table(4);
  EditQty(2, 25);
  Delete(3);
  ASSERT_EQ(2, Journal().Count());
  const std::vector<uint8_t> two{2, 0, 0, 0};
  const std::vector<uint8_t> three{3, 0, 0, 0};
  EXPECT_EQ(two, std::vector<uint8_t>(Journal().Get(0)->pNewRecBuf + table_->BookmarkOfs(),
                                      Journal().Get(0)->pNewRecBuf + table_->BookmarkOfs() + 4));
  EXPECT_EQ(three, std::vector<uint8_t>(Journal().Get(1)->pNewRecBuf + table_->BookmarkOfs(),
                                        Journal().Get(1)->pNewRecBuf + table_->BookmarkOfs() + 4));
  EXPECT_EQ((std::vector<int32_t>{1, 2, 4}), Forward());
  Go(2);
  EXPECT_EQ(25, table_->FieldByName(u"Qty")->AsInteger());
  EXPECT_EQ(vcl::usModified, table_->UpdateStatus());
  // The edited BLOB-less entry still holds the row's BLOB bytes.
  ASSERT_EQ(3, Journal().Get(0)->pNewBlobBuf->Count());
  EXPECT_EQ(2, *static_cast<int32_t*>(Journal().Get(0)->pNewBlobSize->Get(2)));
  EXPECT_EQ(0, std::memcmp("b2", Journal().Get(0)->pNewBlobBuf->Get(2), 2));

  table_->ApplyUpdates();
  EXPECT_EQ(0, Journal().Count());
  EXPECT_EQ(3, table_->RowCount());
  EXPECT_TRUE(table_->RowBlobs(3).empty());
  EXPECT_EQ(std::vector<uint8_t>({'b', '2'}), table_->RowBlobs(2).at(0));
  // Leaving cached mode removes the journal from the picture, so the values read below must come
  // from the rows themselves.
  table_->SetCachedUpdates(false);
  EXPECT_EQ((std::vector<int32_t>{1, 2, 4}), Forward());
  Go(2);
  EXPECT_EQ(25, table_->FieldByName(u"Qty")->AsInteger());
}

// Each row: how the entry of row 2 (or of an insert) is made, the event, and the
// entry's type and saved type after it (an empty type: no entry).
struct LifeCase {
  const char* name;
  std::function<void(CachedTest&)> from;
  std::function<void(CachedTest&)> event;
  Types type;
  Types saved;
};

TEST_F(CachedTest, EntriesLiveAsTheirTableSays) {
  // The lambdas go through self and not through their CachedTest& parameter. C++ lets a derived
  // class reach the base's protected members only through its own type, and self has the type of
  // the test class.
  auto* self = this;
  // Leaves the table in edit state with Qty raised by one, so a case can choose whether to post or
  // cancel. Adding one also makes a second edit differ from the first.
  const auto edit = [self](CachedTest&) {
    self->Go(2);
    self->table_->Edit();
    self->table_->FieldByName(u"Qty")->SetAsInteger(self->table_->FieldByName(u"Qty")->AsInteger() + 1);
  };
  const auto post = [self](CachedTest&) { self->table_->Post(); };
  const auto cancel = [self](CachedTest&) { self->table_->Cancel(); };
  const auto nothing = [](CachedTest&) {};
  const auto inserted = [self](CachedTest&) { self->Insert(2000); };
  const auto edit_insert = [self](CachedTest&) {
    self->Go(2000);
    self->table_->Edit();
    self->table_->FieldByName(u"Qty")->SetAsInteger(5);
  };
  const auto modified = [self, edit, post](CachedTest& t) {
    edit(t);
    post(t);
  };
  const auto deleted = [self](CachedTest&) { self->Delete(2); };
  const auto skip_all = [self](CachedTest&) {
    self->table_->OnUpdateRecord() = [](vcl::TDataSet*, vcl::TUpdateKind, vcl::TUpdateAction& action) {
      action = vcl::uaSkip;
    };
    self->table_->ApplyUpdates();
  };
  // The saved type is the one that a cancel goes back to. Editing an insert gives type modified
  // with inserted saved, and posting restores inserted, as the record still has no row. Editing a
  // deleted record and posting it instead leaves it modified, while cancelling makes it deleted
  // again. Deleting a cached insert keeps its entry, now typed deleted with inserted saved.
  const std::vector<LifeCase> cases = {
      {"insert", nothing, [self](CachedTest&) { self->Insert(2000); }, kIns, kUnm},
      {"edit", nothing, modified, kMod, kUnm},
      {"delete", nothing, deleted, kDel, kUnm},
      {"cancel while inserting", nothing,
       [self](CachedTest&) {
         self->table_->Insert();
         self->table_->Cancel();
       },
       {}, {}},
      {"cancel a first edit", edit, cancel, {}, {}},
      {"edit an insert", inserted, edit_insert, kMod, kIns},
      {"post an edited insert", [&](CachedTest& t) { inserted(t), edit_insert(t); }, post, kIns, kIns},
      {"cancel an edited insert", [&](CachedTest& t) { inserted(t), edit_insert(t); }, cancel, kIns, kIns},
      {"edit a modified", modified, edit, kMod, kMod},
      {"cancel a second edit", modified, [&](CachedTest& t) { edit(t), cancel(t); }, kMod, kMod},
      {"edit a deleted", deleted,
       [self](CachedTest&) {
         // A deleted record is not shown by default; show it to edit it.
         self->table_->SetUpdateRecordTypes({vcl::rtModified, vcl::rtDeleted, vcl::rtUnmodified});
         self->Go(2);
         self->table_->Edit();
       },
       kMod, kDel},
      {"post an edited deleted", deleted,
       [self, post](CachedTest& t) {
         self->table_->SetUpdateRecordTypes({vcl::rtModified, vcl::rtDeleted, vcl::rtUnmodified});
         self->Go(2);
         self->table_->Edit();
         post(t);
       },
       kMod, kDel},
      {"cancel an edited deleted", deleted,
       [self, cancel](CachedTest& t) {
         self->table_->SetUpdateRecordTypes({vcl::rtModified, vcl::rtDeleted, vcl::rtUnmodified});
         self->Go(2);
         self->table_->Edit();
         cancel(t);
       },
       kDel, kDel},
      {"delete a modified", modified, deleted, kDel, kMod},
      {"delete an insert", inserted, [self](CachedTest&) {
         self->Go(2000);
         self->table_->Delete();
       },
       kDel, kIns},
      {"apply", modified, [self](CachedTest&) { self->table_->ApplyUpdates(); }, {}, {}},
      {"revert", modified, [self](CachedTest&) { self->table_->RevertRecord(); }, {}, {}},
      {"cancel updates", modified, [self](CachedTest&) { self->table_->CancelUpdates(); }, {}, {}},
      {"cached updates off", modified, [self](CachedTest&) { self->table_->SetCachedUpdates(false); }, {}, {}},
      {"apply skipped", modified, skip_all, kMod, kUnm},
  };
  for (const LifeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous table must go first, since the new one takes the same name under the same form
    // and an owner does not accept two components with one name. It also gives every case an empty
    // journal.
    vcl::FreeAndNil(table_);
    Table(3);
    c.from(*this);
    c.event(*this);
    if (c.type.Empty()) {
      // Both outcomes count as no entry: turning cached updates off removes the journal itself,
      // while applying, reverting or cancelling leaves an empty one.
      EXPECT_TRUE(table_->Journal() == nullptr || Journal().Count() == 0);
      continue;
    }
    ASSERT_EQ(1, Journal().Count());
    EXPECT_EQ(c.type, Journal().Get(0)->CacheUpdOpType);
    EXPECT_EQ(c.saved, Journal().Get(0)->SavedCacheUpdOpType);
    // Some cases stop in the middle of an edit. Cancelling returns the table to browse state
    // before the next case frees it.
    if (table_->State() != vcl::dsBrowse) table_->Cancel();
  }
}

TEST_F(CachedTest, TheInsertAfterTheLowestSyntheticBookmarkOverflows) {
  Table(2);
  // Placing an entry with bookmark -32767 by hand avoids making that many inserts. The next insert
  // would need -32768 and is refused, and the checks below show that the refusal leaves the
  // journal as it was.
  auto* ahead = Entry(table_, kIns, -32767);
  Journal().Add(ahead);
  EXPECT_EQ(vcl::String(u"Cached updates overflow. Component is Table1, owned by Form1"),
            MessageOf([&] { table_->Insert(); }));
  ASSERT_EQ(1, Journal().Count());
  EXPECT_EQ(ahead, Journal().Get(0));
}

// Modes.

TEST_F(CachedTest, OutsideCachedModeTheOperationsRefuse) {
  table_ = Make(u"Table1", 2, false);
  const vcl::String refused(u"Not in cached update mode. Component is Table1, owned by Form1");
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"ApplyUpdates", [&] { table_->ApplyUpdates(); }},
      {"CommitUpdates", [&] { table_->CommitUpdates(); }},
      {"CancelUpdates", [&] { table_->CancelUpdates(); }},
      {"RevertRecord", [&] { table_->RevertRecord(); }},
      {"UpdateStatus", [&] { table_->UpdateStatus(); }},
      {"UpdateRecordTypes", [&] { table_->UpdateRecordTypes(); }},
      {"SetUpdateRecordTypes", [&] { table_->SetUpdateRecordTypes({vcl::rtInserted}); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    EXPECT_EQ(refused, MessageOf(operation));
  }
  // Unlike the operations above, this query answers false outside cached mode instead of raising.
  // UpdateRecordTypes raises just while the table is open: once closed, it returns an empty set.
  EXPECT_FALSE(table_->UpdatesPending());
  table_->Close();
  EXPECT_TRUE(table_->UpdateRecordTypes().Empty());
  // Closed in cached mode there is no journal: the operations find nothing to do.
  table_->SetCachedUpdates(true);
  table_->ApplyUpdates();
  table_->CommitUpdates();
  table_->CancelUpdates();
  table_->RevertRecord();
  EXPECT_FALSE(table_->UpdatesPending());
  EXPECT_EQ(2, table_->RowCount());
}

TEST_F(CachedTest, UpdateStatusByRecord) {
  Table(3);
  Go(1);
  EXPECT_EQ(vcl::usUnmodified, table_->UpdateStatus());
  EditQty(2, 1);
  EXPECT_EQ(vcl::usModified, table_->UpdateStatus());
  // These are the types shown by default. Deleted is not among them, which is why a deleted record
  // disappears from Forward in the other tests.
  EXPECT_EQ((Types{vcl::rtModified, vcl::rtInserted, vcl::rtUnmodified}), table_->UpdateRecordTypes());
}

TEST_F(CachedTest, SwitchingAnOpenDataSetReallocatesTheBuffersAndOffDropsTheJournal) {
  table_ = Make(u"Table1", 3, false);
  vcl::testing::HookRecorder recorder;
  table_->SetRecorder(&recorder);
  table_->SetCachedUpdates(true);
  EXPECT_NE(std::find(recorder.Lines().begin(), recorder.Lines().end(), "InitBufferPointers"), recorder.Lines().end());
  ASSERT_NE(nullptr, table_->Journal());
  EditQty(2, 77);
  Delete(3);
  // Without this the search below could find the line left by the first switch and pass even if
  // turning the mode off rebuilt nothing.
  recorder.Clear();
  table_->SetCachedUpdates(false);
  EXPECT_NE(std::find(recorder.Lines().begin(), recorder.Lines().end(), "InitBufferPointers"), recorder.Lines().end());
  EXPECT_EQ(nullptr, table_->Journal());
  EXPECT_EQ(3, table_->RowCount());
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), Forward());
  Go(2);
  EXPECT_EQ(20, table_->FieldByName(u"Qty")->AsInteger());
  // The recorder is local to the test while the table lives until TearDown, so the table has to
  // let go of it first.
  table_->SetRecorder(nullptr);
}

TEST_F(CachedTest, BookmarksShorterThanFourBytesRefuseCachedMode) {
  table_ = Make(u"Table1", 2, false);
  table_->Close();
  // An insert's synthetic bookmark is a four-byte integer and can't fit in three bytes. On an open
  // table the switch itself is refused, with the mode, the active buffer and the open state
  // unchanged. On a closed table the switch is accepted, and the following Open fails and leaves
  // the table closed.
  table_->SetBookmarkBytes(3);
  table_->Open();
  vcl::TRecordBuffer before = table_->ActiveBuffer();
  EXPECT_EQ(vcl::String(u"Cached updates not supported. Component is Table1, owned by Form1"),
            MessageOf([&] { table_->SetCachedUpdates(true); }));
  EXPECT_FALSE(table_->CachedUpdates());
  EXPECT_EQ(before, table_->ActiveBuffer());
  EXPECT_TRUE(table_->Active());
  table_->Close();
  table_->SetCachedUpdates(true);
  EXPECT_EQ(vcl::String(u"Cached updates not supported. Component is Table1, owned by Form1"),
            MessageOf([&] { table_->Open(); }));
  EXPECT_FALSE(table_->Active());
}

// Applying.

struct ApplyCase {
  const char* name;
  bool record_handler;
  vcl::TUpdateAction record_action;
  bool error_handler;
  std::vector<vcl::TUpdateAction> error_actions;  // one per call, the last repeated
  int32_t journal_after;
  const char16_t* message;  // nullptr: no error
  int32_t error_calls;
  int32_t record_calls;
};

TEST_F(CachedTest, ApplyUpdatesFollowsTheHandlersActions) {
  const char16_t* bad = u"Bad UpdateAction value. Component is Table1, owned by Form1";
  // Applied removes an entry, skip keeps it and moves on, and abort stops the run. Retry is valid
  // from the error handler but not from the record handler, and applied the other way round. For
  // "retries once", the first entry fails, is retried, fails again and is skipped, and the second
  // fails and is skipped, giving three calls to both handlers.
  const std::vector<ApplyCase> cases = {
      {"applied", true, vcl::uaApplied, false, {}, 0, nullptr, 0, 2},
      {"skip", true, vcl::uaSkip, false, {}, 2, nullptr, 0, 2},
      {"abort", true, vcl::uaAbort, false, {}, 2, u"Operation aborted", 0, 1},
      {"retry", true, vcl::uaRetry, false, {}, 2, bad, 0, 1},
      {"fail, error fails", true, vcl::uaFail, true, {vcl::uaFail}, 2,
       u"Error while applying cached updates. Component is Table1, owned by Form1", 1, 1},
      {"fail, error skips", true, vcl::uaFail, true, {vcl::uaSkip}, 2, nullptr, 2, 2},
      {"fail, error applied", true, vcl::uaFail, true, {vcl::uaApplied}, 2, bad, 1, 1},
      {"fail, error retries once", true, vcl::uaFail, true, {vcl::uaRetry, vcl::uaSkip}, 2, nullptr, 3, 3},
      {"fail without error handler", true, vcl::uaFail, false, {}, 2,
       u"Error while applying cached updates. Component is Table1, owned by Form1", 0, 1},
  };
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    vcl::FreeAndNil(table_);
    Table(3);
    EditQty(1, 11);
    Delete(2);
    int32_t record_calls = 0;
    int32_t error_calls = 0;
    // The handlers hold references to locals of this loop pass, so ApplyUpdates may be called just
    // within the pass that set them.
    table_->OnUpdateRecord() = [&](vcl::TDataSet* sender, vcl::TUpdateKind, vcl::TUpdateAction& action) {
      EXPECT_EQ(table_, sender);
      // The action arrives as uaFail, so a handler that leaves it alone reports a failure.
      EXPECT_EQ(vcl::uaFail, action);
      ++record_calls;
      action = c.record_action;
    };
    if (c.error_handler) {
      table_->SetOnUpdateError([&](vcl::TDataSet*, vcl::EDatabaseError& error, vcl::TUpdateKind, vcl::TUpdateAction& action) {
        EXPECT_EQ(vcl::String(u"Error while applying cached updates. Component is Table1, owned by Form1"), error.Message());
        // Past the end of the list the last action is used again: with two actions, the third call
        // (error_calls = 2) takes index 1. A case with an error handler must list at least one
        // action, since size() - 1 would wrap for an empty list.
        const size_t at = std::min(static_cast<size_t>(error_calls), c.error_actions.size() - 1);
        ++error_calls;
        action = c.error_actions[at];
      });
    }
    const vcl::String message = MessageOf([&] { table_->ApplyUpdates(); });
    EXPECT_EQ(vcl::String(c.message != nullptr ? c.message : u"(no error)"), message);
    EXPECT_EQ(c.journal_after, Journal().Count());
    EXPECT_EQ(c.error_calls, error_calls);
    EXPECT_EQ(c.record_calls, record_calls);
    EXPECT_EQ(c.journal_after > 0, table_->UpdatesPending());
    EXPECT_EQ(3, table_->RowCount());  // a handler writes nothing itself
  }
}

TEST_F(CachedTest, WithoutAHandlerTheAppliersRunInJournalOrder) {
  Table(3);
  vcl::testing::HookRecorder recorder;
  EditQty(3, 33);
  Delete(1);
  Insert(101);
  Insert(102);
  table_->SetRecorder(&recorder);
  table_->ApplyUpdates();
  std::vector<std::string> applied;
  for (const std::string& line : recorder.Lines()) {
    if (line.starts_with("CacheUpdates")) applied.push_back(line);
  }
  // The order is the journal's, not the order of the calls above: newest insert first, then rows
  // by bookmark, so the delete of row 1 comes before the earlier edit of row 3. Since 102 is
  // written before 101, it also precedes it among the rows afterwards.
  EXPECT_EQ((std::vector<std::string>{"CacheUpdatesApplyInserted(-2)", "CacheUpdatesApplyInserted(-1)",
                                      "CacheUpdatesApplyDeleted(1)", "CacheUpdatesApplyModified(3)"}),
            applied);
  EXPECT_EQ(0, Journal().Count());
  EXPECT_EQ(4, table_->RowCount());
  table_->SetRecorder(nullptr);
  EXPECT_EQ((std::vector<int32_t>{2, 3, 102, 101}), Forward());
}

TEST_F(CachedTest, ApplierFailuresReachTheErrorHandlerOnlyAsDatabaseErrors) {
  Table(3);
  EditQty(1, 11);
  EditQty(2, 22);
  int32_t calls = 0;
  table_->SetOnUpdateError([&](vcl::TDataSet*, vcl::EDatabaseError& error, vcl::TUpdateKind kind, vcl::TUpdateAction& action) {
    ++calls;
    EXPECT_EQ(vcl::String(u"Fault in CacheUpdatesApplyModified"), error.Message());
    EXPECT_EQ(vcl::ukModify, kind);
    action = vcl::uaSkip;
  });
  table_->AddFault("CacheUpdatesApplyModified", 1, TMemVlDataSet::FaultKind::kRaise);
  table_->ApplyUpdates();
  EXPECT_EQ(1, calls);
  // Skipping keeps the entry of row 1, whose applier raised, and the run goes on to apply row 2.
  ASSERT_EQ(1, Journal().Count());
  EXPECT_EQ(1, EntryBookmark(0));

  table_->AddFault("CacheUpdatesApplyModified", 1, TMemVlDataSet::FaultKind::kRaiseOther);
  // An error of another class bypasses the handler, so calls stays at 1. It ends ApplyUpdates, and
  // the entry remains to be applied later.
  EXPECT_THROW(table_->ApplyUpdates(), vcl::EConvertError);
  EXPECT_EQ(1, calls);
  EXPECT_EQ(1, Journal().Count());
}

TEST_F(CachedTest, CancelUpdatesAndRevertRecordDropEntriesUnwritten) {
  Table(3);
  EditQty(1, 11);
  EditQty(2, 22);
  Go(2);
  // RevertRecord concerns the current record alone: row 2 shows its stored 20 again while row 1's
  // entry stays. CancelUpdates below then empties the whole journal, the new insert included.
  table_->RevertRecord();
  ASSERT_EQ(1, Journal().Count());
  EXPECT_EQ(1, EntryBookmark(0));
  EXPECT_EQ(20, table_->FieldByName(u"Qty")->AsInteger());
  Insert(9);
  table_->CancelUpdates();
  EXPECT_EQ(0, Journal().Count());
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), Forward());
  table_->First();
  EXPECT_EQ(10, table_->FieldByName(u"Qty")->AsInteger());
}

// Navigation.

TEST_F(CachedTest, MovingOffTheLastInsertReadsTheCursorsCurrentRecord) {
  Table(3);
  Insert(101);
  Insert(102);
  vcl::testing::HookRecorder recorder;
  table_->SetRecorder(&recorder);
  table_->First();
  // CurItem is the position in the journal, and -1 means that the position is on the cursor's
  // rows. Index 1 is 101, the oldest insert, so the next record is the first row. The cursor
  // already stands on it and has to be read with gmCurrent: a read with gmNext would skip row 1.
  Journal().CurItem = 1;
  recorder.Clear();
  ASSERT_EQ(vcl::grOK, table_->InternalMoveNext(false));
  ASSERT_FALSE(recorder.Lines().empty());
  EXPECT_EQ("VlGetRecord(X,gmCurrent)", recorder.Lines().back().substr(0, 24));
  EXPECT_EQ(-1, Journal().CurItem);
  EXPECT_EQ(0, table_->Cursor());
  table_->SetRecorder(nullptr);
}

TEST_F(CachedTest, MovingBackFromTheFirstRecordReachesTheOldestInsert) {
  Table(3);
  Insert(101);
  Insert(102);
  Journal().CurItem = -1;
  table_->InternalMoveFirst(false);  // the cursor on its first record
  // Inserts come first in the merged order, so moving to the first record can leave CurItem on one
  // of them. Setting it to -1 again puts the position on row 1, from where moving back passes 101
  // at index 1, then 102 at index 0, then the beginning.
  Journal().CurItem = -1;
  EXPECT_EQ(vcl::grOK, table_->InternalMovePrev(false));
  EXPECT_EQ(1, Journal().CurItem);
  EXPECT_EQ(vcl::grOK, table_->InternalMovePrev(false));
  EXPECT_EQ(0, Journal().CurItem);
  EXPECT_EQ(vcl::grBOF, table_->InternalMovePrev(false));
}

TEST_F(CachedTest, OnlyInsertsShownAndNoneMadeMeansNoRecord) {
  Table(3);
  EditQty(2, 1);
  table_->SetUpdateRecordTypes({vcl::rtInserted});
  // The journal does have an entry, but a modified one, which is hidden here. With nothing to
  // show, moving to the first record reports grBOF and moving to the last reports grEOF.
  EXPECT_EQ(vcl::grBOF, table_->InternalMoveFirst(true));
  EXPECT_EQ(vcl::grEOF, table_->InternalMoveLast(true));
  EXPECT_TRUE(table_->IsEmpty());
}

TEST_F(CachedTest, ReadingTheCurrentRecord) {
  Table(3);
  Delete(2);
  std::vector<uint8_t> buffer(table_->RecBufSize());
  Journal().CurItem = 0;  // the deleted entry, not shown
  EXPECT_EQ(vcl::grEOF, table_->GetRecord(buffer.data(), vcl::gmCurrent, false));
  Journal().CurItem = -1;
  table_->InternalMoveLast(true);  // the cursor past its last record
  EXPECT_EQ(vcl::grOK, table_->GetRecord(buffer.data(), vcl::gmCurrent, false));
}

TEST_F(CachedTest, BookmarksOfInserts) {
  Table(0);
  Insert(101);
  // These bytes are -1, the bookmark of the first insert. It has to be resolved in the journal, so
  // the loop below checks that no bookmark hook of the table was called. LastRecBookmark is empty
  // because the table had no record to stand on when the insert was made.
  const std::vector<uint8_t> synthetic{0xFF, 0xFF, 0xFF, 0xFF};
  vcl::testing::HookRecorder recorder;
  table_->SetRecorder(&recorder);
  EXPECT_TRUE(table_->BookmarkValid(synthetic));
  EXPECT_TRUE(Journal().Get(0)->LastRecBookmark.empty());
  table_->InternalGotoBookmark(synthetic.data());
  EXPECT_EQ(0, Journal().CurItem);
  for (const std::string& line : recorder.Lines()) EXPECT_EQ(std::string::npos, line.find("Bookmark")) << line;
  table_->SetRecorder(nullptr);
  EXPECT_EQ((std::vector<int32_t>{101}), Forward());
  EXPECT_EQ((std::vector<int32_t>{101}), Backward());
}

TEST_F(CachedTest, TheBaseFiltersTheMergedRecordsInBothDirections) {
  Table(4);  // Qty 10, 20, 30, 40
  Insert(101, 10);
  Insert(103, 30);
  EditQty(2, 12);
  EditQty(3, 14);
  table_->SetFilterText(u"Qty > 15");
  table_->SetFiltered(true);
  // The filter must judge the entries' values and not the rows'. Rows 2 and 3 store 20 and 30 and
  // would pass, but their entries hold 12 and 14. What remains is insert 103 with 30 and row 4
  // with 40.
  EXPECT_EQ((std::vector<int32_t>{103, 4}), Forward());
  EXPECT_EQ((std::vector<int32_t>{4, 103}), Backward());
  // A current read is not filtered.
  std::vector<uint8_t> buffer(table_->RecBufSize());
  Journal().CurItem = 2;  // row 2's entry, Qty 12
  EXPECT_EQ(vcl::grOK, table_->GetRecord(buffer.data(), vcl::gmCurrent, false));
}

TEST_F(CachedTest, LocateAndLookupShowTheLocatedRecordsEntry) {
  Table(3);
  EditQty(2, 25);
  Go(2);  // on the entry
  // The position is on row 2's entry, and row 3 has none. If Locate left CurItem on the old entry,
  // the table would go on showing row 2's edited values.
  ASSERT_TRUE(table_->Locate(u"Id", 3, {}));
  EXPECT_EQ(3, Id());
  EXPECT_EQ(30, table_->FieldByName(u"Qty")->AsInteger());
  ASSERT_TRUE(table_->Locate(u"Id", 2, {}));
  EXPECT_EQ(25, table_->FieldByName(u"Qty")->AsInteger());
  Go(1);
  EXPECT_EQ(25, vcl::VarToInt32(table_->Lookup(u"Id", 2, u"Qty")));
}

TEST_F(CachedTest, WindowFetchesOffTheJournalSetTheSpeedFlags) {
  Table(6);
  auto* source = vcl::New<vcl::TDataSource>(form1_);
  vcl::Scoped<vcl::TDataLink> link(vcl::New<vcl::TDataLink>());
  source->SetDataSet(table_);
  link->SetDataSource(source);
  // A window of three records makes First and Last fetch more than the record they land on. Those
  // extra reads set the flags: the first flag when filling forward, the second when filling
  // backward.
  link->SetBufferCount(3);
  const auto flags = [&](const std::function<void()>& body) {
    table_->speeds.clear();
    body();
    std::vector<std::pair<bool, bool>> seen = table_->speeds;
    return seen;
  };
  using Seen = std::vector<std::pair<bool, bool>>;
  // The first read of First is no window fetch; the two that fill the window are.
  const Seen first = flags([&] { table_->First(); });
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ((std::pair<bool, bool>{false, false}), first.front());
  EXPECT_EQ((std::pair<bool, bool>{true, false}), first.back());
  const Seen last = flags([&] { table_->Last(); });
  EXPECT_EQ((std::pair<bool, bool>{false, true}), last.back());
  EXPECT_EQ((std::pair<bool, bool>{false, false}), flags([&] { table_->Resync({}); }).front());
  // Without unmodified records shown, or outside cached mode, they stay clear.
  EditQty(2, 5);
  EditQty(4, 5);
  table_->SetUpdateRecordTypes({vcl::rtModified});
  EXPECT_EQ((std::vector<int32_t>{2, 4}), Forward());
  for (const auto& seen : flags([&] { table_->First(); })) EXPECT_EQ((std::pair<bool, bool>{false, false}), seen);
  table_->SetCachedUpdates(false);
  for (const auto& seen : flags([&] { table_->First(); })) EXPECT_EQ((std::pair<bool, bool>{false, false}), seen);
  link->SetDataSource(nullptr);
}

// The order the merge shows: inserts newest first, then the cursor's rows, each shown
// as its entry when it has one; each only when its type is shown.
TEST_F(CachedTest, RandomJournalsShowTheMergedOrderInBothDirections) {
  // The fixed seed produces the same journals in every run, so the shape number in a failure
  // message is enough to find the case again.
  std::mt19937 random(84);
  const vcl::TUpdateRecordType members[] = {vcl::rtModified, vcl::rtInserted, vcl::rtDeleted, vcl::rtUnmodified};
  for (int shape = 0; shape < 200; ++shape) {
    vcl::FreeAndNil(table_);
    Table(20);
    // Per row: 0 untouched, else the type of its entry.
    std::vector<Types> row_type(21);
    std::vector<int32_t> inserts;  // newest first
    const int steps = static_cast<int>(random() % 12);
    for (int s = 0; s < steps; ++s) {
      const int what = static_cast<int>(random() % 3);
      const int32_t row = 1 + static_cast<int32_t>(random() % 20);
      if (what == 0) {
        // Starting at 100 and adding the step keeps inserted Ids distinct from each other and from
        // rows 1 to 20, so the expected lists are unambiguous.
        const int32_t id = 100 + s;
        Insert(id);
        inserts.insert(inserts.begin(), id);
      } else if (row_type[row] != kDel) {
        if (what == 1) {
          EditQty(row, 5);
          row_type[row] = kMod;
        } else {
          Delete(row);
          row_type[row] = kDel;
        }
      }
    }
    // The four low bits pick the members, so the loop covers all 16 sets of shown types, from none
    // to all four, against the same journal.
    for (int bits = 0; bits < 16; ++bits) {
      Types shown;
      for (int m = 0; m < 4; ++m) {
        if ((bits & (1 << m)) != 0) shown.Include(members[m]);
      }
      SCOPED_TRACE(::testing::Message() << "shape " << shape << ", shown " << bits);
      std::vector<int32_t> expected;
      if (shown.Contains(vcl::rtInserted)) expected = inserts;
      for (int32_t row = 1; row <= 20; ++row) {
        const Types type = row_type[row].Empty() ? kUnm : row_type[row];
        // The difference is empty exactly when the row's single type is among those shown. An
        // untouched row counts as unmodified.
        if ((type - shown).Empty()) expected.push_back(row);
      }
      table_->SetUpdateRecordTypes(shown);
      ASSERT_EQ(expected, Forward());
      std::reverse(expected.begin(), expected.end());
      ASSERT_EQ(expected, Backward());
    }
  }
}

// A database over several datasets.

TEST_F(CachedTest, DatabaseAppliesInOneTransactionAndCommitsTheJournalsAfter) {
  table_ = Make(u"DS1", 2);
  TLoggedTable* ds2 = Make(u"DS2", 2);
  database_->Open();
  table_->log = session_;
  ds2->log = session_;
  EditQty(1, 11);
  ds2->Last();
  ds2->Delete();
  // Making the edits also read records, so the log is cleared to leave just the calls of
  // ApplyUpdates.
  session_->ClearCalls();
  database_->ApplyUpdates({table_, ds2});
  // Both tables are applied inside the transaction, and the second pair of reads comes after the
  // commit, when the journals are emptied. Repeated reads by one table show as a single line,
  // since Note drops them.
  EXPECT_EQ((std::vector<std::string>{"StartTransaction", "DS1 apply", "DS1 read", "DS2 apply", "DS2 read",
                                      "EndTransaction(commit)", "DS1 read", "DS2 read"}),
            session_->Calls());
  EXPECT_EQ(1, ds2->RowCount());
  EXPECT_FALSE(table_->UpdatesPending());
}

TEST_F(CachedTest, DatabaseRollsBackForAForeignDataSetOrAFailingCommit) {
  table_ = Make(u"DS1", 2);
  TLoggedTable* ds2 = Make(u"DS2", 2);
  auto* other = vcl::New<TFakeDatabase>(form1_);
  other->SetName(u"Database2");
  other->SetDatabaseName("OTHER");
  ds2->Close();
  ds2->SetDatabaseName("OTHER");
  ds2->Open();
  database_->Open();
  table_->log = session_;
  EditQty(1, 11);
  session_->ClearCalls();
  EXPECT_EQ(vcl::String(u"Cannot update, DS2 is not owned by Database1. Component is Database1, owned by Form1"),
            MessageOf([&] { database_->ApplyUpdates({table_, ds2}); }));
  // DS1 comes first in the list and is applied before DS2 is found to belong to another database,
  // so its work has to be undone by the rollback.
  EXPECT_EQ((std::vector<std::string>{"StartTransaction", "DS1 apply", "DS1 read", "EndTransaction(rollback)"}),
            session_->Calls());

  EditQty(2, 22);
  session_->ClearCalls();
  database_->fail_commit = true;
  EXPECT_EQ(vcl::String(u"Commit refused"), MessageOf([&] { database_->ApplyUpdates({table_}); }));
  // The refused commit is followed by a rollback and by no further read of DS1, as the step that
  // follows a good commit is not reached.
  EXPECT_EQ((std::vector<std::string>{"StartTransaction", "DS1 apply", "DS1 read", "EndTransaction(commit)",
                                      "EndTransaction(rollback)"}),
            session_->Calls());
}

}  // namespace
}  // namespace vl
