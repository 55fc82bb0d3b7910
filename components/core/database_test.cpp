/*
 * Runs TVlAbsDatabase and its session against a fake driver and checks the outcome mainly through
 * one log kept by the fake session. That log takes both the driver's calls and, through the
 * fixture's handler, the session's notifications, so one list shows the order across the two. The
 * usual course is to make a database on a form that already holds a session, change or open it,
 * then count log entries or compare the tail written since a saved size. Errors are compared by
 * their full text, which includes the component and its owner. The forms own what a test leaves
 * behind and are freed after it.
 */
#include "components/core/database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "components/core/alias_list.h"
#include "components/core/db_errors.h"
#include "components/core/session.h"
#include "components/core/testing/fake_driver.h"
#include "components/core/testing/trace_folder.h"
#include "components/core/trace.h"
#include "components/core/zmi.h"
#include "platform/vcl/classes/component_stream.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/forms/form.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/testing/mem_data_set.h"
#include "platform/vcl/testing/scripted_modal_driver.h"

namespace vl {
namespace {

using testing::TFakeDatabase;
using testing::TFakeSession;

// Copies the strings out so that a whole list can be compared in one expectation. A null list
// gives an empty vector, because the loop tests the pointer before each use.
std::vector<vcl::String> Lines(vcl::TStrings* list) {
  std::vector<vcl::String> lines;
  for (int32_t i = 0; list != nullptr && i < list->GetCount(); ++i) lines.push_back(list->Get(i));
  return lines;
}

// Runs `body` and hands back the text of the error it raised. A body that raises nothing gives
// "(no error)", so a comparison with an expected message fails visibly. Exceptions outside
// vcl::Exception pass through to the test framework.
vcl::String MessageOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const vcl::Exception& error) {
    return error.Message();
  }
  return u"(no error)";
}

// Session1 ("S1") and Database1 on Form1; the session's notifications go into its log
// as "dbAdd", "dbClose", ...
class DatabaseTest : public ::testing::Test {
 protected:
  // The session is on the form and named before a test adds databases, so a database made on Form1
  // finds it through their common owner.
  void SetUp() override {
    form1_ = Form(u"Form1");
    session_ = vcl::New<TFakeSession>(form1_);
    session_->SetName(u"Session1");
    session_->SetSessionName("S1");
    session_->OnDBNotify() = [this](TDatabaseEvent event, const void* param) {
      // Indexed by the event's numeric value, so the names must stay in the order of
      // TDatabaseEvent.
      static const char* const kNames[] = {"dbOpen",     "dbClose",       "dbAdd",         "dbRemove",
                                           "dbAddAlias", "dbDeleteAlias", "dbDeleteDriver"};
      std::string line = kNames[event];
      // `param` points to different things: the alias name for these two events, the database for
      // dbAdd. It may be read as a string only here.
      if (event == dbAddAlias || event == dbDeleteAlias) {
        line += "(" + *static_cast<const vcl::AnsiString*>(param) + ")";
      }
      session_->Log(line);
    };
  }
  // Freeing a form frees the components it owns. A test that frees a form itself must first take
  // it out of forms_, or it would be freed twice here.
  void TearDown() override {
    for (vcl::TForm* form : forms_) vcl::Free(form);
  }
  vcl::TForm* Form(const char16_t* name) {
    vcl::TForm* form = vcl::New<vcl::TForm>(nullptr);
    form->SetName(name);
    forms_.push_back(form);
    return form;
  }
  // Makes a database on `owner`, or on Form1 when none is given. The component name is set first,
  // so that an error from SetDatabaseName can quote it.
  TFakeDatabase* Database(const char16_t* name, const char* database_name, vcl::TComponent* owner = nullptr) {
    auto* database = vcl::New<TFakeDatabase>(owner != nullptr ? owner : form1_);
    database->SetName(name);
    database->SetDatabaseName(database_name);
    return database;
  }
  // Compares whole entries: "dbAdd" does not count "dbAddAlias(MYDB)".
  int Count(const std::string& call) const {
    return static_cast<int>(std::count(session_->Calls().begin(), session_->Calls().end(), call));
  }
  // The entries logged since the log had `start` of them. Clearing the log after taking `start`
  // would make the position invalid.
  std::vector<std::string> CallsFrom(size_t start) const {
    return {session_->Calls().begin() + static_cast<std::ptrdiff_t>(start), session_->Calls().end()};
  }

