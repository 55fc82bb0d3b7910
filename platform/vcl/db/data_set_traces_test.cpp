// The order in which the dataset calls its driver's hooks and fires its events, one
// table row per operation, over a three-row MemDataSet at one record and at three
// (through a data link). A mismatch prints the expected and the recorded trace.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/db/data_link.h"
#include "platform/vcl/db/data_source.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/db/numeric_fields.h"
#include "platform/vcl/testing/hook_recorder.h"
#include "platform/vcl/testing/mem_data_set.h"

namespace vcl {
namespace {

using testing::HookRecorder;
using testing::MemDataSet;
using Step = std::function<void(MemDataSet&)>;

// A row is run twice, at one record and at three, against separate expectations, because the ring
// size decides which moves need a fetch. Lines are compared as exact text and in exact order, so
// adding, dropping or swapping a single hook call in the dataset fails the row.
struct Trace {
  const char* name;
  // May be null, as in the Open row, where the untouched closed dataset is the starting position.
  // Calling an empty std::function throws, so the test checks it before the call.
  Step start;      // brings the dataset to the starting position, not recorded
  // Must be set, since the test calls it without a check. It may make several calls, as
  // NextThreeTimes does, and their traces then follow one another in the list.
  Step operation;  // recorded
  // A ring of one record has two buffers, B0 and the spare B1, besides Calc. A move to a record
  // outside the ring is read into the spare: Next from r1 gives GetRecord(B1,gmNext)=grOK and then
  // deDataSetScroll,1, as the ring shifts by one. The number is the buffer's position at the time
  // of the call, which is why the second Next reads into B1 again.
  std::vector<std::string> at1;  // with one record in the ring
  // Here the buffers are B0 to B3, with B3 as the spare. Next from r1 finds r2 in the ring
  // already, so there is no GetRecord and the scroll distance is 0. Rebuilding around r2 takes
  // more steps: r2 is read into B3, r1 is read backwards into B1, InternalSetToRecord(B1) returns
  // the cursor to r2, and r3 is read forwards into B2, which leaves r1 [r2] r3.
  std::vector<std::string> at3;  // with three, through a data link
};

// One test case: a row of the table paired with a ring size. The row is held by value, so a case
// does not depend on the table it was copied from.
struct TraceAt {
  Trace trace;
  // Selects the expected list as well as the ring size: 1 picks at1, and a different value picks
  // at3. A third size would need its own list in Trace.
  int32_t buffer_count;
};

// Has the signature of a Step, so it serves both as the start of rows such as Last and Edit and as
// the recorded operation of Open and OpenCalculated.
void Opened(MemDataSet& d) { d.Open(); }

// Ends each line with a newline, the last one included, so {"BeforeOpen", "InternalOpen"} becomes
// two terminated lines and an empty list becomes an empty string. The result has to match the
// format of HookRecorder::Text() exactly, since the two are compared as whole strings. One
// multi-line string per side also lets a failure show both traces in full.
std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Holds no state of its own. Each case builds its own dataset, source and link in the test body,
// so an edit or a delete in one row cannot affect the next.
class DataSetTraces : public ::testing::TestWithParam<TraceAt> {};

// Wires dataset, source and link together, brings the dataset to the starting position, and
// attaches the recorder just around the operation under test.
TEST_P(DataSetTraces, HooksAndEventsComeInOrder) {
  const Trace& trace = GetParam().trace;
  const int32_t buffer_count = GetParam().buffer_count;
  // The declaration order matters for teardown: locals are destroyed in reverse, so the link goes
  // first, then the source, and the dataset last, after the objects that refer to it.
  Scoped<MemDataSet> data_set(testing::NewSampleMemDataSet());
  Scoped<TDataSource> source(New<TDataSource>(nullptr));
  Scoped<TDataLink> link(New<TDataLink>());
  source->SetDataSet(data_set.get());
  link->SetDataSource(source.get());
  // Has to come before the start step. Most starts open the dataset, and opening allocates the
  // buffers and fills the ring to this size: the Open row at three shows four numbered buffers and
  // three reads, against two buffers and one read at one.
  link->SetBufferCount(buffer_count);
  // Runs before the recorder exists, so the opening and positioning calls of the start step stay
  // out of the trace.
  if (trace.start) trace.start(*data_set);
  HookRecorder recorder;
  // Handlers set by the start step, such as OnCalcFields or the filter, are in place by now. The
  // recorder comes after them and still reports OnCalcFields among the other lines.
  recorder.Attach(data_set.get());
  trace.operation(*data_set);
  // The recorder is the last local declared and thus the first destroyed, while the dataset lives
  // on through the rest of the teardown. Detaching here ends the link between them while both
  // exist; the recorded text stays readable.
  recorder.Detach();
  EXPECT_EQ(Join(buffer_count == 1 ? trace.at1 : trace.at3), recorder.Text());
  // Takes the link off its source explicitly, after the comparison and while source and dataset
  // are both still alive, instead of leaving it to the destructors.
  link->SetDataSource(nullptr);
}


// Leaves r3 active without having run past it: the second Next still succeeds, and a further one
// would be the first to get grEOF. The First row starts here so that it has a real distance to go
// back.
void NextTwice(MemDataSet& d) {
  d.Open();
  d.Next();
  d.Next();
}
// The start for rows that need a neighbour on both sides. At three records both Next and Open
// leave the driver's cursor where the last read put it, on r3, while r2 is active in B1. That is
// why Refresh and Resync at three begin by setting the cursor to B1. At one record the last read
// was r2 itself, so the step is absent there.
void OnR2(MemDataSet& d) {
  d.Open();
  d.Next();
}
// Three moves from r1: the third fails, r3 stays active and the cursor is lost.
void AtEof(MemDataSet& d) {
  d.Open();
  d.Next();
  d.Next();
  // This is the call that gets grEOF. At one record a following Prior must first put the cursor
  // back with InternalSetToRecord(B0) before it can read r2. At three, r2 is still in the ring and
  // Prior makes no driver call at all.
  d.Next();
}
// Leaves r2 in edit state with a pending change. Edit has already put the cursor on r2, so the
// Post and Cancel traces at three go straight to GetRecord(B3,gmCurrent) without setting the
// cursor first.
void Editing(MemDataSet& d) {
  OnR2(d);
  d.Edit();
  // The assignment marks the record as modified, and that decides what CheckBrowseMode does: with
  // it, CheckBrowseModeModified posts; without it, CheckBrowseModeUnmodified cancels. Dropping
  // this line would turn the first trace into the second.
  d.FieldByName(u"Name")->SetAsString(u"r2x");
}
// Leaves a new record pending in front of r2. Posting it gives r1 [new] r2 once a name is set, and
// cancelling it returns to r2.
void Inserting(MemDataSet& d) {
  OnR2(d);
  d.Insert();
  // Name is left unset here; PostInsertAt3 fills it in before posting so that the record can be
  // told apart in its window.
  d.FieldByName(u"Id")->SetAsInteger(9);
}
// Expects an open dataset. As the operation of the GotoBookmark row it is recorded whole, so that
// trace holds three scrolls in a row: Last, First and the jump itself.
void GoToR3(MemDataSet& d) {
  // The bookmark is taken while r3 is active, so Last has to come first. Taking it adds no line to
  // the trace: First's deCheckBrowseMode directly follows Last's AfterScroll.
  const TBookmark r3 = [&] {
    d.Last();
    return d.GetBookmark();
  }();
  // Moves off r3 again, so that the jump starts from a different record.
  d.First();
  // The jump rebuilds the ring around r3. At three, r3 goes into the spare, r2 is read before it,
  // the read after it gives grEOF, and the cursor is then set to B0 to fetch r1 as a second record
  // before it. The ring ends as r1 r2 [r3].
  d.GotoBookmark(r3);
}

// Persistent fields with a calculated Twice = 2 * Id.
void WithCalculated(MemDataSet& d) {
  // Runs while the dataset is still closed, so it relies on the sample's field definitions being
  // present before Open. The stored columns need fields here as well, since the handler below
  // looks up Id by name.
  for (int32_t i = 0; i < d.FieldDefs()->Count(); ++i) d.FieldDefs()->Items(i)->CreateField(&d);
  // The dataset is passed as the owner, which is why no Scoped holds the field.
  TField* twice = New<TIntegerField>(&d);
  twice->SetFieldName(u"Twice");
  // Marks the field as having no stored column behind it; its value comes from the OnCalcFields
  // handler.
  twice->SetFieldKind(fkCalculated);
  twice->SetDataSet(&d);
  // For r2, whose Id is 2, this stores 4; setting Id to 5 in FieldChangeCalculated makes it 10.
  // The handler runs inside the driver's read, so OnCalcFields stands above the GetRecord line,
  // which is written once the result is known. Storing Twice here gives no deFieldChange line. The
  // field is captured as a raw pointer, so the handler must not outlive it.
  d.OnCalcFields = [twice](TDataSet* ds) { twice->SetAsInteger(2 * ds->FieldByName(u"Id")->AsInteger()); };
}
// Sets a filter handler but leaves Filtered off. The Find methods use the handler to choose their
// target, while ordinary reads still return all records: in the FindFirst trace at three, r1 and
// r3 are both fetched as neighbours of r2.
void FindsR2(MemDataSet& d) {
  // The answer goes back through the reference parameter. One record passes, so FindFirst and
  // FindLast both land on r2 and their traces differ in the FindRecord arguments alone.
  d.SetOnFilterRecord([](TDataSet* ds, bool& accept) { accept = ds->FieldByName(u"Id")->AsInteger() == 2; });
  d.Open();
}

// One row per operation; each at one record and at three.
const Trace kTraces[] = {
    {"Open", nullptr, Opened,
     {
         "BeforeOpen",
         "InternalOpen",
         "AllocRecordBuffer(B0)",
         "AllocRecordBuffer(B1)",
         "AllocRecordBuffer(Calc)",
         "GetRecord(B0,gmNext)=grOK",
         "DataEvent(deUpdateState)",
         "AfterOpen",
         "AfterScroll",
     },
     {
         "BeforeOpen",
         "InternalOpen",
         "AllocRecordBuffer(B0)",
         "AllocRecordBuffer(B1)",
         "AllocRecordBuffer(B2)",
         "AllocRecordBuffer(B3)",
         "AllocRecordBuffer(Calc)",
         "GetRecord(B0,gmNext)=grOK",
         "GetRecord(B1,gmNext)=grOK",
         "GetRecord(B2,gmNext)=grOK",
         "DataEvent(deUpdateState)",
         "AfterOpen",
         "AfterScroll",
     }},
    {"Close", OnR2, [](MemDataSet& d) { d.Close(); },
     {
         "BeforeClose",
         "DataEvent(deUpdateState)",
         "FreeRecordBuffer(B1)",
         "FreeRecordBuffer(B0)",
         "FreeRecordBuffer(Calc)",
         "InternalClose",
         "AfterClose",
     },
     {
         "BeforeClose",
         "DataEvent(deUpdateState)",
         "FreeRecordBuffer(B3)",
         "FreeRecordBuffer(B2)",
         "FreeRecordBuffer(B1)",
         "FreeRecordBuffer(B0)",
         "FreeRecordBuffer(Calc)",
         "InternalClose",
         "AfterClose",
     }},
    {"First", NextTwice, [](MemDataSet& d) { d.First(); },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "InternalFirst",
         "GetRecord(B0,gmNext)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterScroll",
     },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "InternalFirst",
         "GetRecord(B0,gmNext)=grOK",
         "GetRecord(B1,gmNext)=grOK",
         "GetRecord(B2,gmNext)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterScroll",
     }},
    {"Last", Opened, [](MemDataSet& d) { d.Last(); },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "InternalLast",
         "GetRecord(B0,gmPrior)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterScroll",
     },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "InternalLast",
         "GetRecord(B0,gmPrior)=grOK",
         "GetRecord(B1,gmPrior)=grOK",
         "GetRecord(B2,gmPrior)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterScroll",
     }},
    {"NextThreeTimes", Opened, [](MemDataSet& d) { d.Next(); d.Next(); d.Next(); },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "GetRecord(B1,gmNext)=grOK",
         "DataEvent(deDataSetScroll,1)",
         "AfterScroll",
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "GetRecord(B1,gmNext)=grOK",
         "DataEvent(deDataSetScroll,1)",
         "AfterScroll",
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "GetRecord(B1,gmNext)=grEOF",
         "DataEvent(deDataSetScroll,0)",
         "AfterScroll",
     },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "DataEvent(deDataSetScroll,0)",
         "AfterScroll",
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "DataEvent(deDataSetScroll,0)",
         "AfterScroll",
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "GetRecord(B3,gmNext)=grEOF",
         "DataEvent(deDataSetScroll,0)",
         "AfterScroll",
     }},
    {"NextAtEof", AtEof, [](MemDataSet& d) { d.Next(); },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
     },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
     }},
    {"PriorFromEof", AtEof, [](MemDataSet& d) { d.Prior(); },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "InternalSetToRecord(B0)",
         "GetRecord(B1,gmPrior)=grOK",
         "DataEvent(deDataSetScroll,-1)",
         "AfterScroll",
     },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "DataEvent(deDataSetScroll,0)",
         "AfterScroll",
     }},
    {"PriorAtBof", Opened, [](MemDataSet& d) { d.Prior(); },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
     },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
     }},
    {"MoveByTwo", Opened, [](MemDataSet& d) { d.MoveBy(2); },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "GetRecord(B1,gmNext)=grOK",
         "GetRecord(B1,gmNext)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterScroll",
     },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "DataEvent(deDataSetScroll,0)",
         "AfterScroll",
     }},
    {"ResyncExactCenter", OnR2, [](MemDataSet& d) { d.UpdateCursorPos(); d.Resync({rmExact, rmCenter}); },
     {
         "GetRecord(B1,gmCurrent)=grOK",
         "DataEvent(deDataSetChange)",
     },
     {
         "InternalSetToRecord(B1)",
         "GetRecord(B3,gmCurrent)=grOK",
         "GetRecord(B1,gmPrior)=grOK",
         "InternalSetToRecord(B1)",
         "GetRecord(B2,gmNext)=grOK",
         "DataEvent(deDataSetChange)",
     }},
    {"Refresh", OnR2, [](MemDataSet& d) { d.Refresh(); },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeRefresh",
         "InternalRefresh",
         "GetRecord(B1,gmCurrent)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterRefresh",
     },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeRefresh",
         "InternalSetToRecord(B1)",
         "InternalRefresh",
         "GetRecord(B3,gmCurrent)=grOK",
         "GetRecord(B1,gmPrior)=grOK",
         "InternalSetToRecord(B1)",
         "GetRecord(B2,gmNext)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterRefresh",
     }},
    {"Insert", OnR2, [](MemDataSet& d) { d.Insert(); },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeInsert",
         "BeforeScroll",
         "InternalInitRecord(B0)",
         "InternalInsert",
         "DataEvent(deUpdateState)",
         "OnNewRecord",
         "DataEvent(deDataSetChange)",
         "AfterInsert",
         "AfterScroll",
     },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeInsert",
         "BeforeScroll",
         "InternalInitRecord(B1)",
         "InternalInsert",
         "DataEvent(deUpdateState)",
         "OnNewRecord",
         "DataEvent(deDataSetChange)",
         "AfterInsert",
         "AfterScroll",
     }},
    {"Append", OnR2, [](MemDataSet& d) { d.Append(); },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeInsert",
         "BeforeScroll",
         "InternalInitRecord(B0)",
         "InternalInsert",
         "DataEvent(deUpdateState)",
         "OnNewRecord",
         "DataEvent(deDataSetChange)",
         "AfterInsert",
         "AfterScroll",
     },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeInsert",
         "BeforeScroll",
         "InternalInitRecord(B0)",
         "InternalLast",
         "GetRecord(B1,gmPrior)=grOK",
         "GetRecord(B2,gmPrior)=grOK",
         "InternalInsert",
         "DataEvent(deUpdateState)",
         "OnNewRecord",
         "DataEvent(deDataSetChange)",
         "AfterInsert",
         "AfterScroll",
     }},
    {"Edit", Opened, [](MemDataSet& d) { d.Edit(); },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeEdit",
         "InternalEdit",
         "DataEvent(deUpdateState)",
         "DataEvent(deRecordChange)",
         "AfterEdit",
     },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeEdit",
         "InternalSetToRecord(B0)",
         "InternalEdit",
         "DataEvent(deUpdateState)",
         "DataEvent(deRecordChange)",
         "AfterEdit",
     }},
    {"PostEdit", Editing, [](MemDataSet& d) { d.Post(); },
     {
         "DataEvent(deUpdateRecord)",
         "DataEvent(deCheckBrowseMode)",
         "BeforePost",
         "InternalPost",
         "DataEvent(deUpdateState)",
         "GetRecord(B1,gmCurrent)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterPost",
     },
     {
         "DataEvent(deUpdateRecord)",
         "DataEvent(deCheckBrowseMode)",
         "BeforePost",
         "InternalPost",
         "DataEvent(deUpdateState)",
         "GetRecord(B3,gmCurrent)=grOK",
         "GetRecord(B1,gmPrior)=grOK",
         "InternalSetToRecord(B1)",
         "GetRecord(B2,gmNext)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterPost",
     }},
    {"PostInsert", Inserting, [](MemDataSet& d) { d.Post(); },
     {
         "DataEvent(deUpdateRecord)",
         "DataEvent(deCheckBrowseMode)",
         "BeforePost",
         "InternalPost",
         "DataEvent(deUpdateState)",
         "GetRecord(B1,gmCurrent)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterPost",
     },
     {
         "DataEvent(deUpdateRecord)",
         "DataEvent(deCheckBrowseMode)",
         "BeforePost",
         "InternalPost",
         "DataEvent(deUpdateState)",
         "GetRecord(B3,gmCurrent)=grOK",
         "GetRecord(B1,gmPrior)=grOK",
         "InternalSetToRecord(B1)",
         "GetRecord(B2,gmNext)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterPost",
     }},
    {"CancelEdit", Editing, [](MemDataSet& d) { d.Cancel(); },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeCancel",
         "InternalCancel",
         "DataEvent(deUpdateState)",
         "GetRecord(B1,gmCurrent)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterCancel",
     },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeCancel",
         "InternalCancel",
         "DataEvent(deUpdateState)",
         "GetRecord(B3,gmCurrent)=grOK",
         "GetRecord(B1,gmPrior)=grOK",
         "InternalSetToRecord(B1)",
         "GetRecord(B2,gmNext)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterCancel",
     }},
    {"CancelInsert", Inserting, [](MemDataSet& d) { d.Cancel(); },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeCancel",
         "BeforeScroll",
         "InternalSetToRecord(B0)",
         "InternalCancel",
         "DataEvent(deUpdateState)",
         "GetRecord(B1,gmCurrent)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterCancel",
         "AfterScroll",
     },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeCancel",
         "BeforeScroll",
         "InternalSetToRecord(B1)",
         "InternalCancel",
         "DataEvent(deUpdateState)",
         "GetRecord(B3,gmCurrent)=grOK",
         "GetRecord(B1,gmPrior)=grOK",
         "InternalSetToRecord(B1)",
         "GetRecord(B2,gmNext)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterCancel",
         "AfterScroll",
     }},
    {"Delete", Opened, [](MemDataSet& d) { d.Delete(); },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeDelete",
         "BeforeScroll",
         "InternalDelete",
         "GetRecord(B1,gmCurrent)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterDelete",
         "AfterScroll",
     },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeDelete",
         "BeforeScroll",
         "InternalSetToRecord(B0)",
         "InternalDelete",
         "GetRecord(B3,gmCurrent)=grOK",
         "GetRecord(B1,gmNext)=grOK",
         "GetRecord(B2,gmNext)=grEOF",
         "InternalSetToRecord(B0)",
         "GetRecord(B2,gmPrior)=grBOF",
         "DataEvent(deDataSetChange)",
         "AfterDelete",
         "AfterScroll",
     }},
    {"InsertRecord", OnR2, [](MemDataSet& d) { d.InsertRecord({7, u"r7"}); },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeInsert",
         "BeforeScroll",
         "InternalInitRecord(B0)",
         "DataEvent(deFieldChange,Id)",
         "DataEvent(deFieldChange,Name)",
         "BeforePost",
         "InternalAddRecord(B0,false)",
         "GetRecord(B1,gmCurrent)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterPost",
         "DataEvent(deDataSetChange)",
     },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeInsert",
         "BeforeScroll",
         "InternalSetToRecord(B1)",
         "InternalInitRecord(B1)",
         "DataEvent(deFieldChange,Id)",
         "DataEvent(deFieldChange,Name)",
         "BeforePost",
         "InternalAddRecord(B1,false)",
         "GetRecord(B3,gmCurrent)=grOK",
         "GetRecord(B1,gmPrior)=grOK",
         "InternalSetToRecord(B1)",
         "GetRecord(B2,gmNext)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterPost",
         "DataEvent(deDataSetChange)",
     }},
    {"AppendRecord", OnR2, [](MemDataSet& d) { d.AppendRecord({8, u"r8"}); },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeInsert",
         "BeforeScroll",
         "InternalInitRecord(B0)",
         "DataEvent(deFieldChange,Id)",
         "DataEvent(deFieldChange,Name)",
         "BeforePost",
         "InternalAddRecord(B0,true)",
         "GetRecord(B1,gmCurrent)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterPost",
         "DataEvent(deDataSetChange)",
     },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeInsert",
         "BeforeScroll",
         "InternalInitRecord(B0)",
         "DataEvent(deFieldChange,Id)",
         "DataEvent(deFieldChange,Name)",
         "BeforePost",
         "InternalAddRecord(B0,true)",
         "GetRecord(B1,gmCurrent)=grOK",
         "GetRecord(B1,gmNext)=grEOF",
         "InternalSetToRecord(B0)",
         "GetRecord(B1,gmPrior)=grOK",
         "GetRecord(B2,gmPrior)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterPost",
         "DataEvent(deDataSetChange)",
     }},
    {"CheckBrowseModeModified", Editing, [](MemDataSet& d) { d.CheckBrowseMode(); },
     {
         "DataEvent(deCheckBrowseMode)",
         "DataEvent(deUpdateRecord)",
         "DataEvent(deUpdateRecord)",
         "DataEvent(deCheckBrowseMode)",
         "BeforePost",
         "InternalPost",
         "DataEvent(deUpdateState)",
         "GetRecord(B1,gmCurrent)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterPost",
     },
     {
         "DataEvent(deCheckBrowseMode)",
         "DataEvent(deUpdateRecord)",
         "DataEvent(deUpdateRecord)",
         "DataEvent(deCheckBrowseMode)",
         "BeforePost",
         "InternalPost",
         "DataEvent(deUpdateState)",
         "GetRecord(B3,gmCurrent)=grOK",
         "GetRecord(B1,gmPrior)=grOK",
         "InternalSetToRecord(B1)",
         "GetRecord(B2,gmNext)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterPost",
     }},
    {"GotoBookmark", Opened, GoToR3,
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "InternalLast",
         "GetRecord(B0,gmPrior)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterScroll",
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "InternalFirst",
         "GetRecord(B0,gmNext)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterScroll",
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "InternalGotoBookmark",
         "GetRecord(B1,gmCurrent)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterScroll",
     },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "InternalLast",
         "GetRecord(B0,gmPrior)=grOK",
         "GetRecord(B1,gmPrior)=grOK",
         "GetRecord(B2,gmPrior)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterScroll",
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "InternalFirst",
         "GetRecord(B0,gmNext)=grOK",
         "GetRecord(B1,gmNext)=grOK",
         "GetRecord(B2,gmNext)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterScroll",
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "InternalGotoBookmark",
         "GetRecord(B3,gmCurrent)=grOK",
         "GetRecord(B1,gmPrior)=grOK",
         "InternalSetToRecord(B1)",
         "GetRecord(B2,gmNext)=grEOF",
         "InternalSetToRecord(B0)",
         "GetRecord(B2,gmPrior)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterScroll",
     }},
    {"OpenCalculated", WithCalculated, Opened,
     {
         "BeforeOpen",
         "InternalOpen",
         "AllocRecordBuffer(B0)",
         "AllocRecordBuffer(B1)",
         "AllocRecordBuffer(Calc)",
         "OnCalcFields",
         "GetRecord(B0,gmNext)=grOK",
         "DataEvent(deUpdateState)",
         "AfterOpen",
         "AfterScroll",
     },
     {
         "BeforeOpen",
         "InternalOpen",
         "AllocRecordBuffer(B0)",
         "AllocRecordBuffer(B1)",
         "AllocRecordBuffer(B2)",
         "AllocRecordBuffer(B3)",
         "AllocRecordBuffer(Calc)",
         "OnCalcFields",
         "GetRecord(B0,gmNext)=grOK",
         "OnCalcFields",
         "GetRecord(B1,gmNext)=grOK",
         "OnCalcFields",
         "GetRecord(B2,gmNext)=grOK",
         "DataEvent(deUpdateState)",
         "AfterOpen",
         "AfterScroll",
     }},
    {"EditCalculated", [](MemDataSet& d) { WithCalculated(d); d.Open(); }, [](MemDataSet& d) { d.Edit(); },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeEdit",
         "InternalEdit",
         "OnCalcFields",
         "DataEvent(deUpdateState)",
         "DataEvent(deRecordChange)",
         "AfterEdit",
     },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeEdit",
         "InternalSetToRecord(B0)",
         "InternalEdit",
         "OnCalcFields",
         "DataEvent(deUpdateState)",
         "DataEvent(deRecordChange)",
         "AfterEdit",
     }},
    {"FieldChangeCalculated", [](MemDataSet& d) { WithCalculated(d); d.Open(); d.Edit(); },
     [](MemDataSet& d) { d.FieldByName(u"Id")->SetAsInteger(5); },
     {
         "DataEvent(deFieldChange,Id)",
         "OnCalcFields",
     },
     {
         "DataEvent(deFieldChange,Id)",
         "OnCalcFields",
     }},
    {"CheckBrowseModeUnmodified", [](MemDataSet& d) { d.Open(); d.Edit(); }, [](MemDataSet& d) { d.CheckBrowseMode(); },
     {
         "DataEvent(deCheckBrowseMode)",
         "DataEvent(deUpdateRecord)",
         "DataEvent(deCheckBrowseMode)",
         "BeforeCancel",
         "InternalCancel",
         "DataEvent(deUpdateState)",
         "GetRecord(B1,gmCurrent)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterCancel",
     },
     {
         "DataEvent(deCheckBrowseMode)",
         "DataEvent(deUpdateRecord)",
         "DataEvent(deCheckBrowseMode)",
         "BeforeCancel",
         "InternalCancel",
         "DataEvent(deUpdateState)",
         "GetRecord(B3,gmCurrent)=grOK",
         "GetRecord(B1,gmNext)=grOK",
         "GetRecord(B2,gmNext)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterCancel",
     }},
    {"FindFirst", FindsR2, [](MemDataSet& d) { d.FindFirst(); },
     {
         "FindRecord(true,true)",
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "GetRecord(B1,gmCurrent)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterScroll",
     },
     {
         "FindRecord(true,true)",
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "GetRecord(B3,gmCurrent)=grOK",
         "GetRecord(B1,gmPrior)=grOK",
         "InternalSetToRecord(B1)",
         "GetRecord(B2,gmNext)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterScroll",
     }},
    {"FindLast", FindsR2, [](MemDataSet& d) { d.FindLast(); },
     {
         "FindRecord(true,false)",
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "GetRecord(B1,gmCurrent)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterScroll",
     },
     {
         "FindRecord(true,false)",
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "GetRecord(B3,gmCurrent)=grOK",
         "GetRecord(B1,gmPrior)=grOK",
         "InternalSetToRecord(B1)",
         "GetRecord(B2,gmNext)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterScroll",
     }},
    {"FindPrior", [](MemDataSet& d) { FindsR2(d); d.Last(); }, [](MemDataSet& d) { d.FindPrior(); },
     {
         "FindRecord(false,false)",
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "GetRecord(B1,gmCurrent)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterScroll",
     },
     {
         "FindRecord(false,false)",
         "DataEvent(deCheckBrowseMode)",
         "InternalSetToRecord(B2)",
         "BeforeScroll",
         "GetRecord(B3,gmCurrent)=grOK",
         "GetRecord(B1,gmPrior)=grOK",
         "InternalSetToRecord(B1)",
         "GetRecord(B2,gmNext)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterScroll",
     }},
    {"DisabledControls", Opened, [](MemDataSet& d) { d.DisableControls(); d.Next(); d.EnableControls(); },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "GetRecord(B1,gmNext)=grOK",
         "DataEvent(deDataSetScroll,1)",
         "AfterScroll",
         "DataEvent(deDataSetChange)",
     },
     {
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "DataEvent(deDataSetScroll,0)",
         "AfterScroll",
         "DataEvent(deDataSetChange)",
     }},
    {"FindNext", Opened, [](MemDataSet& d) { d.FindNext(); },
     {
         "FindRecord(false,true)",
         "DataEvent(deCheckBrowseMode)",
         "BeforeScroll",
         "GetRecord(B1,gmCurrent)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterScroll",
     },
     {
         "FindRecord(false,true)",
         "DataEvent(deCheckBrowseMode)",
         "InternalSetToRecord(B0)",
         "BeforeScroll",
         "GetRecord(B3,gmCurrent)=grOK",
         "GetRecord(B1,gmPrior)=grOK",
         "InternalSetToRecord(B1)",
         "GetRecord(B2,gmNext)=grOK",
         "DataEvent(deDataSetChange)",
         "AfterScroll",
     }},
};

