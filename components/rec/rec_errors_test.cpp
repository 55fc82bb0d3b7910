/*
 * Checks engine error messages word for word, along with the status conversion and the choice
 * between engine and administration errors. The fixture puts Form1 with the table Orders1 under
 * the application, and Raised sends a status through the default session and hands back what was
 * thrown. The extended text comes from registered program strings or from a RecordingRecmgr put in
 * place of the library call. The tests need TvnSession, so the package must have been started
 * before they run.
 */
#include "components/rec/rec_errors.h"

#include <gtest/gtest.h>

#include <cstring>

#include "components/core/db_errors.h"
#include "components/rec/session.h"
#include "components/rec/testing/rec_environment.h"
#include "components/rec/testing/recording_recmgr.h"
#include "components/rec/testing/test_components.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/forms/form.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/win32/string_resources.h"

namespace vlrec {
namespace {

using testing::TTestRecDatabase;
using testing::TTestRecTable;

template <class T>
T* Named(vcl::TComponent* owner, const char16_t* name) {
  T* component = vcl::New<T>(owner);
  component->SetName(name);
  return component;
}

// Form1, owned by the application, with the table component Orders1 on ORDERS.
class RecErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vqwin::register_program_strings("");
    form_ = Named<vcl::TForm>(vcl::Application(), u"Form1");
    orders_ = Named<TTestRecTable>(form_, u"Orders1");
    orders_->TableName = u"ORDERS";
  }
  void TearDown() override {
    // Frees Orders1 and whatever else a test made under the form, since an owner frees its
    // components.
    vcl::Free(form_);
    vqwin::register_program_strings("");
  }

  // The exception that `status` raises for `owner`.
  static EVlRecmgrEngineError Raised(int32_t status, vcl::TComponent* owner) {
    try {
      TvnSession->CheckWithOwner(status, owner);
    } catch (const EVlRecmgrEngineError& error) {
      // Returned as a copy; copies share their entries, so Errors(0) can still be read once the
      // caught object is gone.
      return error;
    }
    ADD_FAILURE() << "nothing raised for " << status;
    // Only gives the caller something to return after the failure is recorded; this one is built
    // directly, not raised.
    return EVlRecmgrEngineError(owner, status, 0, 0);
  }

  vcl::TForm* form_ = nullptr;
  TTestRecTable* orders_ = nullptr;
};

TEST(ExtractTarvinErrorCode, GivesTheEngineStatusBehindTheCode) {
  // The cases sit on the edges of the ranges. -3099 is the last code passed through, while -3100
  // already becomes 4999 - 3100 = 1899. -3800 gives base 1199 and so 2099, and its neighbour -3799
  // gives 1200 and so 3000. -3399 gives 1600, just past the last range, and stays 1600.
  const struct {
    int32_t code;
    int32_t engine;
  } kCases[] = {
      {-3099, -3099}, {-3100, 1899}, {-3899, 2000}, {-3800, 2099}, {-3799, 3000}, {-3600, 3199},
      {-3599, 7000},  {-3499, 8000}, {-3400, 8099}, {-3399, 1600}, {-4995, 4},    {1004, 1004},
      {0, 0},         {-4991, 8},    {INT32_MIN, int32_t(int64_t(INT32_MIN) + 4999)},
  };
  for (const auto& c : kCases) EXPECT_EQ(EVlRecmgrEngineError::ExtractTarvinErrorCode(c.code), c.engine) << c.code;
}

TEST_F(RecErrorsTest, AStatusWithoutAnExtendedTextNamesTheTableAndTheComponent) {
  EVlRecmgrEngineError error = Raised(-1605, orders_);
  EXPECT_EQ(error.Message(), u"KORDB error -1605. Illegal duplicate key. Table name is ORDERS. Component is Orders1, owned by Form1");
  EXPECT_EQ(error.ErrorCode(), -1605);
  ASSERT_EQ(error.ErrorCount(), 1);
  auto* entry = dynamic_cast<TVlRecmgrError*>(error.Errors(0));
  ASSERT_NE(entry, nullptr);
  // -1605 is above -3100, so no unfolding takes place and both numbers agree.
  EXPECT_EQ(entry->NativeError(), -1605);
  EXPECT_EQ(entry->ErrorCode(), -1605);
  // The "KORDB error" text stands in the message only; the entry keeps what the library gave.
  EXPECT_EQ(entry->Message(), "");
}

