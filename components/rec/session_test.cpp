/*
 * Exercises the session's start, stop, login, error reports and lock nesting. Many tests compare
 * the recorded library calls with literal texts, so an extra, missing or reordered call makes them
 * fail. Refusals are scripted on the recorder by call number, and a scripted driver plays the user
 * in the login dialogs. One test looks past the recorder and reads the engine's own trace of
 * operations.
 */
#include "components/rec/session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "components/core/db_errors.h"
#include "components/rec/rec_errors.h"
#include "components/rec/testing/engine_environment.h"
#include "components/rec/testing/rec_environment.h"
#include "components/rec/testing/recording_recmgr.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/forms/form.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/testing/scripted_modal_driver.h"

namespace vlrec {
namespace {

using testing::RecordedCall;
using testing::RecordingRecmgr;

// Flattens the calls to strings so that a whole sequence, arguments included, is compared in one
// expectation.
std::vector<std::string> Texts(const std::vector<RecordedCall>& calls) {
  std::vector<std::string> texts;
  for (const RecordedCall& call : calls) texts.push_back(call.Text());
  return texts;
}

// Session1 (session name S1) on Form1, over the real library through a recorder.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = vcl::New<vcl::TForm>(nullptr);
    // The form's and the session's names appear in the error messages that the tests below expect,
    // as in "Component is Session1, owned by Form1".
    form_->SetName(u"Form1");
    session_ = vcl::New<TVlSession>(form_);
    session_->SetName(u"Session1");
    session_->SetSessionName("S1");
  }
  // The form owns the session, so freeing it frees both.
  void TearDown() override { vcl::Free(form_); }

  std::vector<std::string> CallsWithout(const char* name) const {
    std::vector<std::string> texts;
    for (const RecordedCall& call : recorder_.Calls()) {
      if (call.name != name) texts.push_back(call.Text());
    }
    return texts;
  }

  // Outlives TearDown, so the calls made while the form is being freed still find it in place.
  RecordingRecmgr recorder_;
  vcl::TForm* form_ = nullptr;
  TVlSession* session_ = nullptr;
};

TEST_F(SessionTest, ReadingTheHandleStartsTheSessionOnce) {
  EXPECT_TRUE(session_->IsHandleNull());
  const int32_t handle = session_->Handle();
  EXPECT_NE(handle, 0);
  // Printed as unsigned because the session casts the handle to uint32_t for the calls that follow
  // the begin.
  const std::string h = std::to_string(uint32_t(handle));
  EXPECT_EQ(Texts(recorder_.Calls()),
            (std::vector<std::string>{R"(RovaBeginSession(slot, "", "", ""))", "RovaSetSessionOption(" + h + ", 6, 0, 0)"}));
  EXPECT_EQ(recorder_.Calls()[0].out, h);
  EXPECT_EQ(session_->Handle(), handle);
  EXPECT_EQ(recorder_.Calls().size(), 2u) << "a second read makes no call";
  EXPECT_TRUE(session_->Active());

  recorder_.Clear();
  session_->SetActive(false);
  EXPECT_EQ(Texts(recorder_.Calls()), (std::vector<std::string>{"RovaEndSession(" + h + ")"}));
  EXPECT_TRUE(session_->IsHandleNull());
  EXPECT_FALSE(session_->Active());

  recorder_.Clear();
  const int32_t again = session_->Handle();
  EXPECT_NE(again, 0);
  // A restart has to obtain a new handle rather than hand out the ended one.
  EXPECT_NE(again, handle);
  ASSERT_EQ(recorder_.CallsOf("RovaBeginSession").size(), 1u);
}

TEST_F(SessionTest, TheStartAndTheStopReachTheEngine) {
  using testing::EngineEnvironment;
  ASSERT_NE(EngineEnvironment::Engine(), nullptr);
  ASSERT_EQ(EngineEnvironment::Engine()->control({"trace", "on"}), 0);
  session_->Open();
  session_->Close();
  // The library resets the session's engine identity when it begins and stops it when it
  // ends (after the version requests of its first engine call).
  constexpr uint32_t kReset = 28, kStop = 25;
  std::vector<uint32_t> operations = EngineEnvironment::TracedOperations();
  // Must hold before the erase below, where end() - 2 would otherwise point before the beginning.
  ASSERT_GE(operations.size(), 2u);
  // Keeps the last two operations only, since the version requests may come before them: a trace
  // of a, b, 28, 25 becomes 28, 25.
  operations.erase(operations.begin(), operations.end() - 2);
  EXPECT_EQ(operations, (std::vector<uint32_t>{kReset, kStop}));
  ASSERT_EQ(EngineEnvironment::Engine()->control({"trace", "off"}), 0);
}