  // A member, so it outlives TearDown and is still there while the forms and their sessions are
  // freed.
  testing::FakeDriver driver_;
  std::vector<vcl::TForm*> forms_;
  vcl::TForm* form1_ = nullptr;
  TFakeSession* session_ = nullptr;
};

TEST_F(DatabaseTest, ConstructionJoinsTheOwnersSessionAndDestructionLeavesIt) {
  auto* database = vcl::New<TFakeDatabase>(form1_);
  EXPECT_EQ(database->Session(), session_);
  // No name was assigned: it was taken over from the session found through the owner.
  EXPECT_EQ(database->SessionName(), "S1");
  EXPECT_EQ(Count("dbAdd"), 1);
  ASSERT_EQ(session_->DatabaseCount(), 1);
  EXPECT_EQ(session_->Databases(0), database);
  EXPECT_TRUE(database->LoginPrompt());
  EXPECT_TRUE(database->LoginPromptOnlyIfNecessary());
  EXPECT_TRUE(database->KeepConnection());
  EXPECT_EQ(database->TransIsolation(), tiReadCommitted);
  EXPECT_FALSE(database->InTransaction());
  EXPECT_FALSE(database->Temporary());

  database->SetName(u"Database1");
  database->SetDatabaseName("MYDB");
  database->Open();
  EXPECT_TRUE(database->Connected());
  // Taken after the open, so that only the entries of the destruction are compared.
  const size_t start = session_->Calls().size();
  vcl::Free(database);
  const std::vector<std::string> calls = CallsFrom(start);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "dbClose"), 1);
  // Freeing an open database closes it while it is still registered; leaving the session comes
  // last.
  EXPECT_EQ(calls.back(), "dbRemove");
  EXPECT_EQ(session_->DatabaseCount(), 0);
}

// Merges the alias's lines with Params. USER NAME is in both, so SYSADM replaces GUEST; DB is only
// in the alias and stays X; X1 is unknown to the alias and is left out; PASSWORD goes to the
// connect and not into the session alias.
TEST_F(DatabaseTest, ParametersThatOverrideTheAliasMakeASessionAliasUntilTheDisconnect) {
  session_->Aliases()["DEMO"] = {u"USER NAME=GUEST", u"DB=X"};
  TFakeDatabase* database = Database(u"Database1", "MYDB");
  database->SetAliasName(u"DEMO");
  database->Params()->Add(u"USER NAME=SYSADM");
  database->Params()->Add(u"X1=Y");
  database->Params()->Add(u"PASSWORD=secret");
  database->Open();
  EXPECT_TRUE(database->SessionAlias());
  EXPECT_EQ(Lines(session_->SessionAliases()->GetParams("MYDB")),
            (std::vector<vcl::String>{u"USER NAME=SYSADM", u"DB=X"}));
  EXPECT_EQ(database->OpenPasswords(), std::vector<vcl::AnsiString>{"secret"});
  // Kept as the drivers expect: the session's mode stays at [cfmSession].
  EXPECT_EQ(session_->ConfigMode(), TConfigMode{cfmSession});
  EXPECT_EQ(Count("dbAddAlias(MYDB)"), 1);
  // Widened by hand before closing, so that the last check can tell that removing the alias leaves
  // the mode as it was.
  session_->SetConfigMode({cfmVirtual, cfmPersistent, cfmSession});

  database->Close();
  EXPECT_FALSE(database->SessionAlias());
  EXPECT_EQ(session_->SessionAliases()->GetCount(), 0);
  EXPECT_EQ(Count("dbDeleteAlias(MYDB)"), 1);
  EXPECT_EQ(session_->ConfigMode(), (TConfigMode{cfmVirtual, cfmPersistent, cfmSession}));
}

