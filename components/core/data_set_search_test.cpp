// Filters, check constraints, default values, Locate and Lookup of the abstract
// dataset, over the in-memory driver.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "components/core/data_set.h"
#include "components/core/database.h"
#include "components/core/session.h"
#include "components/core/testing/fake_driver.h"
#include "components/core/testing/mem_vl_data_set.h"
#include "components/core/testing/trace_folder.h"
#include "components/core/trace.h"
#include "platform/vcl/db/check_constraints.h"
#include "platform/vcl/db/date_time_fields.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/db/numeric_fields.h"
#include "platform/vcl/db/string_fields.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/forms/form.h"
#include "platform/vcl/forms/screen.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/date_time.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/numbers.h"

namespace vl {
namespace {

using testing::TFakeDatabase;
using testing::TFakeSession;
using testing::TMemVlDataSet;

// The tail that the dataset adds to its messages, built from the names given in SetUp; renaming
// Table1 or Form1 there breaks the comparisons.
const vcl::String kOwned = u". Component is Table1, owned by Form1";

// Returns the message of a raised vcl::Exception. A body that doesn't raise gives a marker text,
// so the comparison fails readably; exceptions of other types pass through.
vcl::String MessageOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const vcl::Exception& error) {
    return error.Message();
  }
  return u"(no error)";
}

// Table1 on Form1 with Id, Qty, Price, Name, When and the calculated Twice (Qty * 2):
// 20 rows, Qty 1..20, Price 10 * Qty, Name "n<Qty>".
class VlDataSetSearchTest : public ::testing::Test {
 protected:
  // Everything hangs on form1_, so freeing the form frees the session, the database, the table and
  // its fields. The table finds its session and database by name, so those names are set before
  // Open.
  void SetUp() override {
    form1_ = vcl::New<vcl::TForm>(nullptr);
    form1_->SetName(u"Form1");
    session_ = vcl::New<TFakeSession>(form1_);
    session_->SetName(u"Session1");
    session_->SetSessionName("S1");
    database_ = vcl::New<TFakeDatabase>(form1_);
    database_->SetName(u"Database1");
    database_->SetDatabaseName("MYDB");
    table_ = vcl::New<TMemVlDataSet>(form1_);
    table_->SetName(u"Table1");
    table_->SetSessionName("S1");
    table_->SetDatabaseName("MYDB");
    table_->FieldDefs()->Add(u"Id", vcl::ftInteger);
    table_->FieldDefs()->Add(u"Qty", vcl::ftInteger);
    table_->FieldDefs()->Add(u"Price", vcl::ftFloat);
    table_->FieldDefs()->Add(u"Name", vcl::ftString, 20);
    table_->FieldDefs()->Add(u"When", vcl::ftDateTime);
    // These fields are created by hand and so stay while the table is closed. Tests depend on that
    // when they set constraints or defaults between Close and Open.
    Add<vcl::TIntegerField>(u"Id");
    Add<vcl::TIntegerField>(u"Qty");
    Add<vcl::TFloatField>(u"Price");
    Add<vcl::TStringField>(u"Name")->SetSize(20);
    Add<vcl::TDateTimeField>(u"When");
    Add<vcl::TIntegerField>(u"Twice")->SetFieldKind(vcl::fkCalculated);
    table_->OnCalcFields = [this](vcl::TDataSet*) {
      // Counts the calculations, so a test can tell whether a lookup ran the handler again.
      ++calculated_;
      Field(u"Twice")->SetAsInteger(Field(u"Qty")->AsInteger() * 2);
    };
    table_->Open();
    for (int32_t qty = 1; qty <= 20; ++qty) {
      // Gives values for the five stored fields in the order of their definitions. Twice is
      // calculated and takes none, and When starts out null in all rows.
      table_->AppendRecord({qty, qty, 10.0 * qty, u"n" + vcl::IntToStr(qty), vcl::Null()});
    }
    table_->First();
  }
  void TearDown() override {
    // The application object outlives the fixture, and the handler set by CountErrors captures
    // this, so it must go before the fixture does.
    vcl::Application()->OnException = nullptr;
    vcl::Free(form1_);
  }

