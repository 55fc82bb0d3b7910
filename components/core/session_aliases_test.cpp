/*
 * Checks the alias list by itself, then the session's alias operations on top of a fake driver.
 * The fake session logs the driver calls, and the fixture adds the alias notifications to the same
 * log, so one list of strings shows both what happened and in which order. Aliases() stands for
 * the driver's configuration, while SessionAliases() and ModifiedAliases() expose the session's
 * two own lists. Most session tests set a mode, run one operation and then compare the log, these
 * stores and the mode left behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/core/alias_list.h"
#include "components/core/db_errors.h"
#include "components/core/session.h"
#include "components/core/testing/fake_driver.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/forms/form.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vl {
namespace {

using testing::TFakeSession;

// A null list gives no lines, so a missing alias fails a comparison instead of crashing the test.
std::vector<vcl::String> Lines(vcl::TStrings* list) {
  std::vector<vcl::String> lines;
  for (int32_t i = 0; list != nullptr && i < list->GetCount(); ++i) lines.push_back(list->Get(i));
  return lines;
}

vcl::Scoped<vcl::TStringList> List(std::initializer_list<const char16_t*> lines) {
  vcl::Scoped<vcl::TStringList> list = vcl::NewScoped<vcl::TStringList>();
  for (const char16_t* line : lines) list->Add(line);
  return list;
}

// Returns an unowned item: the caller must hand it to a list, which then frees it. IsAdd is left
// at its default.
TAliasItem* Item(const char* name, std::initializer_list<const char16_t*> lines) {
  TAliasItem* item = vcl::New<TAliasItem>();
  item->Name = name;
  for (const char16_t* line : lines) item->Params->Add(line);
  return item;
}

TEST(AliasListTest, ItemsAreFoundByTheirExactNameAndFreedWithTheList) {
  vcl::Scoped<TAliasList> list = vcl::NewScoped<TAliasList>();
  list->AddObject(u"", Item("DEMO", {u"DB=X"}));
  list->AddObject(u"", Item("Other", {u"DB=Y"}));
  EXPECT_EQ(list->IndexOfAlias("DEMO"), 0);
  EXPECT_EQ(list->IndexOfAlias("demo"), -1);  // letter case counts
  EXPECT_EQ(list->GetParams("demo"), nullptr);
  EXPECT_EQ(Lines(list->GetParams("Other")), std::vector<vcl::String>{u"DB=Y"});
  vcl::Scoped<vcl::TStringList> changed = List({u"DB=Z", u"U=1"});
  list->SetParams("Other", changed.get());
  // Setting lines for an unknown name adds no entry; the count of 2 further down confirms it.
  list->SetParams("missing", changed.get());
  EXPECT_EQ(Lines(list->GetParams("Other")), (std::vector<vcl::String>{u"DB=Z", u"U=1"}));
  EXPECT_EQ(list->GetObject(1)->Name, "Other");
  EXPECT_EQ(list->IndexOfObject(list->GetObject(1)), 1);
  // With two items the valid indexes are 0 and 1. The failed call must leave both in place.
  EXPECT_THROW(list->Delete(5), vcl::EListError);
  EXPECT_EQ(list->GetCount(), 2);
  list->Delete(0);
  // "Other" moves from index 1 to 0 once the first item is gone.
  EXPECT_EQ(list->IndexOfAlias("Other"), 0);
  // The remaining item goes with the list (ASan sees it freed).
}

TEST(AliasListTest, AForeignObjectIsAnInvalidCast) {
  vcl::Scoped<TAliasList> list = vcl::NewScoped<TAliasList>();
  // The inherited call goes round the list's own AddObject, which takes alias items, and so plants
  // an object of another class.
  list->inherited::AddObject(u"", vcl::New<vcl::TStringList>());
  EXPECT_THROW(list->GetObject(0), vcl::EInvalidCast);
  // The search has to cast each entry before it can compare names, so it raises rather than
  // answering -1.
  EXPECT_THROW(list->IndexOfAlias("X"), vcl::EInvalidCast);
  // Owned all the same: freed with the list.
}

// Session1 on Form1 of the fake driver; its notifications go into its log.
class SessionAliasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = vcl::New<vcl::TForm>(nullptr);
    form_->SetName(u"Form1");
    // The form owns the session, so freeing the form in TearDown frees both. driver_ is a member
    // and therefore outlives them.
    session_ = vcl::New<TFakeSession>(form_);
    session_->SetName(u"Session1");
    session_->OnDBNotify() = [this](TDatabaseEvent event, const void* param) {
      // The parameter is a pointer to the alias name for these two events, so the cast is limited
      // to them.
      if (event == dbAddAlias || event == dbDeleteAlias) {
        const auto* name = static_cast<const vcl::AnsiString*>(param);
        session_->Log((event == dbAddAlias ? "dbAddAlias(" : "dbDeleteAlias(") + *name + ")");
      }
    };
  }
  void TearDown() override { vcl::Free(form_); }

  int Count(const std::string& call) const {
    int n = 0;
    // Entries are compared whole: "SaveAlias(DEMO,add)" does not count "SaveAlias(DEMO,modify)".
    for (const std::string& c : session_->Calls()) n += c == call ? 1 : 0;
    return n;
  }

  testing::FakeDriver driver_;
  vcl::TForm* form_ = nullptr;
  TFakeSession* session_ = nullptr;
};

TEST_F(SessionAliasTest, TheModeChoosesWhereAnAliasGoesAndComesBack) {
  struct Case {
    TConfigMode mode;
    bool configuration;
  };
  // All eight subsets of the three modes. Only the two single modes and the full set reach the
  // configuration; the empty set and every pair stay in the session.
  const Case cases[] = {
      {{}, false},
      {{cfmVirtual}, true},
      {{cfmPersistent}, true},
      {{cfmSession}, false},
      {{cfmVirtual, cfmSession}, false},
      {{cfmPersistent, cfmSession}, false},
      {{cfmVirtual, cfmPersistent}, false},
      {{cfmVirtual, cfmPersistent, cfmSession}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode.ToBits()));
    session_->ClearCalls();
    // The cases share one session. Without this, the alias left by the empty set would still be
    // counted in the {cfmVirtual} case, which expects none.
    session_->SessionAliases()->Clear();
    session_->Aliases().clear();
    session_->SetConfigMode(c.mode);
    vcl::Scoped<vcl::TStringList> params = List({u"DB=X"});
    session_->AddAlias("DEMO", params.get());
    // In the last case the mode is narrowed to {cfmPersistent} during the call, so this also
    // proves that it is put back.
    EXPECT_EQ(session_->ConfigMode(), c.mode);
    EXPECT_EQ(Count("SaveAlias(DEMO,add)"), c.configuration ? 1 : 0);
    EXPECT_EQ(session_->SessionAliases()->GetCount(), c.configuration ? 0 : 1);
    // Zero in every case: a configuration change passes through this list but is saved and removed
    // before AddAlias returns.
    EXPECT_EQ(session_->ModifiedAliases()->GetCount(), 0);
    EXPECT_EQ(Count("dbAddAlias(DEMO)"), 1);
    if (c.configuration) {
      EXPECT_EQ(session_->Aliases()["DEMO"], std::vector<vcl::String>{u"DB=X"});
    }
  }
}

TEST_F(SessionAliasTest, WithoutRestoreAllThreeModesLeaveThePersistentOne) {
  vcl::Scoped<vcl::TStringList> params = List({u"DB=X"});
  session_->InternalAddAlias("DEMO", params.get(), {cfmVirtual, cfmPersistent, cfmSession}, false);
  EXPECT_EQ(session_->ConfigMode(), TConfigMode{cfmPersistent});
  EXPECT_EQ(Count("SaveAlias(DEMO,add)"), 1);
}

TEST_F(SessionAliasTest, ASessionAliasAddedAgainTakesTheNewLinesAndKeepsItsKind) {
  session_->SetConfigMode({cfmSession});
  vcl::Scoped<vcl::TStringList> first = List({u"DB=X"});
  // ModifyAlias on an unknown name stores a new entry with IsAdd false.
  session_->ModifyAlias("DEMO", first.get());  // a change, not a new alias
  vcl::Scoped<vcl::TStringList> second = List({u"DB=Y", u"USER NAME=A"});
  session_->AddAlias("DEMO", second.get());
  ASSERT_EQ(session_->SessionAliases()->GetCount(), 1);
  TAliasItem* item = session_->SessionAliases()->GetObject(0);
  EXPECT_EQ(Lines(item->Params), (std::vector<vcl::String>{u"DB=Y", u"USER NAME=A"}));
  // The second call passes is_add true, but it finds "DEMO" and replaces only its lines, so the
  // flag of the first call remains.
  EXPECT_FALSE(item->IsAdd);
}

TEST_F(SessionAliasTest, NoParametersIsRefusedAndStoresNothing) {
  session_->SetConfigMode({cfmSession});
  vcl::Scoped<vcl::TStringList> empty = List({});
  try {
    session_->AddAlias("DEMO", empty.get());
    ADD_FAILURE() << "no error";
  } catch (const EVlDatabaseError& error) {
    EXPECT_EQ(error.Message(), u"Invalid parameters count. Component is Session1, owned by Form1");
  }
  EXPECT_EQ(session_->SessionAliases()->GetCount(), 0);
  EXPECT_EQ(Count("dbAddAlias(DEMO)"), 0);
  // The count is checked before the driver is asked to decode, and the exception also skips the
  // notification.
  EXPECT_EQ(Count("DecodeAliasParams"), 0);
  EXPECT_EQ(session_->ConfigMode(), TConfigMode{cfmSession});
}

TEST_F(SessionAliasTest, ADecodingThatDeclinesStoresNothing) {
  session_->SetDecodeAnswer(false);
  vcl::Scoped<vcl::TStringList> params = List({u"DB=X"});
  session_->AddAlias("DEMO", params.get());
  EXPECT_EQ(Count("DecodeAliasParams"), 1);
  EXPECT_EQ(Count("SaveAlias(DEMO,add)"), 0);
  // The sum covers both lists, so the result does not depend on which one the mode would have
  // chosen.
  EXPECT_EQ(session_->SessionAliases()->GetCount() + session_->ModifiedAliases()->GetCount(), 0);
}

TEST_F(SessionAliasTest, IsAliasIgnoresCaseWhileTheListDoesNot) {
  // Written straight into the fake configuration, so "DEMO" exists there and, after AddAlias,
  // among the session's aliases too.
  session_->Aliases()["DEMO"] = {u"DB=X"};
  session_->SetConfigMode({cfmSession});
  vcl::Scoped<vcl::TStringList> params = List({u"DB=X"});
  session_->AddAlias("DEMO", params.get());
  EXPECT_EQ(session_->SessionAliases()->IndexOfAlias("demo"), -1);
  EXPECT_TRUE(session_->IsAlias(u"demo"));
  EXPECT_FALSE(session_->IsAlias(u"nope"));
  EXPECT_EQ(session_->ConfigMode(), TConfigMode{cfmSession});
  session_->SetAliasNamesFail(true);
  // The error comes from listing the names, after IsAlias has switched to the persistent mode; the
  // next check shows that unwinding restores it.
  EXPECT_THROW(session_->IsAlias(u"demo"), vcl::EDatabaseError);
  EXPECT_EQ(session_->ConfigMode(), TConfigMode{cfmSession});
}

TEST_F(SessionAliasTest, AFailedSaveDropsItsChangeAndLeavesTheLaterOnesPending) {
  // Queued by hand, because a session operation would try to save the change at once.
  session_->ModifiedAliases()->AddObject(u"", Item("A", {u"DB=1"}));
  session_->ModifiedAliases()->AddObject(u"", Item("B", {u"DB=2"}));
  session_->FailingSaves().insert("A");
  EXPECT_THROW(session_->SaveConfigFile(), vcl::EDatabaseError);
  ASSERT_EQ(session_->ModifiedAliases()->GetCount(), 1);
  EXPECT_EQ(session_->ModifiedAliases()->GetObject(0)->Name, "B");

  session_->ClearCalls();
  session_->SetConfigMode({cfmPersistent});
  vcl::Scoped<vcl::TStringList> params = List({u"DB=3"});
  session_->AddAlias("C", params.get());
  // Adding "C" queues it behind "B", and the save pass then writes both in that order. "B" appears
  // as modify since Item did not set IsAdd. The notification follows the whole pass.
  EXPECT_EQ(session_->Calls(), (std::vector<std::string>{"DecodeAliasParams", "SaveAlias(B,modify)",
                                                         "SaveAlias(C,add)", "dbAddAlias(C)"}));
  EXPECT_EQ(session_->ModifiedAliases()->GetCount(), 0);
  // The dropped change is not tried again by the later pass.
  EXPECT_FALSE(session_->Aliases().contains("A"));
}

TEST_F(SessionAliasTest, DeletingNotifiesFirstAndMissesNothingItCannotFind) {
  session_->Aliases()["CONF"] = {u"DB=X"};
  session_->DeleteAlias(u"CONF");  // all three modes: the configuration
  EXPECT_EQ(session_->Calls(), (std::vector<std::string>{"dbDeleteAlias(CONF)", "RealDropAlias(CONF)"}));
  EXPECT_TRUE(session_->Aliases().empty());
  EXPECT_EQ(session_->ConfigMode(), (TConfigMode{cfmVirtual, cfmPersistent, cfmSession}));

  session_->SetConfigMode({cfmSession});
  vcl::Scoped<vcl::TStringList> params = List({u"DB=X"});
  session_->AddAlias("MINE", params.get());
  session_->ClearCalls();
  // No alias has this name, yet the notification is still sent, as it comes before the lookup.
  // RealDropAlias is absent from the log because {cfmSession} does not address the configuration.
  session_->DeleteAlias(u"NONE");
  session_->DeleteAlias(u"MINE");
  EXPECT_EQ(session_->Calls(), (std::vector<std::string>{"dbDeleteAlias(NONE)", "dbDeleteAlias(MINE)"}));
  EXPECT_EQ(session_->SessionAliases()->GetCount(), 0);

  // Without restore the narrowed mode stays.
  session_->InternalDeleteAlias("X", {cfmVirtual, cfmPersistent, cfmSession}, false);
  EXPECT_EQ(session_->ConfigMode(), TConfigMode{cfmPersistent});
}

}  // namespace
}  // namespace vl