// Each row tells where the parameters are looked up. "C:\DATA" skips the alias and reads the
// session's defaults; "UNKNOWN" tries the alias once and then reads the defaults; "MYDB" is found,
// so the defaults are not read at all.
TEST_F(DatabaseTest, WhereTheAliasParametersComeFrom) {
  struct Case {
    const char16_t* alias;
    bool registered;
    int alias_reads;
    bool session_alias;  // only a differing name makes one here
  };
  const Case cases[] = {
      {u"C:\\DATA", false, 0, true},  // a path, not an alias
      {u"UNKNOWN", false, 1, true},   // unreadable: the session's defaults, silently
      {u"MYDB", true, 1, false},      // the alias of the database's own name, nothing overridden
  };
  session_->Aliases()["MYDB"] = {u"DB=Z"};
  for (const Case& c : cases) {
    SCOPED_TRACE(vcl::ToAnsi(c.alias));
    TFakeDatabase* database = Database(u"Database1", "MYDB");
    database->SetAliasName(c.alias);
    // The log runs on over the rows, so it is emptied to make the counts below belong to this row
    // alone.
    session_->ClearCalls();
    database->Open();
    EXPECT_EQ(Count("GetAliasParams"), c.alias_reads);
    EXPECT_EQ(Count("GetSessionParams"), c.registered ? 0 : 1);
    EXPECT_EQ(database->SessionAlias(), c.session_alias);
    // The lines are the defaults with empty values, since Params is empty here and overrides
    // nothing.
    if (c.session_alias) {
      EXPECT_EQ(Lines(session_->SessionAliases()->GetParams("MYDB")),
                (std::vector<vcl::String>{u"USER NAME=", u"SERVER NAME="}));
    }
    // The next row makes another Database1 called MYDB in the same session, which would be refused
    // as a duplicate while this one exists.
    vcl::Free(database);
  }
}

// With a password in Params the first attempt runs without asking. Only a refused login brings up
// the dialog, and what the user types there serves the second attempt.
TEST_F(DatabaseTest, TheLoginDialogComesOnlyForARetry) {
  vcl::testing::ScriptedModalDriver user([](vcl::testing::ModalScript& script) {
    script.Type(u"Password", u"typed");
    script.Click(u"OKButton");
  });
  TFakeDatabase* database = Database(u"Database1", "MYDB");
  database->Params()->Add(u"USER NAME=SYSADM");
  database->Params()->Add(u"PASSWORD=given");
  database->Open();
  EXPECT_EQ(user.ShowCount(), 0);
  EXPECT_EQ(database->OpenPasswords(), std::vector<vcl::AnsiString>{"given"});
  database->Close();

  database->RefuseLogins(1);
  database->Open();
  EXPECT_EQ(user.ShowCount(), 1);
  // The list runs over both opens: "given" from the first, then "given" refused and "typed"
  // accepted in the second.
  EXPECT_EQ(database->OpenPasswords(), (std::vector<vcl::AnsiString>{"given", "given", "typed"}));
  EXPECT_EQ(database->Params()->Values(u"USER NAME"), u"SYSADM");
  EXPECT_EQ(database->Params()->Values(u"PASSWORD"), u"given");  // the application's text stays
}

// One refusal is enough to reach the dialog, and Escape there turns the open into an error. The
// second half shows that an assigned OnLogin is called in place of the dialog.
TEST_F(DatabaseTest, ACancelledLoginRaisesAndOnLoginReplacesTheDialog) {
  vcl::testing::ScriptedModalDriver user([](vcl::testing::ModalScript& script) { script.Escape(); });
  TFakeDatabase* database = Database(u"Database1", "MYDB");
  database->RefuseLogins(1);
  EXPECT_EQ(MessageOf([&] { database->Open(); }),
            u"Cannot connect to database 'MYDB'. Component is Database1, owned by Form1");
  EXPECT_FALSE(database->Connected());

  std::vector<vcl::String> seen;
  // The same list carries data both ways: it arrives with the user name from Params, and the
  // password the handler puts in is the one used to connect.
  database->OnLogin = [&seen](TVlAbsDatabase*, vcl::TStrings* login_params) {
    seen = Lines(login_params);
    login_params->SetValues(u"PASSWORD", u"fromevent");
  };
  // With this off the login is asked for before the first attempt, so no refusal is needed to get
  // the event.
  database->SetLoginPromptOnlyIfNecessary(false);
  database->Params()->Add(u"USER NAME=ME");
  database->Open();
  EXPECT_EQ(user.ShowCount(), 1);  // the cancelled one only
  EXPECT_EQ(seen, std::vector<vcl::String>{u"USER NAME=ME"});
  EXPECT_EQ(database->OpenPasswords().back(), "fromevent");
}