  template <class F>
  F* Add(const vcl::String& name) {
    auto* field = vcl::New<F>(table_);
    field->SetFieldName(name);
    // Attaching the field makes it part of the table, so this has to happen before Open.
    field->SetDataSet(table_);
    return field;
  }
  vcl::TField* Field(const vcl::String& name) { return table_->FieldByName(name); }
  int32_t Qty() { return Field(u"Qty")->AsInteger(); }
  // The Qty of every row from the first.
  std::vector<int32_t> Rows() {
    std::vector<int32_t> rows;
    // Starts from First, so the result doesn't depend on the cursor, but leaves the dataset at
    // Eof. A test that needs a certain row must move there afterwards.
    for (table_->First(); !table_->Eof(); table_->Next()) rows.push_back(Qty());
    return rows;
  }
  void CountErrors() {
    // Replaces the application's display of errors by a counter, for errors that the dataset shows
    // instead of raising.
    vcl::Application()->OnException = [this](vcl::TObject*, const vcl::Exception&) { ++shown_; };
  }

  // A member, so it exists before SetUp creates components and is still there when TearDown frees
  // them.
  testing::FakeDriver driver_;
  vcl::TForm* form1_ = nullptr;
  TFakeSession* session_ = nullptr;
  TFakeDatabase* database_ = nullptr;
  TMemVlDataSet* table_ = nullptr;
  int32_t calculated_ = 0;
  int32_t shown_ = 0;
};

// Filters.

TEST_F(VlDataSetSearchTest, FilterSettersParseOnlyOnChangeAndMoveToTheFirstRow) {
  table_->SetFilterText(u"Qty > 15");
  EXPECT_EQ(nullptr, table_->FilterParser());  // not filtered yet
  table_->SetFiltered(true);
  EXPECT_EQ((std::vector<int32_t>{16, 17, 18, 19, 20}), Rows());

  table_->First();
  table_->Next();
  TExprParser* parser = table_->FilterParser();
  ASSERT_NE(nullptr, parser);
  // Setting the same text again must neither build a new parser nor move. The cursor stands on 17,
  // the second row that passes, and stays there.
  table_->SetFilterText(u"Qty > 15");
  EXPECT_EQ(parser, table_->FilterParser());
  EXPECT_EQ(17, Qty());

  // A real change of options moves back to the first row that passes, from 17 to 16.
  table_->SetFilterOptions(vcl::TFilterOptions{vcl::foCaseInsensitive});
  EXPECT_NE(nullptr, table_->FilterParser());
  EXPECT_EQ(16, Qty());

  table_->Next();
  table_->SetFiltered(true);  // already on: still to the first row
  EXPECT_EQ(16, Qty());

  // An empty text drops the parser and the verifier but leaves Filtered on, so all 20 rows pass.
  table_->SetFilterText(u"");
  EXPECT_EQ(nullptr, table_->FilterParser());
  EXPECT_EQ(nullptr, table_->FilterVerifier());
  EXPECT_TRUE(table_->Filtered());
  EXPECT_EQ(20u, Rows().size());

  // A bare field name is no condition. The refused text must leave neither parser nor verifier
  // behind.
  EXPECT_EQ(u"Incorrectly formed expression" + kOwned, MessageOf([&] { table_->SetFilterText(u"Qty"); }));
  EXPECT_EQ(nullptr, table_->FilterParser());
  EXPECT_EQ(nullptr, table_->FilterVerifier());
}

TEST_F(VlDataSetSearchTest, TheTextIsTestedBeforeTheHandlerAndAHandlerRaiseIsShownOnce) {
  std::vector<int32_t> offered;
  bool raise = false;
  table_->SetOnFilterRecord([&](vcl::TDataSet*, bool& accept) {
    offered.push_back(Qty());
    accept = Qty() != 18;
    if (raise && Qty() == 19) {
      // Set before the throw, because the dataset keeps the answer the handler had given when it
      // raised.
      accept = false;
      throw vcl::EConvertError(u"handler");
    }
  });
  table_->SetFilterText(u"Qty > 15");
  table_->SetFiltered(true);
  // Switching the filter on may already have offered rows, so the list is emptied before the walk
  // that is checked.
  offered.clear();
  EXPECT_EQ((std::vector<int32_t>{16, 17, 19, 20}), Rows());
  // The handler never saw a row with Qty 15 or less, which shows that the text is tested first.
  for (int32_t qty : offered) EXPECT_GT(qty, 15);

  CountErrors();
  raise = true;
  EXPECT_EQ((std::vector<int32_t>{16, 17, 20}), Rows());  // 19 keeps the handler's false
  EXPECT_EQ(1, shown_);
}