// Doubles the table into test cases, with the two sizes of a row next to each other, so a new row
// in kTraces is tested at both without further registration.
std::vector<TraceAt> AtOneAndThree() {
  std::vector<TraceAt> traces;
  for (const Trace& trace : kTraces) {
    // The size must agree with the choice made in the test: 1 is compared with at1, and 3 on the
    // next line with at3.
    traces.push_back({trace, 1});
    traces.push_back({trace, 3});
  }
  return traces;
}

// Turns the Open row at one record into OpenAt1, so a failure names both the operation and the
// ring size. Parameter names must be unique within a suite and made of letters, digits or
// underscores, so row names can have no spaces or dashes and must not repeat.
std::string Name(const ::testing::TestParamInfo<TraceAt>& info) {
  return std::string(info.param.trace.name) + "At" + std::to_string(info.param.buffer_count);
}

// The prefix All is used by both suites in the file; the suite name after it keeps the full test
// names apart.
INSTANTIATE_TEST_SUITE_P(All, DataSetTraces, ::testing::ValuesIn(AtOneAndThree()), Name);

// The records in the ring after an operation, the active one in brackets.
struct Window {
  // Used unchanged as the test name. The ring size at its end is written by hand, so it has to be
  // kept in step with buffer_count.
  const char* name;
  int32_t buffer_count;
  // Starts from a closed dataset and does everything, opening included. No start step is split off
  // as in Trace, because the final ring is compared and not the calls that led to it.
  Step operation;
  // Can hold fewer records than the ring has room for. Deleting r1 at three leaves [r2] r3: the
  // read after r3 gives grEOF and the one before r2 gives grBOF, so the third place stays unused.
  const char* expected;
};