TEST_F(DatabaseTest, AnOpenDatabaseRefusesChangesUnlessDesigned) {
  TFakeDatabase* database = Database(u"Database1", "MYDB");
  database->Open();
  const vcl::String open_error =
      u"Cannot perform this operation on an open database. Component is Database1, owned by Form1";
  // The order matters: the second loop below treats index 1, the session name, specially.
  const std::vector<std::function<void()>> changes = {
      [&] { database->SetDatabaseName("OTHER"); }, [&] { database->SetSessionName("S2"); },
      [&] { database->SetAliasName(u"A"); },       [&] { database->SetExclusive(true); },
      [&] { database->SetReadOnly(true); },        [&] { database->Params()->Add(u"X=1"); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(MessageOf(changes[i]), open_error);
    EXPECT_TRUE(database->Connected());
  }
  // A refused change must leave the old value, so the check for an open database has to come
  // before the assignment, also for lines added through Params.
  EXPECT_EQ(database->DatabaseName(), "MYDB");
  EXPECT_EQ(database->SessionName(), "S1");
  EXPECT_EQ(database->AliasName(), u"");
  EXPECT_FALSE(database->Exclusive());
  EXPECT_FALSE(database->ReadOnly());
  EXPECT_EQ(database->Params()->GetCount(), 0);

  // The same changes at design time: each one closes the database and then takes effect.
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    // Needed in each round, because the change before it closed the database.
    database->Open();
    database->SetComponentState(vcl::csDesigning, true);
    changes[i]();
    database->SetComponentState(vcl::csDesigning, false);
    EXPECT_FALSE(database->Connected());
    // No session is called S2 here, and an open requires the named session to exist, so the next
    // round could not open without this.
    if (i == 1) database->SetSessionName("S1");
  }
  EXPECT_EQ(database->Params()->Values(u"X"), u"1");
}

// The name is checked on opening and not on assignment, so a database may stand with an empty name
// as long as it is closed.
TEST_F(DatabaseTest, ClosedDirectoryAndNameErrors) {
  TFakeDatabase* database = Database(u"Database1", "");
  EXPECT_EQ(MessageOf([&] { database->Commit(); }),
            u"Cannot perform this operation on a closed database. Component is Database1, owned by Form1");
  EXPECT_EQ(MessageOf([&] { database->Rollback(); }),
            u"Cannot perform this operation on a closed database. Component is Database1, owned by Form1");
  EXPECT_EQ(MessageOf([&] { database->SetDirectory(u"x"); }),
            u"Assignment to 'Directory' property is not supported. Component is Database1, owned by Form1");
  EXPECT_EQ(database->Directory(), u"");
  EXPECT_EQ(MessageOf([&] { database->Open(); }), u"Database name missing. Component is Database1, owned by Form1");
  // A temporary database is exempt from the name check: the same open that just failed now
  // succeeds.
  database->SetTemporary(true);
  database->Open();
  EXPECT_TRUE(database->Connected());
}

// The log must hold nothing but the driver's call: Commit itself adds no notification.
TEST_F(DatabaseTest, TransactionsEndThroughTheDriver) {
  TFakeDatabase* database = Database(u"Database1", "MYDB");
  database->Open();
  database->StartTransaction();
  EXPECT_TRUE(database->InTransaction());
  const size_t start = session_->Calls().size();
  database->Commit();
  EXPECT_FALSE(database->InTransaction());
  EXPECT_EQ(CallsFrom(start), std::vector<std::string>{"EndTransaction(commit)"});
}