TEST_F(VlDataSetSearchTest, AFilterThatRaisesOnEveryRowShowsEachErrorAndLetsEveryRowThrough) {
  // Sets each Qty to 0, so that the filter's Price / Qty divides by zero on every row.
  for (table_->First(); !table_->Eof(); table_->Next()) {
    table_->Edit();
    Field(u"Qty")->SetAsInteger(0);
    table_->Post();
  }
  int32_t tested = 0;
  // Leaves the answer alone and counts the rows that reach it. A row whose text raised counts as
  // passed, so it still gets here.
  table_->SetOnFilterRecord([&](vcl::TDataSet*, bool&) { ++tested; });
  table_->SetFilterText(u"Price / Qty > 1");
  CountErrors();
  table_->SetFiltered(true);
  // Switching the filter on already tested rows, so both counters start again together.
  shown_ = 0;
  tested = 0;
  EXPECT_EQ(20u, Rows().size());
  // A lower bound, since a walk may test a row more than once. The exact check is that errors and
  // handler calls agree.
  EXPECT_GE(tested, 20);
  EXPECT_EQ(tested, shown_);  // one error for each row the text was tried on
}

TEST_F(VlDataSetSearchTest, FindRecordSearchesWithTheTextOnlyForTheSearch) {
  table_->SetFilterText(u"Qty > 15");
  table_->First();
  int32_t scrolled = 0;
  // Counts the moves: the four searches that hit fire it once each, and the miss further down adds
  // none, so it ends at 4.
  table_->AfterScroll = [&](vcl::TDataSet*) { ++scrolled; };
  EXPECT_TRUE(table_->FindFirst());
  EXPECT_EQ(16, Qty());
  EXPECT_TRUE(table_->Found());
  EXPECT_FALSE(table_->Filtered());
  // The parser exists during the search and is dropped after it, as Filtered was off before.
  EXPECT_EQ(nullptr, table_->FilterParser());
  EXPECT_EQ(1, scrolled);
  EXPECT_TRUE(table_->FindNext());
  EXPECT_EQ(17, Qty());
  EXPECT_TRUE(table_->FindLast());
  EXPECT_EQ(20, Qty());
  EXPECT_TRUE(table_->FindPrior());
  EXPECT_EQ(19, Qty());

  // A miss leaves the cursor on 19, where FindPrior had put it.
  table_->SetFilterText(u"Qty > 50");
  EXPECT_FALSE(table_->FindFirst());
  EXPECT_FALSE(table_->Found());
  EXPECT_EQ(19, Qty());
  EXPECT_EQ(4, scrolled);

  // A text that can't be parsed raises from the search itself, and the filter state must be back
  // as it was.
  table_->SetFilterText(u"Qty");
  EXPECT_EQ(u"Incorrectly formed expression" + kOwned, MessageOf([&] { table_->FindFirst(); }));
  EXPECT_FALSE(table_->Filtered());
  EXPECT_EQ(nullptr, table_->FilterParser());
}

// Constraints and default values.

TEST_F(VlDataSetSearchTest, ADatasetConstraintRefusesThePostUntilDisabled) {
  // The check items are built by Open, so the constraint is added while the table is closed.
  table_->Close();
  EXPECT_FALSE(table_->ConstraintsStored());
  vcl::TCheckConstraint* check = table_->Constraints()->Add();
  check->SetCustomConstraint(u"Qty > 0");
  check->SetErrorMessage(u"Qty must be positive");
  EXPECT_TRUE(table_->ConstraintsStored());
  table_->Open();
  EXPECT_EQ(1, table_->CheckItemCount());
  // -1 marks a check of the whole record, not tied to one field.
  EXPECT_EQ(-1, table_->CheckItemFieldNum(0));
  table_->Edit();
  Field(u"Qty")->SetAsInteger(0);
  EXPECT_EQ(u"Qty must be positive" + kOwned, MessageOf([&] { table_->Post(); }));
  // The refused Post leaves the table in edit state. Cancel brings back the stored Qty of 1.
  table_->Cancel();
  EXPECT_EQ(1, Qty());

  // Disabling nests: after two calls, one EnableConstraints still leaves the checks off.
  table_->DisableConstraints();
  table_->DisableConstraints();
  table_->EnableConstraints();
  EXPECT_TRUE(table_->ConstraintsDisabled());
  table_->Edit();
  Field(u"Qty")->SetAsInteger(0);
  table_->Post();
  EXPECT_EQ(0, Qty());
  table_->EnableConstraints();
  table_->EnableConstraints();  // not below zero
  EXPECT_FALSE(table_->ConstraintsDisabled());

  table_->Close();
  EXPECT_EQ(0, table_->CheckItemCount());
}