// Reads the ring through the link's active record, and not with Next or Prior, which could shift
// the very window being checked. With three records and the second active it returns r1 [r2] r3;
// with no records it returns an empty string.
std::string WindowOf(MemDataSet& data_set, TDataLink& link) {
  std::string text;
  // Saved before the loop, because the loop changes the value that ActiveRecord() returns. It is
  // needed for the brackets and for the restore at the end.
  const int32_t active = link.ActiveRecord();
  for (int32_t i = 0; i < link.RecordCount(); ++i) {
    // Field reads now come from slot i, so the same Name field gives a different record's value on
    // each pass. A pending insert is read the same way, which is how [new] shows up before it is
    // posted.
    link.SetActiveRecord(i);
    const String value = data_set.FieldByName(u"Name")->AsString();
    // Copies each UTF-16 unit into one char, which is right for plain ASCII text such as the names
    // used in these rows.
    const std::string name(value.begin(), value.end());
    if (!text.empty()) text += " ";
    text += i == active ? "[" + name + "]" : name;
  }
  // Without this the last slot would stay active, and later field access would reach a different
  // record from the one the operation left active.
  link.SetActiveRecord(active);
  return text;
}

// The companion to DataSetTraces: that suite fixes the order of the calls, this one the records
// they leave in the ring. A change to the fetch logic can pass one and fail the other.
class DataSetWindows : public ::testing::TestWithParam<Window> {};

