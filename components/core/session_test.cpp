/*
 * Tests a session against a fake driver: its defaults, its automatic and given names, opening and
 * closing, passwords, streaming, notifications and the texts of its errors. Forms serve as owners,
 * because the naming rules depend on which sessions share an owner and the messages name the
 * component and its form. Refused operations go through a helper that turns the raised error into
 * its text, and the state is often read again afterwards to show that a refusal changed nothing.
 */
#include "components/core/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "components/core/db_errors.h"
#include "components/core/testing/fake_driver.h"
#include "components/core/testing/package_environment.h"
#include "components/core/vlconst.h"
#include "platform/vcl/classes/bits.h"
#include "platform/vcl/classes/component_stream.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/forms/form.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/testing/scripted_modal_driver.h"

namespace vl {
namespace {

using testing::TFakeSession;
using testing::TOtherFakeSession;

// Forms Form1, Form2 and Form3, freed with their sessions at the end.
class SessionTest : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so the sessions owned by the forms go while
  // driver_ still exists.
  void TearDown() override {
    for (vcl::TForm* form : forms_) vcl::Free(form);
  }
  vcl::TForm* Form(const char16_t* name) {
    vcl::TForm* form = vcl::New<vcl::TForm>(nullptr);
    form->SetName(name);
    forms_.push_back(form);
    return form;
  }
  template <class Session = TFakeSession>
  Session* Make(vcl::TComponent* owner, const char16_t* name, bool automatic) {
    Session* session = vcl::New<Session>(owner);
    // Named before AutoSessionName is turned on, because the automatic session name is built from
    // the component's name.
    session->SetName(name);
    if (automatic) session->SetAutoSessionName(true);
    return session;
  }
  // Bits count from 0 and the numbers in names from 1, so Session1_1 holds bit 0 and Session1_2
  // holds bit 1.
  bool Bit(int32_t n) const { return driver_.Sessions()->SessionNumbers()->Bits(n); }