TEST_F(VlDataSetSearchTest, AFieldConstraintThatIsNoRecordCheckChecksItsField) {
  table_->Close();
  // The table has no field named x, so the expression can't be a record check and is tied to Qty
  // instead.
  Field(u"Qty")->SetCustomConstraint(u"x > 0");
  Field(u"Qty")->SetConstraintErrorMessage(u"bad");
  table_->Open();
  ASSERT_EQ(1, table_->CheckItemCount());
  // Field numbers count from zero: Id is 0 and Qty is 1.
  EXPECT_EQ(1, table_->CheckItemFieldNum(0));
  table_->Edit();
  // This check runs at the assignment, not at Post. The refused value isn't kept, the edit goes on
  // and the record doesn't count as modified.
  EXPECT_EQ(u"bad" + kOwned, MessageOf([&] { Field(u"Qty")->SetAsInteger(-1); }));
  EXPECT_EQ(vcl::dsEdit, table_->State());
  EXPECT_EQ(1, Qty());
  EXPECT_FALSE(table_->Modified());
  Field(u"Qty")->SetAsInteger(7);
  table_->Post();
  EXPECT_EQ(7, Qty());
}

TEST_F(VlDataSetSearchTest, DefaultExpressionsFillInsertsAndABadOneFailsTheOpen) {
  table_->Close();
  Field(u"Qty")->SetDefaultExpression(u"5");
  table_->Open();
  EXPECT_EQ(1, table_->DefaultItemCount());
  table_->Insert();
  EXPECT_EQ(5, Qty());
  table_->Cancel();

  table_->Close();
  // The plus sign has no right operand, so this default can't be parsed. The constraint added next
  // is valid, which lets the test see that a failed Open also drops the check items.
  Field(u"Qty")->SetDefaultExpression(u"Qty +");
  table_->Constraints()->Add()->SetCustomConstraint(u"Qty > 0");
  EXPECT_EQ(u"Arithmetic expressions not supported" + kOwned, MessageOf([&] { table_->Open(); }));
  EXPECT_FALSE(table_->Active());
  EXPECT_EQ(0, table_->CheckItemCount());
  EXPECT_EQ(0, table_->DefaultItemCount());
}

// Matching the current record.

struct MatchCase {
  const char* name;
  const char16_t* field;
  // Written into the field and posted before the match is tried.
  vcl::Variant stored;
  vcl::Variant key;
  vcl::TLocateOptions options;
  bool match;
};

TEST_F(VlDataSetSearchTest, IsMatchCurrentRecordComparesByTheFieldsType) {
  const vcl::TLocateOptions partial{vcl::loPartialKey};
  const vcl::TLocateOptions partial_nocase{vcl::loPartialKey, vcl::loCaseInsensitive};
  const vcl::TLocateOptions nocase{vcl::loCaseInsensitive};
  // Differ by half a second. DateTimeToStr writes no milliseconds, so the text of whole can match
  // whole but not half.
  const vcl::TDateTime half = vcl::EncodeDate(2024, 1, 2) + vcl::EncodeTime(10, 0, 0, 500);
  const vcl::TDateTime whole = vcl::EncodeDate(2024, 1, 2) + vcl::EncodeTime(10, 0, 0, 0);
  const vcl::String whole_text = vcl::DateTimeToStr(whole);
  // The float cases lie either side of the tolerance: a difference of 0.0000004 still matches and
  // one of 0.000001 doesn't. Ignoring case takes effect just together with a partial key, and an
  // empty partial key matches nothing here.
  const std::vector<MatchCase> cases = {
      {"partial nocase prefix", u"Name", u"ABC", u"ab", partial_nocase, true},
      {"partial respects case", u"Name", u"ABC", u"ab", partial, false},
      {"empty partial key", u"Name", u"ABC", u"", partial_nocase, false},
      {"key longer than text", u"Name", u"ABC", u"ABCD", partial, false},
      {"float within", u"Price", 1.0, 1.0000004, {}, true},
      {"float outside", u"Price", 1.0, 1.000001, {}, false},
      {"trailing blanks", u"Name", u"ABC  ", u"ABC", {}, true},
      {"case without partial", u"Name", u"ABC  ", u"abc", {}, false},
      {"nocase needs partial", u"Name", u"ABC  ", u"abc", nocase, false},
      {"integer", u"Qty", 3, u"3", {}, true},
      {"null key null field", u"When", vcl::Null(), vcl::Null(), {}, true},
      {"null key set field", u"Qty", 3, vcl::Null(), {}, false},
      {"key against null field", u"When", vcl::Null(), u"x", {}, false},
      {"date value keeps milliseconds", u"When", vcl::VarFromDateTime(half), vcl::VarFromDateTime(half), {}, true},
      {"date text drops milliseconds", u"When", vcl::VarFromDateTime(half), whole_text, {}, false},
      {"date text", u"When", vcl::VarFromDateTime(whole), whole_text, {}, true},
  };
  for (const MatchCase& c : cases) {
    // All cases reuse the current row, so a stored value stays until a later case overwrites that
    // field.
    table_->Edit();
    Field(c.field)->SetValue(c.stored);
    table_->Post();
    EXPECT_EQ(c.match, table_->IsMatchCurrentRecord(vcl::ToAnsi(c.field), c.key, c.options)) << c.name;
  }
  table_->Edit();
  Field(u"Name")->SetAsString(u"A");
  table_->Post();
  // Qty is still 3 from the cases above. A null in the key array therefore fails the match
  // although Name agrees, while 3 with A succeeds.
  EXPECT_FALSE(table_->IsMatchCurrentRecord("Qty;Name", vcl::VarArrayOf({vcl::Null(), u"A"}), {}));
  EXPECT_TRUE(table_->IsMatchCurrentRecord("Qty;Name", vcl::VarArrayOf({3, u"A"}), {}));
}