TEST_F(RecErrorsTest, TheHostTextLeadsWithoutItsPeriodAndLineEnd) {
  vqwin::register_program_strings("33394\tDuplicate key value.\r\n");
  EVlRecmgrEngineError error = Raised(-1605, orders_);
  EXPECT_EQ(error.Message(), u"Duplicate key value. Illegal duplicate key. Table name is ORDERS. Component is Orders1, owned by Form1");
  // Trimming removes the line end before the entry is made but leaves the period. The message
  // loses the period as well and gets it back as part of the separator.
  EXPECT_EQ(error.Errors(0)->Message(), "Duplicate key value.");
}

TEST_F(RecErrorsTest, AFoldedEngineStatusCarriesTheEngineNumber) {
  EVlRecmgrEngineError error = Raised(-4991, orders_);
  // errDescript has no text for -4991, so the context follows the library's text directly.
  EXPECT_EQ(error.Message(), u"(Tavrin Error 8). Table name is ORDERS. Component is Orders1, owned by Form1");
  EXPECT_EQ(error.Errors(0)->NativeError(), 8);
}

TEST_F(RecErrorsTest, WithoutAnOwnerTheMessageEndsWithTheStatusText) {
  EXPECT_EQ(Raised(-1605, nullptr).Message(), u"KORDB error -1605. Illegal duplicate key. ");
  // With neither a fixed text nor a context there is nothing to separate, so not even a blank is
  // left.
  EXPECT_EQ(moreErrInfo(-4991, nullptr), u"");
}

TEST_F(RecErrorsTest, TheExtendedTextIsAskedForWithTheSessionHandleOrMinusOne) {
  testing::RecordingRecmgr recorder;
  recorder.Script("RovaGetExtErrStr", 1, 0, [](std::span<void* const> out) {
    std::strcpy(static_cast<char*>(out[0]), "  Locked .. \n");
  });
  EVlRecmgrEngineError error(orders_, -5202, 0, 0);
  ASSERT_EQ(recorder.Calls().size(), 1u);
  // A session id of 0 becomes -1 and is passed as unsigned, hence 4294967295. The 5120 is the room
  // offered, one byte less than the buffer really has.
  EXPECT_EQ(recorder.Calls()[0].Text(), "RovaGetExtErrStr(4294967295, -5202, buffer, 5120, length)");
  EXPECT_EQ(error.Errors(0)->Message(), "Locked ..");
  // The loop takes off both periods and then the blank before them, which leaves "Locked".
  EXPECT_EQ(error.Message(), u"Locked. Record locked. Table name is ORDERS. Component is Orders1, owned by Form1");
  EVlRecmgrEngineError second(nullptr, -5202, 77, 0);
  // An id other than 0 is passed on unchanged; the recorder is still in place, so this is its
  // second call.
  EXPECT_EQ(recorder.Calls()[1].args[0], "77");
}

TEST_F(RecErrorsTest, ComponentsDescribeThemselvesBySessionNameOrByName) {
  TVlSession* session = Named<TVlSession>(form_, u"Session1");
  session->SetSessionName("S1");
  EXPECT_EQ(moreErrInfo(-1011, session), u"Out of memory. Session name is S1. Component is Session1, owned by Form1");
  vcl::TComponent* unnamed = vcl::New<vcl::TComponent>(form_);
  EXPECT_EQ(moreErrInfo(-1011, unnamed), u"Out of memory. Cannot name the component");
  orders_->TableName.clear();
  // An empty table name drops its whole sentence and status 0 has no fixed text, so the component
  // part stands alone.
  EXPECT_EQ(moreErrInfo(0, orders_), u"Component is Orders1, owned by Form1");
}

