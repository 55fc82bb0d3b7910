/*
 * Drives a session's admin connection through a fake management interface and checks which calls
 * reach it, with which arguments and how often. The fixture builds a form that owns the session,
 * and the tests then read ZmiHandle(), which connects on demand. Refusals come from answers queued
 * in zmi_, the login dialog is played by a ScriptedModalDriver, and idle time passes when clock_
 * is advanced and due timers are run.
 */
#include "components/core/zmi_connection_holder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/core/db_errors.h"
#include "components/core/testing/fake_driver.h"
#include "components/core/testing/fake_zmi.h"
#include "components/core/testing/package_environment.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/forms/form.h"
#include "platform/vcl/forms/screen.h"
#include "platform/vcl/forms/timer.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/text.h"
#include "platform/vcl/testing/fake_clock.h"
#include "platform/vcl/testing/scripted_modal_driver.h"

namespace vl {
namespace {

using testing::FakeZmi;
using testing::TFakeSession;
using vcl::testing::ModalScript;
using vcl::testing::ScriptedModalDriver;
using Arguments = std::vector<std::vector<std::string>>;

class AdminConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeSession(false); }
  // Runs while zmi_ and clock_ still exist, so a disconnect made by the dying session still finds
  // the fake.
  void TearDown() override { vcl::Free(form_); }

  // Replaces the whole form, and with it the session it owns, so a design-time test can call this
  // again after SetUp. The designing state is set before the session is created. On the first call
  // form_ is null and nothing is freed.
  void MakeSession(bool designing) {
    vcl::Free(form_);
    form_ = vcl::New<vcl::TForm>(nullptr);
    form_->SetName(u"Form1");
    form_->SetComponentState(vcl::csDesigning, designing);
    session_ = vcl::New<TFakeSession>(form_);
    session_->SetName(u"Session1");
  }
  TZmiConnectionHolder& Holder() { return *session_->ZmiConnectionHolder(); }
  int Connects() const { return zmi_.Calls("VlConnectServer"); }
  int Disconnects() const { return zmi_.Calls("VlDisconnect"); }

  vcl::testing::FakeClock clock_;
  FakeZmi zmi_;
  testing::FakeDriver driver_;
  vcl::TForm* form_ = nullptr;
  // Owned by form_ and freed with it.
  TFakeSession* session_ = nullptr;
};

TEST_F(AdminConnectionTest, ThisComputerNeedsNoConnection) {
  // An empty name, "localhost" and the exact computer name each answer the handle -1 without a
  // connect. Disconnecting at the end of a pass makes the next name start unconnected, and that -1
  // is still handed to VlDisconnect, hence three recorded calls.
  for (const vcl::AnsiString& name : {vcl::AnsiString(""), vcl::AnsiString("localhost"), vcl::ToAnsi(ComputerName())}) {
    session_->SetServerName(name);
    EXPECT_EQ(session_->ZmiHandle(), -1) << name;
    EXPECT_TRUE(Holder().Connected());
    Holder().Disconnect();
  }
  EXPECT_EQ(Connects(), 0);
  EXPECT_EQ(zmi_.Arguments("VlDisconnect"), (Arguments{{"-1"}, {"-1"}, {"-1"}}));
}

// Two rules differ here: LocalSystem() ignores the case of the computer's name, while skipping the
// connect needs the exact spelling. "localhost" is the reverse: it needs no connect, yet
// LocalSystem() is false for it.
TEST_F(AdminConnectionTest, AnotherSpellingOfThisComputerConnectsButIsLocal) {
  const vcl::String lower = vcl::AnsiLowerCase(ComputerName());
  EXPECT_TRUE(session_->LocalSystem());  // no server name
  session_->SetServerName("localhost");
  EXPECT_FALSE(session_->LocalSystem());
  // If lowering changes nothing, the name is the exact spelling, which would answer -1 instead of
  // connecting.
  if (lower == ComputerName()) GTEST_SKIP() << "the computer's name has no letter";
  session_->SetServerName(vcl::ToAnsi(lower));
  EXPECT_TRUE(session_->LocalSystem());
  EXPECT_EQ(session_->ZmiHandle(), 101);
  EXPECT_EQ(zmi_.Arguments("VlConnectServer"), (Arguments{{vcl::ToAnsi(lower), "", ""}}));
}