// Frees the session without closing it first; the end call must come from the destruction itself.
// TearDown then frees the form alone.
TEST_F(SessionTest, AnActiveSessionEndsItsLibrarySessionWhenFreed) {
  const int32_t handle = session_->Handle();
  recorder_.Clear();
  vcl::Free(session_);
  EXPECT_EQ(Texts(recorder_.Calls()), (std::vector<std::string>{"RovaEndSession(" + std::to_string(handle) + ")"}));
}

// The name check stands before the first begin in StartSession, so the recorder must stay empty
// and the handle must stay 0.
TEST_F(SessionTest, AnEmptySessionNameRaisesBeforeAnyCall) {
  session_->SetSessionName("");
  try {
    session_->SetActive(true);
    ADD_FAILURE() << "no error";
  } catch (const vl::EVlDatabaseError& error) {
    EXPECT_EQ(error.Message(), u"Session name missing. Component is Session1, owned by Form1");
  }
  EXPECT_TRUE(recorder_.Calls().empty());
  EXPECT_TRUE(session_->IsHandleNull());
}

TEST_F(SessionTest, OnStartupFiresOncePerStartWithTheSession) {
  std::vector<vcl::TObject*> senders;
  session_->OnStartup = [&senders](vcl::TObject* sender) { senders.push_back(sender); };
  session_->Open();
  // Reading the handle of an open session is no new start, so the two Open calls account for both
  // senders.
  session_->Handle();
  session_->Close();
  session_->Open();
  EXPECT_EQ(senders, (std::vector<vcl::TObject*>{session_, session_}));
}

TEST_F(SessionTest, AFailingOptionRaisesAndTheSessionKeepsItsHandle) {
  // The begin is left alone and only the first option call fails, so a live handle exists when the
  // exception is raised.
  recorder_.Script("RovaSetSessionOption", 1, -1114);
  EXPECT_THROW(session_->Open(), EVlRecmgrEngineError);
  EXPECT_TRUE(session_->Active());
}

TEST_F(SessionTest, SessionParamsAreTheOneIntegrityLine) {
  vcl::TStringList* list = vcl::New<vcl::TStringList>();
  // The list starts with an unrelated line and a contradicting one, to show that it is replaced
  // and not merged.
  list->Add(u"A=B");
  list->Add(u"INTEGRITY=FALSE");
  session_->GetSessionParams(list);
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(list->Strings(0), u"INTEGRITY=TRUE");
  vcl::Free(list);
}

// The library refuses every begin: the slot gets 0 and the answer -1011.
void RefuseEveryBegin(RecordingRecmgr& recorder) {
  // Call number 0 applies the script to every begin, while 1 or 3 in other tests picks a single
  // call.
  recorder.Script("RovaBeginSession", 0, -1011, [](std::span<void* const> out) {
    std::memset(out[0], 0, sizeof(int32_t));
  });
}

// -1011 is not a database-names status, so Check lets it through to EVlRecmgrEngineError.
void ExpectOutOfMemory(TVlSession* session) {
  try {
    session->Open();
    ADD_FAILURE() << "no error";
  } catch (const EVlRecmgrEngineError& error) {
    EXPECT_EQ(error.Message(), u"KORDB error -1011. Out of memory. Session name is S1. Component is Session1, owned by Form1");
    EXPECT_EQ(error.ErrorCode(), -1011);
  }
  EXPECT_TRUE(session->IsHandleNull());
}

