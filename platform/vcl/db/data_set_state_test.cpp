// The dataset's states and their errors, the error events of its operations, failed
// opens, bookmarks, and faults of the driver at every hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "platform/vcl/classes/property_table.h"
#include "platform/vcl/db/check_constraints.h"
#include "platform/vcl/db/data_link.h"
#include "platform/vcl/db/data_source.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/testing/hook_recorder.h"
#include "platform/vcl/testing/mem_data_set.h"

namespace vcl {
namespace {

using testing::MemDataSet;
using Step = std::function<void(MemDataSet&)>;

// Returns the dataset closed, with three rows: Id 1 to 3 and Name r1 to r3. Each test gets its
// own, so edits do not leak between tests.
Scoped<MemDataSet> Sample() { return Scoped<MemDataSet>(testing::NewSampleMemDataSet()); }

// Has field definitions but no rows, and is returned closed like the sample.
Scoped<MemDataSet> Empty() {
  Scoped<MemDataSet> data_set(New<MemDataSet>(nullptr));
  data_set->FieldDefs()->Add(u"Id", ftInteger);
  data_set->FieldDefs()->Add(u"Name", ftString, 20);
  return data_set;
}

// Reads the current record, so tests use it to tell which row the dataset stands on.
String NameOf(MemDataSet& data_set) { return data_set.FieldByName(u"Name")->AsString(); }

// State x operation: the state after it, or the message it raises with.
struct StateCase {
  const char* name;
  // Chooses Empty() over Sample() as the dataset under test.
  bool empty;
  // Brings the dataset into the starting state; nil leaves it closed.
  Step start;
  Step operation;
  // Checked whether or not the operation raises, so a failing case also proves that the state did
  // not slip.
  TDataSetState state;
  const char16_t* error;  // nil: no error
};

// Most rows pair a wrong state with its message. The less obvious ones: Edit on an empty dataset
// turns into an insert, a second Edit changes nothing, Delete during an insert drops the new row
// without touching a stored one, and CheckBrowseMode cancels an edit in which nothing was changed.
// ForceState is used for dsSetKey because no operation in this table leads there.
const StateCase kStates[] = {
    {"EditClosed", false, nullptr, [](MemDataSet& d) { d.Edit(); }, dsInactive,
     u"Table1: Cannot perform this operation on a closed dataset"},
    {"NextClosed", false, nullptr, [](MemDataSet& d) { d.Next(); }, dsInactive,
     u"Table1: Cannot perform this operation on a closed dataset"},
    {"PostBrowse", false, [](MemDataSet& d) { d.Open(); }, [](MemDataSet& d) { d.Post(); }, dsBrowse,
     u"Table1: Dataset not in edit or insert mode"},
    {"DeleteEmpty", true, [](MemDataSet& d) { d.Open(); }, [](MemDataSet& d) { d.Delete(); }, dsBrowse,
     u"Table1: Cannot perform this operation on an empty dataset"},
    {"InsertReadOnly", false, [](MemDataSet& d) { d.SetReadOnly(true); d.Open(); }, [](MemDataSet& d) { d.Insert(); },
     dsBrowse, u"Table1: Cannot modify a read-only dataset"},
    {"EditReadOnly", false, [](MemDataSet& d) { d.SetReadOnly(true); d.Open(); }, [](MemDataSet& d) { d.Edit(); },
     dsBrowse, u"Table1: Cannot modify a read-only dataset"},
    {"EditEmptyInserts", true, [](MemDataSet& d) { d.Open(); }, [](MemDataSet& d) { d.Edit(); }, dsInsert, nullptr},
    {"EditTwice", false, [](MemDataSet& d) { d.Open(); d.Edit(); }, [](MemDataSet& d) { d.Edit(); }, dsEdit, nullptr},
    {"DeleteWhileInserting", false, [](MemDataSet& d) { d.Open(); d.Insert(); }, [](MemDataSet& d) { d.Delete(); },
     dsBrowse, nullptr},
    {"CancelBrowse", false, [](MemDataSet& d) { d.Open(); }, [](MemDataSet& d) { d.Cancel(); }, dsBrowse, nullptr},
    {"BrowseModeUnmodifiedCancels", false, [](MemDataSet& d) { d.Open(); d.Edit(); },
     [](MemDataSet& d) { d.CheckBrowseMode(); }, dsBrowse, nullptr},
    {"PostSetKey", false, [](MemDataSet& d) { d.Open(); d.ForceState(dsSetKey); }, [](MemDataSet& d) { d.Post(); },
     dsSetKey, nullptr},
    {"CancelSetKey", false, [](MemDataSet& d) { d.Open(); d.ForceState(dsSetKey); },
     [](MemDataSet& d) { d.Cancel(); }, dsSetKey, nullptr},
    {"FieldWriteInBrowse", false, [](MemDataSet& d) { d.Open(); },
     [](MemDataSet& d) { d.FieldByName(u"Id")->SetAsInteger(5); }, dsBrowse,
     u"Table1: Dataset not in edit or insert mode"},
};

class DataSetStates : public ::testing::TestWithParam<StateCase> {};

// The message is compared as a whole, including the dataset's name in front. An exception of
// another type is not caught and fails the test.
TEST_P(DataSetStates, OperationGivesStateOrMessage) {
  const StateCase& c = GetParam();
  Scoped<MemDataSet> data_set = c.empty ? Empty() : Sample();
  // An empty std::function would throw when called, hence the test.
  if (c.start) c.start(*data_set);
  if (c.error != nullptr) {
    try {
      c.operation(*data_set);
      // Reached only when the operation returned normally; without it a missing error would pass
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(String(c.error), e.Message());
    }
  } else {
    c.operation(*data_set);
  }
  EXPECT_EQ(c.state, data_set->State());
}

// The name of the case becomes part of the test's name, so names in the table must be unique and
// hold only characters gtest accepts.
INSTANTIATE_TEST_SUITE_P(All, DataSetStates, ::testing::ValuesIn(kStates),
                         [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

TEST(DataSetStatesTest, SetKeyPostAndCancelOnlyUpdateTheRecord) {
  Scoped<MemDataSet> data_set = Sample();
  data_set->Open();
  data_set->ForceState(dsSetKey);
  // Attached after Open and ForceState, so their events stay out of the text compared below.
  testing::HookRecorder recorder;
  recorder.Attach(data_set.get());
  data_set->Post();
  data_set->Cancel();
  recorder.Detach();
  // One event for the two calls together, and no driver hook: neither InternalPost nor
  // InternalCancel may run in this state.
  EXPECT_EQ("DataEvent(deUpdateRecord)\n", recorder.Text());
}

TEST(DataSetStatesTest, BrowseModeWithChangesPosts) {
  Scoped<MemDataSet> data_set = Sample();
  data_set->Open();
  data_set->Edit();
  data_set->FieldByName(u"Name")->SetAsString(u"changed");
  data_set->Next();  // leaves the edit through CheckBrowseMode
  // First clears the buffers and fetches the row again, so the name read next comes from the
  // driver and not from the edited buffer.
  data_set->First();
  EXPECT_EQ(String(u"changed"), NameOf(*data_set));
}

// The error events of the operations.

TEST(DataSetOperationsTest, PostErrorRetriedOnceThenFailed) {
  Scoped<MemDataSet> data_set = Sample();
  data_set->Open();
  data_set->Edit();
  // Calls are counted from the moment the fault is added. The first fault hits the original
  // attempt and the second hits the retry.
  data_set->AddFault("InternalPost", 1, MemDataSet::kRaise);
  data_set->AddFault("InternalPost", 2, MemDataSet::kRaise);
  // One answer for each of the two faults; a third event would index past the end of the vector.
  std::vector<TDataAction> answers{daRetry, daFail};
  int32_t events = 0;
  data_set->OnPostError = [&](TDataSet*, EDatabaseError&, TDataAction& action) { action = answers[events++]; };
  testing::HookRecorder recorder;
  recorder.Attach(data_set.get());
  // daRetry runs InternalPost again, and daFail then lets the driver's error through to the
  // caller.
  EXPECT_THROW(data_set->Post(), EDatabaseError);
  recorder.Detach();
  EXPECT_EQ(2, events);
  EXPECT_EQ(2, std::count(recorder.Lines().begin(), recorder.Lines().end(), "InternalPost raises"));
  // The edit stays open after the failure, so the changes can be corrected and posted again.
  EXPECT_EQ(dsEdit, data_set->State());
}

// With daAbort the caller gets EAbort, the library's silent exception, in place of the database
// error.
TEST(DataSetOperationsTest, ErrorAnsweredWithAbortRaisesAbortAndKeepsTheEdit) {
  Scoped<MemDataSet> data_set = Sample();
  data_set->Open();
  data_set->Edit();
  data_set->AddFault("InternalPost", 1, MemDataSet::kRaise);
  data_set->OnPostError = [](TDataSet*, EDatabaseError&, TDataAction& action) { action = daAbort; };
  EXPECT_THROW(data_set->Post(), EAbort);
  EXPECT_EQ(dsEdit, data_set->State());
}

TEST(DataSetOperationsTest, OtherExceptionsPassWithoutTheEvent) {
  Scoped<MemDataSet> data_set = Sample();
  data_set->Open();
  int32_t heard = 0;
  data_set->OnDeleteError = [&](TDataSet*, EDatabaseError&, TDataAction& action) {
    ++heard;
    action = daRetry;
  };
  // This kind makes the driver raise EConvertError, which the error event is not offered since the
  // handler takes an EDatabaseError.
  data_set->AddFault("InternalDelete", 1, MemDataSet::kRaiseOther);
  EXPECT_THROW(data_set->Delete(), EConvertError);
  // The handler would have answered daRetry, so a count of zero also shows that no second attempt
  // was made.
  EXPECT_EQ(0, heard);
  EXPECT_EQ(3, data_set->RowCount());
  // A database error is offered, and the retry succeeds.
  data_set->AddFault("InternalDelete", 1, MemDataSet::kRaise);
  data_set->Delete();
  EXPECT_EQ(1, heard);
  EXPECT_EQ(2, data_set->RowCount());
}

// Insert has already made room for a new row when OnNewRecord runs, so the error must take that
// row out again and return to browsing on r2. The final Next shows that the window and the
// driver's position still agree.
TEST(DataSetOperationsTest, RaisingNewRecordLeavesABrowsedRing) {
  Scoped<MemDataSet> data_set = Sample();
  data_set->Open();
  data_set->Next();
  data_set->OnNewRecord = [](TDataSet*) { throw EConvertError(u"no defaults"); };
  EXPECT_THROW(data_set->Insert(), EConvertError);
  EXPECT_EQ(dsBrowse, data_set->State());
  EXPECT_EQ(String(u"r2"), NameOf(*data_set));
  EXPECT_EQ(3, data_set->RowCount());
  data_set->Next();
  EXPECT_EQ(String(u"r3"), NameOf(*data_set));
}

// Failed opens and freeing.

struct OpenFault {
  const char* hook;
  // Counted from one, so 3 lets two calls of the hook succeed first.
  int32_t call;
  MemDataSet::FaultKind kind;
};

class DataSetOpenFaults : public ::testing::TestWithParam<OpenFault> {};

// Two outcomes are covered: a raising hook must leave the dataset closed with its buffers
// returned, while grError from the first fetch opens it without rows. In both cases a second Open
// has to work.
TEST_P(DataSetOpenFaults, LeaveTheDataSetClosedAndFreed) {
  const OpenFault& fault = GetParam();
  Scoped<MemDataSet> data_set = Sample();
  data_set->AddFault(fault.hook, fault.call, fault.kind);
  testing::HookRecorder recorder;
  recorder.Attach(data_set.get());
  bool after_open = false;
  // Set only by the event, so it tells a completed open from one that was rolled back.
  data_set->AfterOpen = [&](TDataSet*) { after_open = true; };
  try {
    data_set->Open();
  } catch (const EDatabaseError&) {
  }
  recorder.Detach();
  const auto& lines = recorder.Lines();
  // An allocation that raised handed out no buffer, so it is left out of the count that must match
  // the frees.
  const auto allocated = std::count_if(lines.begin(), lines.end(),
                                       [](const std::string& l) { return l.starts_with("AllocRecordBuffer") && !l.ends_with("raises"); });
  const auto freed = std::count_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.starts_with("FreeRecordBuffer"); });
  if (fault.kind == MemDataSet::kRaise) {
    EXPECT_FALSE(data_set->Active());
    EXPECT_FALSE(after_open);
    EXPECT_EQ(allocated, freed);
    // Holds even when InternalOpen was the hook that raised, because the error path of SetActive
    // runs CloseCursor regardless of how far the open came.
    EXPECT_EQ("InternalClose", lines.back());
  } else {
    // A grError on the first fetch is an empty dataset, not a failure.
    EXPECT_TRUE(data_set->Active());
    EXPECT_TRUE(data_set->IsEmpty());
    // The dataset really is open in this branch, and Open on an open dataset does nothing, so it
    // is closed to make the reopening below a real one.
    data_set->Close();
  }
  // The dataset opens again once the fault has passed.
  data_set->Open();
  EXPECT_EQ(String(u"r1"), NameOf(*data_set));
}

// The third allocation fails with two buffers already held, which checks that a partly built list
// is released. GetRecord appears twice because its two fault kinds lead to different results.
INSTANTIATE_TEST_SUITE_P(All, DataSetOpenFaults,
                         ::testing::Values(OpenFault{"InternalOpen", 1, MemDataSet::kRaise},
                                           OpenFault{"AllocRecordBuffer", 1, MemDataSet::kRaise},
                                           OpenFault{"AllocRecordBuffer", 3, MemDataSet::kRaise},
                                           OpenFault{"GetRecord", 1, MemDataSet::kRaise},
                                           OpenFault{"GetRecord", 1, MemDataSet::kGrError}),
                         [](const ::testing::TestParamInfo<OpenFault>& info) {
                           // Gives names such as AllocRecordBuffer3Raises and GetRecord1Errs.
                           return std::string(info.param.hook) + std::to_string(info.param.call) +
                                  (info.param.kind == MemDataSet::kRaise ? "Raises" : "Errs");
                         });

TEST(DataSetLifetimeTest, FreeingAnOpenDataSetClosesTheDriverWithoutBeforeClose) {
  // A plain pointer, because the test frees the dataset itself and looks at the recorder
  // afterwards.
  MemDataSet* data_set = testing::NewSampleMemDataSet();
  data_set->Open();
  bool before_close = false;
  bool after_close = false;
  data_set->BeforeClose = [&](TDataSet*) { before_close = true; };
  data_set->AfterClose = [&](TDataSet*) { after_close = true; };
  testing::HookRecorder recorder;
  data_set->SetRecorder(&recorder);  // the driver's hooks only: the dataset goes first
  Free(data_set);
  // SetActive skips BeforeClose once csDestroying is set but still calls AfterClose, so the two
  // flags differ.
  EXPECT_FALSE(before_close);
  EXPECT_TRUE(after_close);
  // Asserted, because back() on an empty vector is undefined.
  ASSERT_FALSE(recorder.Lines().empty());
  EXPECT_EQ("InternalClose", recorder.Lines().back());
}

TEST(DataSetLifetimeTest, ActiveReadFromAStreamOpensInLoaded) {
  Scoped<MemDataSet> data_set = Sample();
  // Sets by hand the state a component has while it is read from a stream.
  data_set->SetComponentState(csReading, true);
  data_set->SetActive(true);
  // The request was only stored; opening now could run before the other properties have been read.
  EXPECT_FALSE(data_set->Active());
  // Has to be cleared before Loaded: with csReading still set, SetActive would just store the
  // request again and the dataset would stay closed.
  data_set->SetComponentState(csReading, false);
  data_set->Loaded();
  EXPECT_TRUE(data_set->Active());
  EXPECT_EQ(String(u"r1"), NameOf(*data_set));
}

// Bookmarks.

TEST(DataSetBookmarksTest, EmptyWhenClosedOrEmpty) {
  Scoped<MemDataSet> data_set = Sample();
  // A closed dataset is in none of the states GetBookmark accepts, so it returns an empty value
  // and does not raise.
  EXPECT_TRUE(data_set->GetBookmark().empty());
  Scoped<MemDataSet> empty = Empty();
  empty->Open();
  EXPECT_TRUE(empty->GetBookmark().empty());
  EXPECT_FALSE(empty->BookmarkValid({}));
  data_set->Open();
  // This driver's bookmarks are four bytes long.
  EXPECT_EQ(4u, data_set->GetBookmark().size());
  data_set->Insert();
  // The row being inserted is not yet in the driver, so there is nothing a bookmark could lead
  // back to.
  EXPECT_TRUE(data_set->GetBookmark().empty());
}

TEST(DataSetBookmarksTest, DeletedRowCannotBeReached) {
  Scoped<MemDataSet> data_set = Sample();
  data_set->Open();
  data_set->Next();
  // Taken by value before the delete, so it outlives the row it names.
  const TBookmark r2 = data_set->GetBookmark();
  EXPECT_TRUE(data_set->BookmarkValid(r2));
  data_set->Delete();
  EXPECT_FALSE(data_set->BookmarkValid(r2));
  try {
    // GotoBookmark does not consult BookmarkValid; a stale bookmark shows up as an error during
    // the move.
    data_set->GotoBookmark(r2);
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(String(u"Table1: Record not found"), e.Message());
  }
  // Delete moved on to r3, and the failed jump must leave the dataset there.
  EXPECT_EQ(String(u"r3"), NameOf(*data_set));
}

TEST(DataSetBookmarksTest, CompareOrdersIdsAsUnsignedNumbers) {
  Scoped<MemDataSet> data_set = Sample();
  const TBookmark one{1, 0, 0, 0};
  // The last byte is the highest, so this is 0x80000000. Read as a signed number it would be
  // negative and sort before 1, which is what the test rules out.
  const TBookmark high{0, 0, 0, 0x80};
  EXPECT_EQ(1, data_set->CompareBookmarks(high, one));
  EXPECT_EQ(-1, data_set->CompareBookmarks(one, high));
  EXPECT_EQ(0, data_set->CompareBookmarks(one, one));
  // An empty bookmark sorts before a real one, and two empty ones are equal.
  EXPECT_EQ(-1, data_set->CompareBookmarks({}, one));
  EXPECT_EQ(0, data_set->CompareBookmarks({}, {}));
}

// The calls are qualified with TDataSet, which bypasses overrides in MemDataSet and runs the base
// bodies. They report nothing found and must neither call a driver hook nor send a data event.
TEST(DataSetBaseTest, FindsAndLookupsOfTheBaseTouchNothing) {
  Scoped<MemDataSet> data_set = Sample();
  data_set->Open();
  data_set->Next();
  testing::HookRecorder recorder;
  recorder.Attach(data_set.get());
  EXPECT_FALSE(data_set->TDataSet::Locate(u"Id", 3, {}));
  EXPECT_FALSE(data_set->TDataSet::FindRecord(true, true));
  EXPECT_TRUE(VarIsNull(data_set->TDataSet::Lookup(u"Id", 3, u"Name")));
  recorder.Detach();
  EXPECT_TRUE(recorder.Lines().empty());
  EXPECT_EQ(String(u"r2"), NameOf(*data_set));
}

// Faults of the driver at every hook of an operation leave the state the state table
// gives and a ring that still reads; the sanitizers see every buffer freed.

struct HookFault {
  // Used for the test's name only; run is what gets executed.
  const char* operation;
  // Runs before the fault is added, so its own hook calls cannot trigger it.
  Step start;
  Step run;
  const char* hook;
  MemDataSet::FaultKind kind;
  TDataSetState state;  // after the failed operation
};

void Next(MemDataSet& d) { d.Next(); }
// Opens the dataset as well, so it can serve as the whole start step. The write marks the record
// as modified, which gives the following Post a change to store.
void EditName(MemDataSet& d) {
  d.Open();
  d.Edit();
  d.FieldByName(u"Name")->SetAsString(u"x");
}
void Post(MemDataSet& d) { d.Post(); }

// The expected state depends on whether the driver already stored the record. When InternalPost
// fails, the edit or insert goes on; when GetRecord fails, the post is done and only reading the
// window back went wrong, so the state is dsBrowse. The long start step runs to the end, back to
// r1 and forward to r2, so that the faulted Next follows a change of direction.
const HookFault kHookFaults[] = {
    {"Next", [](MemDataSet& d) { d.Open(); }, Next, "GetRecord", MemDataSet::kRaise, dsBrowse},
    {"Next", [](MemDataSet& d) { d.Open(); }, Next, "GetRecord", MemDataSet::kGrError, dsBrowse},
    {"Next", [](MemDataSet& d) { d.Open(); d.Next(); d.Next(); d.Next(); d.Prior(); d.Prior(); d.Next(); },
     Next, "InternalSetToRecord", MemDataSet::kRaise, dsBrowse},
    {"Post", EditName, Post, "InternalPost", MemDataSet::kRaise, dsEdit},
    {"Post", EditName, Post, "GetRecord", MemDataSet::kRaise, dsBrowse},
    {"Post", EditName, Post, "GetRecord", MemDataSet::kGrError, dsBrowse},
    {"Post", [](MemDataSet& d) { d.Open(); d.Append(); }, Post, "InternalPost", MemDataSet::kRaise, dsInsert},
    {"AppendRecord", [](MemDataSet& d) { d.Open(); },
     [](MemDataSet& d) { d.AppendRecord({4, u"r4"}); }, "InternalAddRecord", MemDataSet::kRaise, dsBrowse},
    {"Delete", [](MemDataSet& d) { d.Open(); }, [](MemDataSet& d) { d.Delete(); }, "InternalDelete",
     MemDataSet::kRaise, dsBrowse},
    {"First", [](MemDataSet& d) { d.Open(); d.Next(); }, [](MemDataSet& d) { d.First(); }, "InternalFirst",
     MemDataSet::kRaise, dsBrowse},
};

class DataSetHookFaults : public ::testing::TestWithParam<HookFault> {};

TEST_P(DataSetHookFaults, LeaveAConsistentDataSet) {
  const HookFault& fault = GetParam();
  Scoped<MemDataSet> data_set = Sample();
  fault.start(*data_set);
  // Hits the first call of the hook made by run.
  data_set->AddFault(fault.hook, 1, fault.kind);
  // Whether an error escapes is left open, since a grError need not raise; the state and the rows
  // decide the test.
  try {
    fault.run(*data_set);
  } catch (const EDatabaseError&) {
  }
  // A fault that was not reached would otherwise fire in the walk below.
  data_set->ClearFaults();
  EXPECT_EQ(fault.state, data_set->State());
  // First would post a modified record through CheckBrowseMode, so the edit is dropped explicitly.
  if (data_set->State() != dsBrowse) data_set->Cancel();
  // The ring reads and moves: first to last visits every row once.
  data_set->First();
  int32_t rows = 0;
  while (!data_set->Eof()) {
    // The names in the driver's rows are not empty, so an empty one means that a buffer was shown
    // without having been read.
    EXPECT_FALSE(NameOf(*data_set).empty());
    ++rows;
    data_set->Next();
  }
  // Compared with the driver's own count, so a row skipped or shown twice is noticed.
  EXPECT_EQ(data_set->RowCount(), rows);
  data_set->Close();
}

INSTANTIATE_TEST_SUITE_P(All, DataSetHookFaults, ::testing::ValuesIn(kHookFaults),
                         [](const ::testing::TestParamInfo<HookFault>& info) {
                           // The index is needed because operation and hook can repeat: a failing
                           // InternalPost occurs for an edit and for an append, giving
                           // Post_InternalPostRaises3 and Post_InternalPostRaises6.
                           return std::string(info.param.operation) + "_" + info.param.hook +
                                  (info.param.kind == MemDataSet::kRaise ? "Raises" : "Errs") +
                                  std::to_string(info.index);
                         });

// Every hook call of an Open, a Next and a Post, at one and three records, made to
// raise (and each GetRecord to answer grError) in turn.

struct Operation {
  const char* name;
  // Size of the window asked for through the data link. At 1 a move has to fetch, while at 3 it
  // can stay within the buffers.
  int32_t buffer_count;
  // Runs before hook calls are counted; nil for the opens, which are themselves the run.
  Step start;
  Step run;
};

// Serves as a filter: a recorded line under another name, such as FreeRecordBuffer or a data
// event, is passed over by HookCalls and gets no fault.
const char* const kHooks[] = {"AllocRecordBuffer", "GetRecord",     "InternalOpen",       "InternalClose",
                              "InternalFirst",     "InternalLast",  "InternalSetToRecord", "InternalInitRecord",
                              "InternalEdit",      "InternalInsert", "InternalPost",        "InternalCancel"};

// The hook calls of a run, as (hook, n-th call of it).
std::vector<std::pair<std::string, int32_t>> HookCalls(const std::vector<std::string>& lines) {
  std::vector<std::pair<std::string, int32_t>> calls;
  std::map<std::string, int32_t> counts;
  for (const std::string& line : lines) {
    // Cuts a line at its arguments or result, so DataEvent(deUpdateRecord) becomes DataEvent. A
    // line with neither character is kept whole.
    const std::string name = line.substr(0, line.find_first_of("(="));
    for (const char* hook : kHooks) {
      // The count is raised before it is stored, so the first GetRecord gives 1 and the second
      // gives 2, the same numbering AddFault uses.
      if (name == hook) calls.emplace_back(name, ++counts[name]);
    }
  }
  return calls;
}

class DataSetEveryHookFault : public ::testing::TestWithParam<Operation> {};

// Works in two passes. A run without faults records which hooks the operation calls; then each of
// those calls is made to fail on a fresh dataset prepared in the same way. This relies on the
// operation making the same calls each time up to the fault.
TEST_P(DataSetEveryHookFault, LeavesAConsistentDataSet) {
  const Operation& op = GetParam();
  // Builds dataset, source and link anew and returns them unlinked; the caller links them again
  // before the start step, so the window has its size when the dataset opens.
  auto prepare = [&] {
    Scoped<MemDataSet> data_set = Sample();
    Scoped<TDataSource> source(New<TDataSource>(nullptr));
    Scoped<TDataLink> link(New<TDataLink>());
    source->SetDataSet(data_set.get());
    link->SetDataSource(source.get());
    link->SetBufferCount(op.buffer_count);
    link->SetDataSource(nullptr);  // the ring keeps its size only while linked
    return std::make_tuple(std::move(data_set), std::move(source), std::move(link));
  };
  std::vector<std::string> lines;
  {
    auto [data_set, source, link] = prepare();
    link->SetDataSource(source.get());
    if (op.start) op.start(*data_set);
    testing::HookRecorder recorder;
    // Set after the start step, just as AddFault is called after it below, so that the call
    // numbers of both passes agree.
    data_set->SetRecorder(&recorder);
    op.run(*data_set);
    data_set->SetRecorder(nullptr);
    lines = recorder.Lines();
    link->SetDataSource(nullptr);
  }
  const auto calls = HookCalls(lines);
  // Without recorded calls the loop would not run and the test would pass without checking
  // anything.
  ASSERT_FALSE(calls.empty());
  for (const auto& [hook, call] : calls) {
    for (MemDataSet::FaultKind kind : {MemDataSet::kRaise, MemDataSet::kGrError}) {
      // Only GetRecord returns a result code; the other hooks can fail only by raising.
      if (kind == MemDataSet::kGrError && hook != "GetRecord") continue;
      SCOPED_TRACE(hook + " call " + std::to_string(call) + (kind == MemDataSet::kRaise ? " raises" : " errs"));
      auto [data_set, source, link] = prepare();
      link->SetDataSource(source.get());
      if (op.start) op.start(*data_set);
      data_set->AddFault(hook, call, kind);
      try {
        op.run(*data_set);
      } catch (const EDatabaseError&) {
      }
      data_set->ClearFaults();
      const TDataSetState state = data_set->State();
      EXPECT_TRUE(state == dsInactive || state == dsBrowse || state == dsEdit || state == dsInsert)
          << static_cast<int>(state);
      // A post that failed before the driver stored the record leaves the editing on.
      EXPECT_EQ(state == dsEdit || state == dsInsert, hook == "InternalPost");
      // Drops the unposted record, so that the row count below shows just what the driver stored.
      if (state == dsEdit || state == dsInsert) data_set->Cancel();
      // Does nothing when a failed open already left the dataset inactive. Opening afresh then
      // checks the driver's rows apart from the window that met the fault.
      data_set->Close();
      data_set->Open();
      int32_t rows = 0;
      for (data_set->First(); !data_set->Eof(); data_set->Next()) ++rows;
      // Every row the driver holds, and an insert's row only when its post got through.
      EXPECT_EQ(data_set->RowCount(), rows);
      // The sample has 3 rows. In PostInsertAt3 a fault after the driver stored the row, for
      // instance in GetRecord, leaves 4, while one in InternalPost leaves 3. The check goes by the
      // prefix of the name, so another inserting operation must start with PostInsert too.
      EXPECT_EQ(std::string(op.name).starts_with("PostInsert") && hook != "InternalPost" ? 4 : 3, rows);
      // Unlinks before the three objects are freed at the end of the round.
      link->SetDataSource(nullptr);
    }
  }
}

// NextAt3 first moves two rows, to the last row of its window, because from the first row Next
// would step inside the buffers and call no fetch. NextAfterEofAt1 goes to the end and back to r2,
// so its Next reads forward after a backward fetch.
const Operation kOperations[] = {
    {"OpenAt1", 1, nullptr, [](MemDataSet& d) { d.Open(); }},
    {"OpenAt3", 3, nullptr, [](MemDataSet& d) { d.Open(); }},
    {"NextAt1", 1, [](MemDataSet& d) { d.Open(); }, Next},
    {"NextAt3", 3, [](MemDataSet& d) { d.Open(); d.MoveBy(2); }, Next},
    {"NextAfterEofAt1", 1, [](MemDataSet& d) { d.Open(); d.Last(); d.Next(); d.Prior(); }, Next},
    {"PostAt1", 1, EditName, Post},
    {"PostAt3", 3, [](MemDataSet& d) { EditName(d); }, Post},
    {"PostInsertAt3", 3, [](MemDataSet& d) { d.Open(); d.Next(); d.Insert(); }, Post},
};

INSTANTIATE_TEST_SUITE_P(All, DataSetEveryHookFault, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& info) { return std::string(info.param.name); });

// The dataset-level constraints live with the dataset, are published and stored only
// while they hold items, and SetConstraints copies the items.
TEST(DataSetConstraints, PublishedStoredWhenHoldingItemsAndAssignedByCopy) {
  Scoped<MemDataSet> data_set = Sample();
  ASSERT_NE(nullptr, data_set->Constraints());
  EXPECT_EQ(0, data_set->Constraints()->Count());
  PropertyTable table;
  data_set->DescribePublished(table);
  const PublishedProperty* property = table.Find(u"Constraints");
  ASSERT_NE(nullptr, property);
  // The property hands out the dataset's own collection, not a copy.
  EXPECT_EQ(data_set->Constraints(), property->get_collection());
  EXPECT_FALSE(property->IsStored());

  Scoped<TCheckConstraints> source(New<TCheckConstraints>(nullptr));
  source->Add()->SetCustomConstraint(u"Id > 0");
  data_set->SetConstraints(source.get());
  ASSERT_EQ(1, data_set->Constraints()->Count());
  // Different objects with equal text: the items were copied, so the source can be changed or
  // freed without affecting the dataset.
  EXPECT_NE(source->Items(0), data_set->Constraints()->Items(0));
  EXPECT_EQ(String(u"Id > 0"), data_set->Constraints()->Items(0)->CustomConstraint());
  // The same property object answered false above; the count is looked up again at each question.
  EXPECT_TRUE(property->IsStored());
  // No find has run on this dataset, so Found starts out false.
  EXPECT_FALSE(data_set->Found());
}

}  // namespace
}  // namespace vcl