TEST_F(AdminConnectionTest, RefusedCredentialsAtRunTimeRetryWithoutThemAndRaiseTheSecondError) {
  session_->SetServerName("SRV1");
  session_->SetZmiUserName("admin");
  session_->SetZmiPassword("fixture-password");
  // Queued answers are used up one per call: 7011 meets the attempt with credentials, 7004 the one
  // without, and the third connect finds the queue empty and succeeds with 101.
  zmi_.Answer("VlConnectServer", 7011);
  zmi_.Answer("VlConnectServer", 7004);
  try {
    session_->ZmiHandle();
    FAIL() << "no error";
  } catch (const EVlDbAdminEngineError& error) {
    EXPECT_EQ(error.ErrorType(), dbmeZMI);
    EXPECT_EQ(error.Errors(0)->NativeError(), 7004);
  }
  EXPECT_EQ(zmi_.Arguments("VlConnectServer"), (Arguments{{"SRV1", "admin", "fixture-password"}, {"SRV1", "", ""}}));
  EXPECT_FALSE(Holder().Connected());
  // The cursor must be back to the default even though the connect raised.
  EXPECT_EQ(vcl::Screen()->Cursor(), vcl::crDefault);
  EXPECT_EQ(session_->ZmiHandle(), 101);  // the next read tries again
  EXPECT_EQ(Connects(), 3);
}

TEST_F(AdminConnectionTest, AtDesignTimeAGoodFirstAttemptIsTheOnlyOne) {
  MakeSession(true);
  EXPECT_EQ(Holder().ZmiConnectionHolderMode(), dchmDesignMode);
  session_->SetServerName("SRV1");
  session_->SetZmiUserName("designer");
  // Escape would end an unexpected dialog, so a wrong prompt shows up as a ShowCount of 1 instead
  // of blocking the test.
  ScriptedModalDriver dialog([](ModalScript& script) { script.Escape(); });
  EXPECT_EQ(session_->ZmiHandle(), 101);
  EXPECT_EQ(zmi_.Arguments("VlConnectServer"), (Arguments{{"SRV1", "designer", ""}}));
  EXPECT_EQ(dialog.ShowCount(), 0);
}

TEST_F(AdminConnectionTest, AtDesignTimeAFailedAttemptAsksOnceAndTriesOnceMore) {
  MakeSession(true);
  session_->SetServerName("SRV1");
  session_->SetZmiUserName("designer");
  // One refusal is queued, so the attempt after the dialog succeeds. The dialog must open with the
  // session's own user name filled in, and the second connect must carry the typed password.
  zmi_.Answer("VlConnectServer", 7011);
  ScriptedModalDriver dialog([](ModalScript& script) {
    EXPECT_EQ(script.Control<vcl::TEdit>(u"UserName").Text(), u"designer");
    script.Type(u"Password", u"fixture-password");
    script.Enter();
  });
  EXPECT_EQ(session_->ZmiHandle(), 101);
  EXPECT_EQ(dialog.ShowCount(), 1);
  EXPECT_EQ(zmi_.Arguments("VlConnectServer"),
            (Arguments{{"SRV1", "designer", ""}, {"SRV1", "designer", "fixture-password"}}));
  EXPECT_EQ(session_->ServerAdminPassword(), "");  // the run-time value stays
}

TEST_F(AdminConnectionTest, ThePromptComesFirstAndACancelRaisesBeforeAnyConnect) {
  // With the prompt on, the dialog is shown even for this computer, where no connect follows.
  session_->SetZmiLoginPrompt(true);
  {
    ScriptedModalDriver dialog([](ModalScript& script) { script.Enter(); });
    EXPECT_EQ(session_->ZmiHandle(), -1);
    EXPECT_EQ(dialog.ShowCount(), 1);
  }
  session_->SetServerName("SRV1");
  // Changing the server name made the earlier login data stale, so the dialog is shown again.
  // Escape raises before VlConnectServer is reached, which keeps Connects() at 0.
  ScriptedModalDriver dialog([](ModalScript& script) { script.Escape(); });
  try {
    session_->ZmiHandle();
    FAIL() << "no error";
  } catch (const EVlDatabaseError& error) {
    EXPECT_EQ(error.Message(), u"Cannot connect to server 'SRV1'.Component is Session1, owned by Form1");
  }
  EXPECT_EQ(Connects(), 0);
  // Login data once given are kept until they change.
  session_->SetServerName("");
  // Takes over from the driver above, which is still in scope. One showing serves both reads
  // below, although the connection is dropped between them.
  ScriptedModalDriver again([](ModalScript& script) { script.Enter(); });
  EXPECT_EQ(session_->ZmiHandle(), -1);
  Holder().Disconnect();
  EXPECT_EQ(session_->ZmiHandle(), -1);
  EXPECT_EQ(again.ShowCount(), 1);
}