TEST_F(SessionTest, ALoginTheLibraryKeepsRefusingEndsAfterThreeDialogs) {
  RefuseEveryBegin(recorder_);
  vcl::testing::ScriptedModalDriver user([](vcl::testing::ModalScript& dialog) {
    EXPECT_EQ(dialog.Form().Name(), u"LoginDialog");
    dialog.Type(u"UserName", u"alice");
    dialog.Type(u"Password", u"secret");
    dialog.Click(u"OKButton");
  });
  ExpectOutOfMemory(session_);
  EXPECT_EQ(user.ShowCount(), 3);
  // One begin without a login plus one after each of the three dialogs.
  EXPECT_EQ(recorder_.CallsOf("RovaBeginSession").size(), 4u);
  EXPECT_TRUE(recorder_.CallsOf("RovaSetSessionOption").empty());
}

TEST_F(SessionTest, ACancelledLoginEndsTheStart) {
  RefuseEveryBegin(recorder_);
  vcl::testing::ScriptedModalDriver user([](vcl::testing::ModalScript& dialog) { dialog.Click(u"CancelButton"); });
  ExpectOutOfMemory(session_);
  EXPECT_EQ(user.ShowCount(), 1);
  // The only begin is the one made before the dialog; its refusal is the error that gets raised.
  EXPECT_EQ(recorder_.CallsOf("RovaBeginSession").size(), 1u);
  EXPECT_TRUE(recorder_.CallsOf("RovaSetSessionOption").empty());
}

TEST_F(SessionTest, TheSecondBeginCarriesWhatTheUserEntered) {
  // Only the first begin is refused, so the one after the dialog succeeds and the option call
  // follows.
  recorder_.Script("RovaBeginSession", 1, -1011);
  vcl::testing::ScriptedModalDriver user([](vcl::testing::ModalScript& dialog) {
    dialog.Type(u"UserName", u"alice");
    dialog.Type(u"Password", u"secret");
    dialog.Click(u"OKButton");
  });
  session_->Open();
  EXPECT_EQ(user.ShowCount(), 1);
  const std::vector<RecordedCall> begins = recorder_.CallsOf("RovaBeginSession");
  ASSERT_EQ(begins.size(), 2u);
  EXPECT_EQ(begins[1].Text(), R"(RovaBeginSession(slot, "alice", "secret", ""))");
  EXPECT_TRUE(session_->Active());
  EXPECT_EQ(recorder_.CallsOf("RovaSetSessionOption").size(), 1u);
}

// Each start tries an empty login first, so the begins run: 1 refused, 2 with bob accepted, 3
// refused at the second Open, 4 accepted. That gives two dialogs, and the second must already show
// bob.
TEST_F(SessionTest, TheDialogStartsFromTheLastLogin) {
  recorder_.Script("RovaBeginSession", 1, -1011);
  recorder_.Script("RovaBeginSession", 3, -1011);
  std::vector<std::u16string> shown;
  vcl::testing::ScriptedModalDriver user([&shown](vcl::testing::ModalScript& dialog) {
    shown.push_back(dialog.Control<vcl::TLabel>(u"DatabaseName").Caption() + u"|" +
                    dialog.Control<vcl::TEdit>(u"UserName").Text());
    // Typed in the first dialog only; the name in the second can come only from what the session
    // kept.
    if (shown.size() == 1) dialog.Type(u"UserName", u"bob");
    dialog.Click(u"OKButton");
  });
  session_->Open();
  session_->Close();
  session_->Open();
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"S1|", u"S1|bob"}));
}

TEST_F(SessionTest, NestedLocksFreeTheLockAtTheLastUnlock) {
  session_->LockSession();
  session_->LockSession();
  EXPECT_EQ(session_->LockCount(), 2);
  session_->UnlockSession();
  session_->UnlockSession();
  EXPECT_EQ(session_->LockCount(), 0);
  session_->UnlockSession();  // one too many changes nothing
  EXPECT_EQ(session_->LockCount(), 0);

  TVlSession* other = vcl::New<TVlSession>(nullptr);
  other->SetSessionName("S2");
  // A second thread is needed because the recursive mutex would let this one in again even if it
  // were still held. Should the first session have kept the lock, the join would not return.
  std::thread([other] {
    other->LockSession();
    other->UnlockSession();
  }).join();
  EXPECT_EQ(other->LockCount(), 0);
  vcl::Free(other);
}

}  // namespace
}  // namespace vlrec