TEST_F(DatabaseTest, NamesAreUniqueInTheSession) {
  TFakeDatabase* first = Database(u"Database1", "MYDB");
  TFakeDatabase* second = Database(u"Database2", "");
  // Names are compared without regard to case, so "mydb" clashes with "MYDB"; the message quotes
  // the name as it was given.
  EXPECT_EQ(MessageOf([&] { second->SetDatabaseName("mydb"); }),
            u"Duplicate database name 'mydb'. Component is Database2, owned by Form1");
  EXPECT_EQ(second->DatabaseName(), "");

  // Two databases may carry one name only when both share their handles, so the flag is set on
  // each.
  first->SetHandleShared(true);
  second->SetHandleShared(true);
  second->SetDatabaseName("MYDB");
  EXPECT_EQ(session_->DatabaseCount(), 2);
  vcl::Free(second);

  // Frees the name, so that the session finds no MYDB and has to make a temporary database for it.
  first->SetDatabaseName("");
  TVlAbsDatabase* temporary = session_->OpenDatabase("MYDB");
  session_->SetKeepConnections(true);
  EXPECT_TRUE(temporary->Temporary());
  // The temporary database still has one user, and it does not share its handle, so it blocks the
  // name.
  EXPECT_EQ(MessageOf([&] { first->SetDatabaseName("MYDB"); }),
            u"Duplicate database name 'MYDB'. Component is Database1, owned by Form1");  // still in use
  first->SetHandleShared(false);
  session_->CloseDatabase(temporary);  // KeepConnection: stays, unused
  EXPECT_EQ(temporary->RefCount(), 0);
  first->SetDatabaseName("MYDB");  // frees the unused temporary one
  EXPECT_EQ(session_->DatabaseCount(), 1);
  EXPECT_EQ(session_->FindDatabase("mydb"), first);
}

TEST_F(DatabaseTest, AnUnknownSessionNameIsThePlatformsError) {
  TFakeDatabase* database = Database(u"Database1", "MYDB");
  // The name is stored although no session has it, which is why the check below can report it.
  database->SetSessionName("NOPE");  // not required: stays with its session
  EXPECT_EQ(database->Session(), session_);
  try {
    database->CheckSessionName(true);
    ADD_FAILURE() << "no error";
  } catch (const vcl::EDatabaseError& error) {
    EXPECT_EQ(error.Message(), u"Invalid session name NOPE");
    // Must be the platform's plain database error, so a handler for EVlDatabaseError does not
    // catch it.
    EXPECT_EQ(dynamic_cast<const EVlDatabaseError*>(&error), nullptr);
  }
  database->SetSessionName("S1");
  database->CheckSessionName(true);
  // Requiring the session also starts it; a look-up that is not required need not.
  EXPECT_TRUE(session_->Active());
}

// The move happens before the name is checked. When the new session already has a MYDB, the error
// leaves the database in S2 with an empty name, not back in S1.
TEST_F(DatabaseTest, ANamedSessionTakesTheDatabaseOverAndChecksItsName) {
  auto* other = vcl::New<TFakeSession>(Form(u"Form2"));
  other->SetSessionName("S2");
  TFakeDatabase* there = Database(u"Database9", "MYDB", other->Owner());
  ASSERT_EQ(there->Session(), other);
  TFakeDatabase* database = Database(u"Database1", "MYDB");
  EXPECT_EQ(MessageOf([&] { database->SetSessionName("S2"); }),
            u"Duplicate database name 'MYDB'. Component is Database1, owned by Form1");
  EXPECT_EQ(database->Session(), other);  // joined, its name cleared
  EXPECT_EQ(database->DatabaseName(), "");
  EXPECT_EQ(session_->DatabaseCount(), 0);
  EXPECT_EQ(other->DatabaseCount(), 2);
  vcl::Free(database);
  vcl::Free(there);
}