// Locate and Lookup.

TEST_F(VlDataSetSearchTest, LocateOnTheCurrentRowRefreshesWithoutASearch) {
  // Four rows on from row 1 is row 5, the very row that Locate is asked for.
  table_->MoveBy(4);
  int32_t refreshed = 0;
  table_->AfterRefresh = [&](vcl::TDataSet*) { ++refreshed; };
  EXPECT_TRUE(table_->Locate(u"Qty", 5, {}));
  EXPECT_EQ(1, refreshed);
  EXPECT_EQ(5, table_->RecNo());
  // The current row matched, so the driver's search was never called.
  EXPECT_EQ(0, table_->LocateRecordCalls());
}

TEST_F(VlDataSetSearchTest, LocateMissSearchesUnderTheHourGlassThenResyncs) {
  session_->SetSQLHourGlass(true);
  const vcl::TCursor before = vcl::Screen()->Cursor();
  int32_t scrolled = 0;
  table_->AfterScroll = [&](vcl::TDataSet*) { ++scrolled; };
  EXPECT_TRUE(table_->Locate(u"Name", u"n12", {}));
  EXPECT_EQ(1, table_->LocateRecordCalls());
  EXPECT_TRUE(table_->LastSyncCursor());
  // The driver notes the cursor while it searches. Afterwards the screen must have its earlier
  // cursor back, on a hit, on a miss and when the field name is unknown.
  EXPECT_EQ(-17, table_->ScreenCursorAtLocate());
  EXPECT_EQ(before, vcl::Screen()->Cursor());
  EXPECT_EQ(12, Qty());
  EXPECT_EQ(1, scrolled);

  // A miss keeps the row found before, 12.
  EXPECT_FALSE(table_->Locate(u"Name", u"nope", {}));
  EXPECT_EQ(12, Qty());
  EXPECT_EQ(before, vcl::Screen()->Cursor());
  EXPECT_EQ(vcl::String(u"Table1: Field 'Nope' not found"), MessageOf([&] { table_->Locate(u"Nope", 1, {}); }));
  EXPECT_EQ(before, vcl::Screen()->Cursor());
}

TEST_F(VlDataSetSearchTest, LocateOnAnEmptyCheckedDatasetAnswersFalseWithoutASearch) {
  table_->Close();
  auto* empty = vcl::New<TMemVlDataSet>(form1_);
  empty->SetSessionName("S1");
  empty->SetDatabaseName("MYDB");
  empty->FieldDefs()->Add(u"Id", vcl::ftInteger);
  // With this set and no rows in the table, Locate answers before it reaches the driver.
  empty->SetShouldCheckForEmpty(true);
  empty->Open();
  EXPECT_FALSE(empty->Locate(u"Id", 1, {}));
  EXPECT_EQ(0, empty->LocateRecordCalls());
}