  testing::FakeDriver driver_;
  std::vector<vcl::TForm*> forms_;
};

template <class Body>
vcl::String MessageOf(Body&& body) {
  try {
    body();
  } catch (const EVlDatabaseError& error) {
    return error.Message();
  }
  return u"(no error)";
}

TEST_F(SessionTest, CreationSetsItsDefaultsAndJoinsItsList) {
  TFakeSession* session = Make(Form(u"Form1"), u"Session1", false);
  EXPECT_TRUE(session->KeepConnections());
  EXPECT_TRUE(session->SQLHourGlass());
  EXPECT_FALSE(session->Active());
  EXPECT_FALSE(session->AutoSessionName());
  EXPECT_NE(session->ZmiConnectionHolder(), nullptr);
  EXPECT_EQ(driver_.Sessions()->Count(), 1);
  EXPECT_EQ(driver_.Sessions()->Sessions(0), session);
  // Freeing the session is enough to take it off the list.
  vcl::Free(session);
  EXPECT_EQ(driver_.Sessions()->Count(), 0);
}

TEST_F(SessionTest, AutomaticNamesTakeTheLowestFreeNumber) {
  TFakeSession* first = Make(Form(u"Form1"), u"Session1", true);
  TFakeSession* second = Make(Form(u"Form2"), u"Session1", true);
  EXPECT_EQ(first->SessionName(), "Session1_1");
  EXPECT_EQ(second->SessionName(), "Session1_2");
  // Gives number 1 back but leaves the name, so "Session1_1" is still in use while its bit is
  // free.
  first->SetAutoSessionName(false);
  EXPECT_FALSE(Bit(0));
  EXPECT_TRUE(Bit(1));
  EXPECT_EQ(first->SessionName(), "Session1_1");

  TFakeSession* third = Make(Form(u"Form3"), u"Session1", false);
  // The lowest free number is 1 again, and the name built from it collides with the one the first
  // session kept.
  EXPECT_EQ(MessageOf([&] { third->SetAutoSessionName(true); }),
            u"Duplicate session name 'Session1_1'. Component is Session1, owned by Form3");
  // The refusal undoes everything: the number is given back, the property stays off, the name
  // stays empty and the session lock is released.
  EXPECT_FALSE(Bit(0));
  EXPECT_FALSE(third->AutoSessionName());
  EXPECT_EQ(third->SessionName(), "");
  EXPECT_EQ(third->LockDepth(), 0);

  // Renaming an automatic session renames its session.
  second->SetName(u"Other");
  // Only the part from the component's name changes; the number 2 is kept.
  EXPECT_EQ(second->SessionName(), "Other_2");
}

TEST_F(SessionTest, OneAutomaticSessionOfAClassPerForm) {
  vcl::TForm* form = Form(u"Form1");
  Make(form, u"Session1", true);
  // The error comes out of the creation itself, before the new session has a name to report. The
  // counts below show that neither the form nor the list kept it.
  EXPECT_EQ(MessageOf([&] { vcl::New<TFakeSession>(form); }),
            u"Cannot add a session to the form or data-module while session 'Session1' has AutoSessionName "
            u"enabled. Cannot name the component");
  EXPECT_EQ(form->ComponentCount(), 1);
  EXPECT_EQ(driver_.Sessions()->Count(), 1);
  // The rule applies within one class, so a session of another class may join the form.
  TOtherFakeSession* other = Make<TOtherFakeSession>(form, u"Session2", false);
  EXPECT_EQ(form->ComponentCount(), 2);
  // Turning it on where another session of its class sits is refused.
  TFakeSession* plain = Make(Form(u"Form2"), u"Session1", false);
  // Two sessions of one class may share a form while neither is automatic; it is turning the
  // property on that is refused.
  Make(plain->Owner(), u"Session2", false);
  EXPECT_EQ(MessageOf([&] { plain->SetAutoSessionName(true); }),
            u"Cannot enable AutoSessionName property with more than one session on a form or data-module. "
            u"Component is Session1, owned by Form2");
  other->SetAutoSessionName(true);
  // The first 2 belongs to the component's name, the last is the number. Form1's Session1 holds
  // number 1, and the refused attempt above left no number taken.
  EXPECT_EQ(other->SessionName(), "Session2_2");
}

TEST_F(SessionTest, SessionNameRules) {
  TFakeSession* session = Make(Form(u"Form1"), u"Session1", false);
  session->SetSessionName("S1");
  TFakeSession* other = Make(Form(u"Form2"), u"Session1", false);
  // Differs from "S1" only in case and still counts as a duplicate; the message repeats the name
  // as it was given.
  EXPECT_EQ(MessageOf([&] { other->SetSessionName("s1"); }),
            u"Duplicate session name 's1'. Component is Session1, owned by Form2");
  other->SetSessionName("");  // an empty name is not looked up
  // Accepted because the session that already has this name is the session itself.
  session->SetSessionName("S1");  // its own name again
  session->Open();
  EXPECT_EQ(MessageOf([&] { session->SetSessionName("S2"); }),
            u"Cannot perform this operation on an active session. Component is Session1, owned by Form1");
  // While the session is active, the automatic name is refused just as a given one is, since both
  // would rename it.
  EXPECT_EQ(MessageOf([&] { session->SetAutoSessionName(true); }),
            u"Cannot perform this operation on an active session. Component is Session1, owned by Form1");
  session->Close();
  // Allowed once closed, and the automatic name then replaces "S1".
  session->SetAutoSessionName(true);
  EXPECT_EQ(MessageOf([&] { session->SetSessionName("S3"); }),
            u"Cannot modify SessionName while AutoSessionName is enabled. Component is Session1, owned by Form1");
  EXPECT_EQ(session->SessionName(), "Session1_1");
}

TEST_F(SessionTest, ActiveRunsTheDriversStartOnlyOnAChange) {
  TFakeSession* session = Make(Form(u"Form1"), u"Session1", false);
  session->SetActive(true);
  session->SetActive(true);
  session->Close();
  session->Close();
  // Four calls make two changes: the second SetActive(true) and the second Close find the state
  // already reached and do not get to the driver.
  EXPECT_EQ(session->Calls(), (std::vector<std::string>{"StartSession(1)", "StartSession(0)"}));
  session->Open();
  // The calls cannot be read once the session is gone, so only its leaving the list is checked.
  vcl::Free(session);  // closes first
  EXPECT_EQ(driver_.Sessions()->Count(), 0);
}

TEST_F(SessionTest, PasswordsAreKeptOnceWithoutRegardToCase) {
  TFakeSession* session = Make(Form(u"Form1"), u"Session1", false);
  session->AddPassword(u"abc");
  session->AddPassword(u"ABC");
  EXPECT_EQ(session->Passwords()->Count(), 1);
  session->RemovePassword(u"x");
  EXPECT_EQ(session->Passwords()->Count(), 1);
  // Takes out the single entry that "abc" and "ABC" share.
  session->RemovePassword(u"ABC");
  EXPECT_EQ(session->Passwords()->Count(), 0);
  session->AddPassword(u"a");
  session->AddPassword(u"b");
  session->RemoveAllPasswords();
  EXPECT_EQ(session->Passwords()->Count(), 0);
}

TEST_F(SessionTest, GetPasswordAsksTheHandlerOrTheDialog) {
  TFakeSession* session = Make(Form(u"Form1"), u"Session1", false);
  vcl::testing::ScriptedModalDriver dialog([](vcl::testing::ModalScript& script) {
    script.Type(u"Edit", u"typed");
    script.Enter();
  });
  // No handler is assigned yet, so the dialog is shown and the typed password is added to the
  // list.
  EXPECT_TRUE(session->GetPassword());
  EXPECT_EQ(session->Passwords()->Count(), 1);
  int asked = 0;
  session->OnPassword = [&](vcl::TObject* sender, bool& continue_) {
    EXPECT_EQ(sender, session);
    EXPECT_FALSE(continue_);
    // Sets true when asked becomes 1 and false when it becomes 2, so the two calls below return
    // the handler's two answers.
    continue_ = ++asked == 1;
  };
  EXPECT_TRUE(session->GetPassword());
  EXPECT_FALSE(session->GetPassword());
  // Still 1 from the call before the handler was assigned, so the handler replaces the dialog.
  EXPECT_EQ(dialog.ShowCount(), 1);
}

TEST_F(SessionTest, ThePasswordIsNeverWrittenButIsReadAndActiveAppliesAfterLoading) {
  vcl::TForm* form = Form(u"Form1");
  TFakeSession* session = Make(form, u"Session1", false);
  session->SetServerName("SRV1");
  session->SetZmiUserName("admin");
  // Set to a real value, so that its absence from the written properties shows it is held back and
  // not merely empty.
  session->SetZmiPassword("fixture-password");
  session->SetSQLHourGlass(false);
  vcl::ComponentImage image = vcl::WriteComponent(form);
  // Stops the test here on a mismatch, because the code below uses element 0.
  ASSERT_EQ(image.components.size(), 1u);
  std::vector<vcl::String> written;
  for (const vcl::PropertyImage& p : image.components[0].properties) written.push_back(p.name);
  // SQLHourGlass is listed because it was moved from its default of true.
  EXPECT_EQ(written, (std::vector<vcl::String>{u"ServerName", u"ServerAdminUser", u"SQLHourGlass"}));

  vcl::PropertyImage password;
  password.name = u"ServerAdminPassword";
  password.kind = vcl::pkAnsiString;
  password.ansi_text = "streamed-password";
  vcl::PropertyImage active;
  active.name = u"Active";
  active.kind = vcl::pkBoolean;
  active.boolean = true;
  // The writer leaves the password out, so it is added to the image by hand to show that reading
  // still accepts it.
  image.components[0].properties.push_back(password);
  image.components[0].properties.push_back(active);
  vcl::TForm* copy = Form(u"Form1");
  // Has the name of the session in the image, so that reading fills this one.
  TFakeSession* read = Make(copy, u"Session1", false);
  vcl::ReadComponent(image, copy);
  EXPECT_EQ(read->ServerName(), "SRV1");
  EXPECT_EQ(read->ServerAdminPassword(), "streamed-password");
  EXPECT_TRUE(read->Active());
  // One start and no stop: the streamed Active opened the session a single time.
  EXPECT_EQ(read->Calls(), std::vector<std::string>{"StartSession(1)"});
}

TEST_F(SessionTest, NotificationsAndDirectories) {
  TFakeSession* session = Make(Form(u"Form1"), u"Session1", false);
  session->DBNotification(dbAdd, nullptr);  // nothing assigned
  std::vector<TDatabaseEvent> events;
  session->OnDBNotify() = [&](TDatabaseEvent event, const void* param) {
    events.push_back(event);
    // The parameter reaches the handler as the same pointer that was passed in.
    EXPECT_EQ(param, session);
  };
  session->DBNotification(dbRemove, session);
  EXPECT_EQ(events, std::vector<TDatabaseEvent>{dbRemove});
  session->SetNetFileDir(u"c:\\net");
  session->SetPrivateDir(u"c:\\private");
  // Directories are kept in upper case, whatever case was given.
  EXPECT_EQ(session->NetFileDir(), u"C:\\NET");
  EXPECT_EQ(session->PrivateDir(), u"C:\\PRIVATE");
}

TEST_F(SessionTest, TheBaseLeavesTheDriversOperationsAbstract) {
  TFakeSession* session = Make(Form(u"Form1"), u"Session1", false);
  // The qualified name bypasses virtual dispatch, so the base's own body runs even where the fake
  // session overrides it. The null list does no harm, as the call raises before using it.
  EXPECT_THROW(session->TVlAbsSession::GetAliasNames(nullptr), vcl::EAbstractError);
  EXPECT_THROW(session->TVlAbsSession::IsHandleNull(), vcl::EAbstractError);
  EXPECT_THROW(session->TVlAbsSession::CreateDatabase(session), vcl::EAbstractError);
}

TEST_F(SessionTest, CheckZmiTextsForEveryMappedStatus) {
  TFakeSession* session = Make(Form(u"Form1"), u"Session1", false);
  struct Case {
    int32_t status;
    const char16_t* text;
  };
  const Case cases[] = {
      {7001, u"Invalid connection handle"},
      {7002, u"Call with NULL pointer"},
      {7003, u"The buffer is too small"},
      {7004, u"ZMI call failed. Probably, you don't have enough access rights for requested operation or server "
             u"is not found"},
      {7005, u"Invalid data type"},
      {7006, u"Out of range"},
      {7007, u"Invalid selection"},
      {7008, u"Sequence number is not valid"},
      {7009, u"Data for database name are not available"},
      {7010, u"Invalid client"},
      {7011, u"Insufficient access rights"},
      {7012, u"Named database already exists on the server"},
      {7013, u"Named database does not exist"},
      {7014, u"Invalid ZMI version"},
      {7015, u"File is not opened"},
      {7016, u"Dictionary path is used by another database"},
      {7017, u"DDF files already exist at the dictionary path"},
      {7018, u"Invalid DSN name"},
      {7019, u"DSN already exists"},
      {7020, u"DSN does not exist"},
      {7021, u"Invalid open mode"},
      {7590, u"Unable to initialize ZMI"},
      {7591, u"Requested ZMI call is not supported by KORDB engine. Most probably, you are using old or "
             u"incompatible version"},
      {12345, u"ZMI error 12345"},
  };
  for (const Case& c : cases) {
    // An empty alias adds nothing to the text. 12345 has no text of its own and shows the general
    // form with the number, and the streamed status tells which case failed.
    EXPECT_EQ(MessageOf([&] { session->CheckZMI("", c.status); }), c.text) << c.status;
  }
  // Status 0 means success and raises nothing, even with an alias given.
  session->CheckZMI("DEMO", 0);
  // Caught here and not through MessageOf, because the error's type and its list of entries are
  // checked as well as its text.
  try {
    session->CheckZMI("DEMO", 7013);
    FAIL() << "no error";
  } catch (const EVlDbAdminEngineError& error) {
    EXPECT_EQ(error.ErrorType(), dbmeZMI);
    ASSERT_EQ(error.ErrorCount(), 1);
    EXPECT_EQ(error.Errors(0)->NativeError(), 7013);
    EXPECT_EQ(error.Message(), u"Named database does not exist. Alias name: DEMO");
  }
}

TEST_F(SessionTest, CheckZmiWithTheSessionsContext) {
  TFakeSession* session = Make(Form(u"Form1"), u"Session1", false);
  session->SetSessionName("S1");
  // The context follows the text in a fixed order: alias, server, database, session name, then the
  // component with its owner.
  EXPECT_EQ(MessageOf([&] { session->CheckZMI("DEMO", 7013, "SRV1", "DEMO", session); }),
            u"Named database does not exist. Alias name: DEMO. Server name is SRV1. Database name is DEMO. "
            u"Session name is S1. Component is Session1, owned by Form1");
  TFakeSession* unnamed = vcl::New<TFakeSession>(nullptr);
  // With a session passed but no name, owner or other context to report, the text still ends in
  // the separator ". ", unlike the calls that pass no session.
  EXPECT_EQ(MessageOf([&] { session->CheckZMI("", 7011, "", "", unnamed); }), u"Insufficient access rights. ");
  vcl::Free(unnamed);
}

}  // namespace
}  // namespace vl