TEST_F(DatabaseTest, DisconnectingRunsItsStepsInOrder) {
  TFakeDatabase* database = Database(u"Database1", "MYDB");
  // The alias is named differently from the database, and that alone makes a session alias on
  // opening, so the disconnect has one to remove.
  session_->Aliases()["DEMO"] = {u"DB=X"};
  database->SetAliasName(u"DEMO");
  vcl::Scoped<vcl::testing::MemDataSet> first(vcl::testing::NewSampleMemDataSet());
  vcl::Scoped<vcl::testing::MemDataSet> second(vcl::testing::NewSampleMemDataSet());
  first->SetName(u"First");
  second->SetName(u"Second");
  // Each dataset registers with the database again when it closes.
  for (vcl::testing::MemDataSet* data_set : {first.get(), second.get()}) {
    data_set->AfterClose = [this, database](vcl::TDataSet* closed) {
      session_->Log("close " + vcl::ToAnsi(closed->Name()));
      database->RegisterClient(closed);
    };
    database->RegisterClient(data_set);
  }
  database->Open();
  first->Open();
  second->Open();
  database->StartTransaction();
  ASSERT_TRUE(database->SessionAlias());
  const size_t start = session_->Calls().size();
  database->Close();
  // Datasets close last to first while the handle is still open. The running transaction is rolled
  // back after them and before the handle goes, and the session alias is deleted at the very end.
  EXPECT_EQ(CallsFrom(start),
            (std::vector<std::string>{"dbClose", "close Second", "close First", "EndTransaction(rollback)",
                                      "CloseDatabaseHandle", "dbDeleteAlias(MYDB)"}));
  EXPECT_FALSE(database->IsSQLBased());
  EXPECT_EQ(database->RefCount(), 0);
  EXPECT_FALSE(database->SessionAlias());
  // Two registrations from before the close and two made by AfterClose. A loop that ran until the
  // list was empty would never end here.
  EXPECT_EQ(database->DataSetCount(), 4);  // each came back once: no second pass
  database->UnRegisterClient(first.get());
  database->UnRegisterClient(second.get());

  database->AcquireHandle();
  ASSERT_TRUE(database->Connected());
  database->Close();
  EXPECT_EQ(Count("CloseDatabaseHandle"), 1);  // a borrowed handle is not the session's to close
  EXPECT_FALSE(database->Connected());
}

// Each OpenDatabase adds a user and each CloseDatabase takes one away, so two opens need two
// closes. What happens at zero depends on KeepConnections: without it the temporary database is
// freed, with it the database stays connected until DropConnections.
TEST_F(DatabaseTest, TemporaryDatabasesOfTheSession) {
  session_->SetKeepConnections(false);
  TVlAbsDatabase* temporary = session_->OpenDatabase("X");
  EXPECT_TRUE(temporary->Temporary());
  EXPECT_FALSE(temporary->KeepConnection());
  EXPECT_EQ(temporary->Owner(), session_);
  EXPECT_TRUE(temporary->Connected());
  EXPECT_EQ(temporary->RefCount(), 1);
  EXPECT_EQ(session_->OpenDatabase("x"), temporary);
  EXPECT_EQ(temporary->RefCount(), 2);
  session_->CloseDatabase(temporary);
  session_->CloseDatabase(temporary);  // the last user: freed
  EXPECT_EQ(session_->DatabaseCount(), 0);

  session_->SetKeepConnections(true);
  temporary = session_->OpenDatabase("X");
  session_->CloseDatabase(temporary);
  EXPECT_EQ(session_->DatabaseCount(), 1);
  EXPECT_TRUE(temporary->Connected());
  session_->DropConnections();
  EXPECT_EQ(session_->DatabaseCount(), 0);

  // A named database of the owner's is used as it is, and only closed at the end.
  TFakeDatabase* database = Database(u"Database1", "MYDB");
  database->SetKeepConnection(false);
  EXPECT_EQ(session_->OpenDatabase("MYDB"), database);
  session_->CloseDatabase(database);
  EXPECT_FALSE(database->Connected());
  EXPECT_EQ(session_->DatabaseCount(), 1);
}

TEST_F(DatabaseTest, AFailedOpenLeavesNoTemporaryDatabase) {
  // The new database's logins are refused twice: the connect fails after the dialog.
  TVlAbsDatabase* made = nullptr;
  // Replaces the fixture's logging handler. dbAdd arrives before the connect, which gives the test
  // its one chance to make the new database refuse both attempts.
  session_->OnDBNotify() = [&made](TDatabaseEvent event, const void* param) {
    if (event == dbAdd) {
      made = static_cast<TVlAbsDatabase*>(const_cast<void*>(param));
      static_cast<TFakeDatabase*>(made)->RefuseLogins(2);
    }
  };
  vcl::testing::ScriptedModalDriver user([](vcl::testing::ModalScript& script) { script.Click(u"OKButton"); });
  EXPECT_THROW(session_->OpenDatabase("X"), vcl::EDatabaseError);
  // Shows that the handler ran. The object is gone by now, so the pointer may be compared with
  // null but not followed.
  EXPECT_NE(made, nullptr);
  EXPECT_EQ(session_->DatabaseCount(), 0);
  // The session owns its temporary databases, so zero components means that the failed one was
  // freed and not merely taken off the list.
  EXPECT_EQ(session_->ComponentCount(), 0);
}