TEST_F(AdminConnectionTest, AnIdleConnectionIsDroppedOnceAndTheNextReadConnectsAgain) {
  session_->SetServerName("SRV1");
  session_->ZmiHandle();
  Holder().LockHandle();
  Holder().LockHandle();
  Holder().UnlockHandle();
  Holder().UnlockHandle();
  // One unlock more than there were locks: the count must stop at 0, since a negative count would
  // upset the next lock.
  Holder().UnlockHandle();
  EXPECT_EQ(Holder().LockCount(), 0);
  // The idle limit is 5000 here: at 4999 the timer is not yet due, and one step more makes it due.
  clock_.Advance(4999);
  vcl::Application()->ProcessMessages();
  EXPECT_EQ(Disconnects(), 0);
  clock_.Advance(1);
  EXPECT_EQ(vcl::FireDueTimers(), 1);  // one timer, which drops the connection
  EXPECT_EQ(Disconnects(), 1);
  EXPECT_FALSE(Holder().Connected());
  // A second idle period passes with nothing connected and must not disconnect again.
  clock_.Advance(5000);
  vcl::Application()->ProcessMessages();
  EXPECT_EQ(Disconnects(), 1);
  // The fake numbers its handles upwards from 101, so 102 proves a new connection.
  EXPECT_EQ(session_->ZmiHandle(), 102);
  EXPECT_EQ(Connects(), 2);
}

TEST_F(AdminConnectionTest, UseAndLocksKeepTheConnection) {
  session_->SetServerName("SRV1");
  session_->ZmiHandle();
  clock_.Advance(4000);
  // In all 8000 pass before the first check, but only 4000 of them after this read, which is below
  // the limit of 5000.
  session_->ZmiHandle();  // restarts the idle time
  clock_.Advance(4000);
  vcl::Application()->ProcessMessages();
  EXPECT_EQ(Disconnects(), 0);
  // A held lock keeps the connection however long it idles; once it is released, the drop comes
  // within another 5000.
  Holder().LockHandle();
  clock_.Advance(60000);
  vcl::Application()->ProcessMessages();
  EXPECT_EQ(Disconnects(), 0);
  Holder().UnlockHandle();
  clock_.Advance(5000);
  vcl::Application()->ProcessMessages();
  EXPECT_EQ(Disconnects(), 1);
}

TEST_F(AdminConnectionTest, WithoutATimeoutNothingDrops) {
  session_->SetServerName("SRV1");
  // A timeout of 0 turns the idle drop off, so it does not mean an immediate one.
  Holder().SetTimeout(0);
  session_->ZmiHandle();
  clock_.Advance(60000);
  vcl::Application()->ProcessMessages();
  EXPECT_EQ(Disconnects(), 0);
  EXPECT_TRUE(Holder().Connected());
}

// The connection is opened again before each change, because a change can only be seen to
// disconnect when something is connected. The handles 101 to 104 show that each drop closed the
// connection then open.
TEST_F(AdminConnectionTest, NewCredentialsAStopAndAnotherServerDisconnect) {
  session_->SetServerName("SRV1");
  session_->ZmiHandle();
  session_->SetZmiUserName("other");
  EXPECT_EQ(Disconnects(), 1);
  session_->ZmiHandle();
  session_->SetZmiPassword("fixture-password");
  EXPECT_EQ(Disconnects(), 2);
  session_->Open();
  session_->ZmiHandle();
  session_->Close();
  EXPECT_EQ(Disconnects(), 3);
  session_->ZmiHandle();
  session_->SetServerName("SRV2");
  EXPECT_EQ(Disconnects(), 4);
  EXPECT_EQ(zmi_.Arguments("VlDisconnect"), (Arguments{{"101"}, {"102"}, {"103"}, {"104"}}));
  // Leaves form_ null, so TearDown has nothing left to free.
  vcl::FreeAndNil(form_);  // the session goes without a connection
  EXPECT_EQ(Disconnects(), 4);
}

}  // namespace
}  // namespace vl