TEST_F(RecErrorsTest, ATemporaryDatabaseDescribesItsTable) {
  vcl::TForm* form2 = Named<vcl::TForm>(vcl::Application(), u"Form2");
  vcl::TComponent* panel = Named<vcl::TComponent>(form2, u"Panel1");
  TTestRecTable* inner = Named<TTestRecTable>(panel, u"Customers1");
  inner->TableName = u"CUSTOMERS";
  inner->DatabaseName = u"DBTEMP";
  // Items1 comes after Panel1 in Form2, so the backward search meets it first and would answer it
  // if case were ignored.
  TTestRecTable* other = Named<TTestRecTable>(form2, u"Items1");
  other->DatabaseName = u"dbtemp";  // compared exactly
  TTestRecDatabase* database = Named<TTestRecDatabase>(form_, u"DBTEMP");
  database->Temporary = true;
  EXPECT_EQ(moreErrInfo(-1305, database),
            u"No such table or object. Table name is CUSTOMERS. Component is Customers1, owned by Panel1");

  // With a dataset it names the dataset; found nowhere, itself; not temporary, itself.
  database->FirstDataSet = orders_;
  EXPECT_EQ(moreErrInfo(0, database), u"Table name is ORDERS. Component is Orders1, owned by Form1");
  database->FirstDataSet = nullptr;
  // No table carries the name DBTEMP now, so the search finds nothing and the database describes
  // itself.
  inner->DatabaseName = u"ELSEWHERE";
  EXPECT_EQ(moreErrInfo(0, database), u"Component is DBTEMP, owned by Form1");
  // The table matches again, so only the Temporary flag can account for the next result.
  inner->DatabaseName = u"DBTEMP";
  database->Temporary = false;
  EXPECT_EQ(moreErrInfo(0, database), u"Component is DBTEMP, owned by Form1");
  // Form2 belongs to the application and not to form_, so TearDown would leave it behind, where
  // later searches could find its tables.
  vcl::Free(form2);
}

TEST_F(RecErrorsTest, DatabaseNamesStatusesRaiseAdministrationErrors) {
  // The flag decides for 2310: with it the status raises a text bearing its number, without it
  // nothing is raised. 2343 raises although the flag is false. The alias appears in the text only
  // in the rows that give one.
  const struct {
    const char* alias;
    int32_t status;
    bool raise_on_unknown;
    const char16_t* message;  // nullptr: nothing raised
  } kCases[] = {
      {"", 2301, false, u"Cannot locate the alias. Session name is VlDefault. Cannot name the component"},
      {"", 348, false, u"Cannot locate the alias. Session name is VlDefault. Cannot name the component"},
      {"", 2314, false, u"Cannot create DBNAMES.CFG file. Session name is VlDefault. Cannot name the component"},
      {"", 2316, true, u"Cannot create DBNAMES.CFG file. Session name is VlDefault. Cannot name the component"},
      {"DEMO", 2310, true, u"DB names API error 2310. Alias name: DEMO. Session name is VlDefault. Cannot name the component"},
      {"DEMO", 2343, false, u"General DB names API error. Alias name: DEMO. Session name is VlDefault. Cannot name the component"},
      {"DEMO", 2310, false, nullptr},
      {"DEMO", 0, true, nullptr},
      {"", -1605, false, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.status);
    try {
      TvnSession->CheckDbNamesStat(c.alias, c.status, c.raise_on_unknown);
      // Reached only when the call returned, so a row that expects a message fails here.
      EXPECT_EQ(c.message, nullptr) << "nothing raised";
    } catch (const vl::EVlDbAdminEngineError& error) {
      ASSERT_NE(c.message, nullptr) << vcl::ToAnsi(error.Message());
      EXPECT_EQ(error.Message(), c.message);
      EXPECT_EQ(error.ErrorType(), vl::dbmeLocal);
      EXPECT_EQ(error.Owner(), TvnSession);
      ASSERT_EQ(error.ErrorCount(), 1);
      EXPECT_EQ(error.Errors(0)->NativeError(), c.status);
    }
  }
}

TEST_F(RecErrorsTest, CheckRaisesForEveryNonZeroStatus) {
  EXPECT_NO_THROW(TvnSession->Check(0));
  // 1004 is positive like the database-names status 2301 below, so the sign alone does not choose
  // the exception class.
  EXPECT_THROW(TvnSession->Check(1004), EVlRecmgrEngineError);
  EXPECT_THROW(TvnSession->Check(-1605), EVlRecmgrEngineError);
  EXPECT_THROW(TvnSession->Check(2301), vl::EVlDbAdminEngineError);
  // The order of the handlers matters: with the engine error first, an exception that was both
  // kinds would land there and fail the test.
  try {
    TvnSession->Check(2301);
  } catch (const EVlRecmgrEngineError&) {
    ADD_FAILURE() << "a database-names status is no engine error";
  } catch (const vl::EVlDbAdminEngineError&) {
  }
}

}  // namespace
}  // namespace vlrec