TEST_F(DatabaseTest, FindingPrefersASharedDatabaseOfTheOwner) {
  TFakeDatabase* plain = Database(u"Database1", "MYDB");
  plain->SetHandleShared(true);
  vcl::TForm* form2 = Form(u"Form2");
  TFakeDatabase* shared = Database(u"Database2", "mydb", form2);  // on the default session
  shared->SetHandleShared(true);
  // S1 already holds a MYDB; the move is accepted because both databases share their handles.
  shared->SetSessionName("S1");
  ASSERT_EQ(shared->Session(), session_);
  // Both databases match the name, so the owner decides: Form2 gets its own, Form1 its own, and
  // without an owner the one in S1 first is found.
  EXPECT_EQ(session_->DoFindDatabase("MyDb", form2), shared);
  EXPECT_EQ(session_->DoFindDatabase("MyDb", form1_), plain);
  EXPECT_EQ(session_->DoFindDatabase("MyDb", nullptr), plain);
  EXPECT_EQ(session_->FindDatabase("nothing"), nullptr);
  EXPECT_EQ(session_->FindDatabase("MYD"), nullptr);
  vcl::Free(shared);
  // The two byte pairs are the small and capital forms of one letter. Case is folded beyond ASCII
  // too, but the plain U remains another letter.
  TFakeDatabase* accented = Database(u"Database3", "B\xc3\xbcro");  // letters beyond ASCII
  EXPECT_EQ(session_->FindDatabase("B\xc3\x9cRO"), accented);
  EXPECT_EQ(session_->FindDatabase("BURO"), nullptr);
}

// Joins alias names and database names. D is in both and appears once, the unnamed database gives
// an empty entry, and "old" is gone because the list is emptied first.
TEST_F(DatabaseTest, DatabaseNamesAreSortedOnceEach) {
  session_->Aliases()["B"] = {u"DB=1"};
  session_->Aliases()["D"] = {u"DB=1"};
  Database(u"Database1", "D");
  Database(u"Database2", "A");
  Database(u"Database3", "");
  vcl::Scoped<vcl::TStringList> names = vcl::NewScoped<vcl::TStringList>();
  names->Add(u"old");
  session_->GetDatabaseNames(names.get());
  EXPECT_EQ(Lines(names.get()), (std::vector<vcl::String>{u"", u"A", u"B", u"D"}));
}

TEST_F(DatabaseTest, CheckZmiNamesTheDatabase) {
  TFakeDatabase* database = Database(u"Database1", "DEMO");
  EXPECT_EQ(MessageOf([&] { session_->CheckZMI("DEMO", 7013, "SRV1", "DEMO", database); }),
            u"Named database does not exist. Alias name: DEMO. Server name is SRV1. Database name is DEMO. "
            u"Component is Database1, owned by Form1");
  // An unnamed component drops the sentence about it, and the empty server name in the next call
  // drops the server's.
  database->SetName(u"");
  EXPECT_EQ(MessageOf([&] { session_->CheckZMI("DEMO", 7013, "", "DEMO", database); }),
            u"Named database does not exist. Alias name: DEMO. Database name is DEMO. ");
  // A code of zero is no error, so nothing is raised.
  session_->CheckZMI("DEMO", 0, "SRV1", "DEMO", database);
}

TEST_F(DatabaseTest, ADatabaseOutlivesItsSessionOnAnotherForm) {
  for (bool with_default : {false, true}) {
    SCOPED_TRACE(with_default);
    driver_.Sessions()->SetNoDefault(!with_default);
    vcl::TForm* form2 = Form(u"Form2");
    auto* other = vcl::New<TFakeSession>(form2);
    other->SetSessionName("S2");
    TFakeDatabase* database = Database(u"Database1", "MYDB");
    database->SetSessionName("S2");
    ASSERT_EQ(database->Session(), other);
    database->Open();
    // The form is freed by the test itself, so it leaves the list first. It must still be the last
    // one added.
    forms_.pop_back();
    vcl::Free(form2);
    EXPECT_FALSE(database->Connected());
    if (with_default) {
      ASSERT_NE(database->Session(), nullptr);
      EXPECT_EQ(database->Session(), driver_.Sessions()->GetDefaultSession());
      // The database is registered with its new session and does not merely point to it.
      EXPECT_EQ(database->Session()->DatabaseCount(), 1);
    } else {
      EXPECT_EQ(database->Session(), nullptr);
    }
    // The next round uses the same component name on Form1 again.
    vcl::Free(database);
  }
}