// Uses the same wiring as the trace test but no recorder, so a case depends solely on what the
// link can see after the operation.
TEST_P(DataSetWindows, RingHoldsTheExpectedRecords) {
  const Window& window = GetParam();
  Scoped<MemDataSet> data_set(testing::NewSampleMemDataSet());
  Scoped<TDataSource> source(New<TDataSource>(nullptr));
  Scoped<TDataLink> link(New<TDataLink>());
  source->SetDataSet(data_set.get());
  link->SetDataSource(source.get());
  // Set before the operation, since each operation opens the dataset and the ring is filled at
  // that point.
  link->SetBufferCount(window.buffer_count);
  window.operation(*data_set);
  // The expected side is a C string and the other a std::string, so the comparison is by content
  // and not by address.
  EXPECT_EQ(window.expected, WindowOf(*data_set, *link));
  // Comes after the comparison because WindowOf reads through the link.
  link->SetDataSource(nullptr);
}

// The rows cover where a change pushes its neighbours. Insert on r2 puts the new record in r2's
// place and moves r3 out of the ring, giving r1 [new] r2; cancelling brings r3 back. Append
// reloads from the end, so r1 is the one that drops out: r2 r3 [new]. Deleting the last record
// makes the one before it active: r1 [r2].
const Window kWindows[] = {
    {"OpenAt1", 1, Opened, "[r1]"},
    {"OpenAt3", 3, Opened, "[r1] r2 r3"},
    {"PriorFromEofAt1", 1, [](MemDataSet& d) { AtEof(d); d.Prior(); }, "[r2]"},
    {"PriorFromEofAt3", 3, [](MemDataSet& d) { AtEof(d); d.Prior(); }, "r1 [r2] r3"},
    {"LastAt3", 3, [](MemDataSet& d) { d.Open(); d.Last(); }, "r1 r2 [r3]"},
    {"ResyncCentresAt3", 3, [](MemDataSet& d) { OnR2(d); d.UpdateCursorPos(); d.Resync({rmExact, rmCenter}); },
     "r1 [r2] r3"},
    {"GotoBookmarkAt3", 3, [](MemDataSet& d) { d.Open(); GoToR3(d); }, "r1 r2 [r3]"},
    {"GotoBookmarkAt1", 1, [](MemDataSet& d) { d.Open(); GoToR3(d); }, "[r3]"},
    {"DeleteFirstAt3", 3, [](MemDataSet& d) { d.Open(); d.Delete(); }, "[r2] r3"},
    {"DeleteLastAt3", 3, [](MemDataSet& d) { d.Open(); d.Last(); d.Delete(); }, "r1 [r2]"},
    {"InsertAt3", 3, [](MemDataSet& d) { OnR2(d); d.Insert(); d.FieldByName(u"Name")->SetAsString(u"new"); },
     "r1 [new] r2"},
    {"AppendAt3", 3, [](MemDataSet& d) { OnR2(d); d.Append(); d.FieldByName(u"Name")->SetAsString(u"new"); },
     "r2 r3 [new]"},
    {"PostInsertAt3", 3, [](MemDataSet& d) { Inserting(d); d.FieldByName(u"Name")->SetAsString(u"new"); d.Post(); },
     "r1 [new] r2"},
    {"CancelInsertAt3", 3, [](MemDataSet& d) { Inserting(d); d.Cancel(); }, "r1 [r2] r3"},
    {"FilteredNextAt1", 1,
     [](MemDataSet& d) {
       // Rejects r2 alone, so one step from r1 has to pass over a record in the middle.
       d.SetOnFilterRecord([](TDataSet* ds, bool& accept) { accept = ds->FieldByName(u"Id")->AsInteger() != 2; });
       // Makes ordinary reads honour the handler. With the filter merely set, as in FindsR2, Next
       // would stop at r2 and the window would be [r2]. It is switched on before Open, so the
       // first read is filtered too.
       d.SetFiltered(true);
       d.Open();
       d.Next();
     },
     "[r3]"},
    {"FindNextAt1", 1,
     [](MemDataSet& d) {
       // Accepts r3 alone and leaves Filtered off, so the dataset opens on r1, which the handler
       // rejects; the search is what applies the condition.
       d.SetOnFilterRecord([](TDataSet* ds, bool& accept) { accept = ds->FieldByName(u"Id")->AsInteger() == 3; });
       d.Open();
       // Goes from r1 past r2 to r3 in one call.
       EXPECT_TRUE(d.FindNext());
       // Nothing after r3 matches, so the search reports false, and the expected [r3] shows that a
       // failed search leaves the active record in place. Both checks are non-fatal, so the window
       // is still compared if one of them fails.
       EXPECT_FALSE(d.FindNext());
     },
     "[r3]"},
};

// The rows carry their own ring size, so they are passed on directly, without the doubling that
// kTraces goes through. The same naming rules hold for them: unique, and no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(All, DataSetWindows, ::testing::ValuesIn(kWindows),
                         [](const ::testing::TestParamInfo<Window>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vcl