TEST_F(VlDataSetSearchTest, RefreshOnLocateComesFromTheDefaultAtCreationAndRefreshesFirst) {
  // The global default is read when a dataset is created. It goes back to false at once, so other
  // tests aren't affected, and table_, created earlier, keeps false.
  SetRefreshOnLocate(true);
  auto* later = vcl::New<TMemVlDataSet>(form1_);
  SetRefreshOnLocate(false);
  EXPECT_TRUE(later->RefreshOnLocate());
  EXPECT_FALSE(table_->RefreshOnLocate());
  table_->SetRefreshOnLocate(true);
  std::vector<int32_t> order;
  // Notes how many searches had run at each refresh. A first entry of 0 proves that the refresh
  // came before the search.
  table_->BeforeRefresh = [&](vcl::TDataSet*) { order.push_back(table_->LocateRecordCalls()); };
  EXPECT_TRUE(table_->Locate(u"Qty", 9, {}));
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(0, order.front());
  EXPECT_EQ(9, Qty());
}

TEST_F(VlDataSetSearchTest, LookupAnswersTheFoundRowsValuesAndStaysPut) {
  // Moves to row 3, which the lookups must leave current.
  table_->MoveBy(2);
  EXPECT_TRUE(vcl::VarIsNull(table_->Lookup(u"Name", u"nope", u"Qty")));
  // Several result fields come back as an array in the order of their names: Qty 7, then Price 70.
  const vcl::Variant values = table_->Lookup(u"Name", u"n7", u"Qty;Price");
  EXPECT_EQ(7, vcl::VarToInt32(values[0]));
  EXPECT_EQ(70.0, vcl::VarToDouble(values[1]));
  EXPECT_EQ(3, Qty());
  EXPECT_EQ(vcl::dsBrowse, table_->State());
  EXPECT_EQ(vcl::String(u"Table1: Field 'Nope' not found"),
            MessageOf([&] { table_->Lookup(u"Nope", 1, u"Qty"); }));
}

TEST_F(VlDataSetSearchTest, LookupWhileGettingARecordReadsTheFoundRowsCalculatedArea) {
  // Leaves 40 as the latest calculated value, so a lookup that read the wrong buffer would answer
  // 40 and not 14.
  table_->Last();  // the last row calculated is Qty 20
  table_->SetGettingRecord(true);
  const int32_t before = calculated_;
  EXPECT_EQ(14, vcl::VarToInt32(table_->Lookup(u"Name", u"n7", u"Twice")));
  table_->SetGettingRecord(false);
  EXPECT_EQ(14, vcl::VarToInt32(table_->Lookup(u"Name", u"n7", u"Twice")));
  EXPECT_GT(calculated_, before);
  // The current row's own calculated value is untouched by the lookups.
  EXPECT_EQ(40, Field(u"Twice")->AsInteger());
}

TEST_F(VlDataSetSearchTest, LocateFilteringAndConstraintsAreTraced) {
  testing::TraceFolder folder;
  SetDiagnoseLocate(true);
  SetDiagnose1590_Open(true);
  // Makes Locate take the refreshing path that the trace is searched for.
  table_->SetRefreshOnLocate(true);
  table_->Locate(u"Qty", 4, {});
  table_->SetFilterText(u"Qty > 15");
  table_->SetFiltered(true);
  // Reopening with the filter still on runs the filter and constraint setup while tracing is
  // active.
  table_->Close();
  table_->Open();
  // The switches are global, so they go off again before the text is read, or later tests would
  // trace too.
  SetDiagnose1590_Open(false);
  SetDiagnoseLocate(false);
  const std::string text = folder.Text();
  const size_t locate = text.find("<diag type=\"locate\" meth=\"TVlDataSet.Locate\">");
  ASSERT_NE(std::string::npos, locate);
  // Searching from the previous hit checks the order: the path element must come after the opening
  // of the Locate entry.
  const size_t path = text.find("<path refreshing=\"true\">", locate);
  ASSERT_NE(std::string::npos, path);
  EXPECT_NE(std::string::npos, text.find("</path>", path));
  EXPECT_NE(std::string::npos, text.find("<diag type=\"1590_open\" meth=\"TVlDataSet.DoFiltering\">"));
  EXPECT_NE(std::string::npos, text.find("<diag type=\"1590_open\" meth=\"TVlDataSet.HasConstraints\">"));
}

}  // namespace
}  // namespace vl