// Switching the automatic name on renames the session, and the databases on its own form follow
// with their SessionName, without leaving it. The one on Form2 is not touched.
TEST_F(DatabaseTest, AnAutomaticSessionNamesTheDatabasesOfItsForm) {
  TFakeDatabase* database = Database(u"Database1", "MYDB");
  auto* foreign = vcl::New<TFakeDatabase>(Form(u"Form2"));
  session_->SetAutoSessionName(true);
  EXPECT_EQ(session_->SessionName(), "Session1_1");
  EXPECT_EQ(database->SessionName(), "Session1_1");
  EXPECT_EQ(database->Session(), session_);
  EXPECT_NE(foreign->SessionName(), "Session1_1");
  vcl::Free(foreign);

  // With no default session to fall back on, the new database can only have got its session from
  // its form.
  driver_.Sessions()->SetNoDefault(true);
  auto* inserted = vcl::New<TFakeDatabase>(form1_);
  EXPECT_EQ(inserted->Session(), session_);
  EXPECT_EQ(inserted->SessionName(), "Session1_1");
}

TEST_F(DatabaseTest, AStreamedDatabaseJoinsItsSessionOnceLoaded) {
  auto* other = vcl::New<TFakeSession>(Form(u"Form2"));
  other->SetSessionName("S2");
  vcl::TForm* form3 = Form(u"Form3");
  TFakeDatabase* database = Database(u"Database1", "MYDB", form3);
  database->SetSessionName("S2");
  database->SetAliasName(u"DEMO");
  database->Params()->Add(u"DB=X");
  database->SetKeepConnection(false);
  const vcl::ComponentImage image = vcl::WriteComponent(form3);
  vcl::Free(database);  // the copy would be a duplicate in S2

  vcl::TForm* copy = Form(u"Form3");
  // Made and named beforehand, so that reading fills this object by its name. Until then it sits
  // in the default session, as Form3 has none of its own.
  auto* read = vcl::New<TFakeDatabase>(copy);
  read->SetName(u"Database1");
  ASSERT_EQ(read->Session(), driver_.Sessions()->GetDefaultSession());
  vcl::ReadComponent(image, copy);
  // The session name takes effect when loading ends, which moves the database from the default
  // session to S2.
  EXPECT_EQ(read->Session(), other);
  EXPECT_EQ(read->DatabaseName(), "MYDB");
  EXPECT_EQ(read->AliasName(), u"DEMO");
  EXPECT_EQ(Lines(read->Params()), std::vector<vcl::String>{u"DB=X"});
  EXPECT_FALSE(read->KeepConnection());
  EXPECT_FALSE(read->Connected());
}

// Opens and closes a temporary database with the diagnosis switched on and expects one entry at
// least from each of four methods along that path.
TEST_F(DatabaseTest, TheOpenPathIsTraced) {
  testing::TraceFolder folder;
  SetDiagnose1590_Open(true);
  session_->SetKeepConnections(false);
  TVlAbsDatabase* temporary = session_->OpenDatabase("X");
  session_->CloseDatabase(temporary);
  // The switch is set by a free function and not on the session, so it is turned off again here.
  SetDiagnose1590_Open(false);
  const std::string text = folder.Text();
  for (const char* method : {"TVlAbsSession.DoOpenDatabase", "TVlAbsSession.DoFindDatabase",
                             "TVlAbsSession.FindDatabase", "TVlAbsDatabase.GetConnected"}) {
    EXPECT_NE(text.find(std::string("<diag type=\"1590_open\" meth=\"") + method + "\">"), std::string::npos)
        << method;
  }
  // Not even the parameter's key may show up in the trace.
  EXPECT_EQ(text.find("PASSWORD"), std::string::npos);
}

}  // namespace
}  // namespace vl
