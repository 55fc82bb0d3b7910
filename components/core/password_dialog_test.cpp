/*
 * Drives the modal password dialog with scripts and checks the session's list afterwards. A script
 * is installed before VelqPasswordDialog is called and runs while that call is showing the form,
 * so its expectations see the live controls.
 */
#include "components/core/password_dialog.h"

#include <gtest/gtest.h>

#include "components/core/testing/fake_driver.h"
#include "components/core/testing/package_environment.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/testing/scripted_modal_driver.h"

namespace vl {
namespace {

using testing::TFakeSession;
using vcl::testing::ModalScript;
using vcl::testing::ScriptedModalDriver;

// Gives each test a fresh session with an empty password list. driver_ is in place before SetUp
// makes the session and is destroyed after TearDown has freed it.
class PasswordDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { session_ = vcl::New<TFakeSession>(nullptr); }
  void TearDown() override { vcl::Free(session_); }

  // Copies the list in its stored order, which is sorted and not the order of adding.
  std::vector<vcl::String> Passwords() const {
    std::vector<vcl::String> list;
    for (int32_t i = 0; i < session_->Passwords()->Count(); ++i) list.push_back(session_->Passwords()->Get(i));
    return list;
  }

  testing::FakeDriver driver_;
  TFakeSession* session_ = nullptr;
};

// The first Enter must leave the form open, otherwise the typing after it would have no dialog to
// go to.
TEST_F(PasswordDialogTest, OkWaitsForATextAndAddsIt) {
  ScriptedModalDriver driver([](ModalScript& script) {
    auto& form = script.Form();
    EXPECT_EQ(form.Caption(), u"Enter password");
    EXPECT_EQ(form.ClientWidth(), 273);
    EXPECT_EQ(form.ClientHeight(), 132);
    EXPECT_EQ(script.Focused()->Name(), u"Edit");
    EXPECT_FALSE(script.Control<vcl::TButton>(u"OKButton").Enabled());
    EXPECT_FALSE(script.Control<vcl::TButton>(u"AddButton").Enabled());
    EXPECT_FALSE(script.Control<vcl::TButton>(u"RemoveButton").Enabled());
    EXPECT_EQ(script.Control<vcl::TButton>(u"RemoveAllButton").Caption(), u"Re&move all");
    script.Enter();  // a disabled OK does nothing
    script.Type(u"Edit", u"secret");
    EXPECT_TRUE(script.Control<vcl::TButton>(u"OKButton").Enabled());
    script.Enter();
  });
  EXPECT_TRUE(VelqPasswordDialog(session_));
  EXPECT_EQ(Passwords(), std::vector<vcl::String>{u"secret"});
}

// Add clears the edit, yet OK remains enabled and adds that empty text as a second entry.
TEST_F(PasswordDialogTest, AddKeepsOkEnabledAndOkThenAddsTheEmptyText) {
  ScriptedModalDriver driver([](ModalScript& script) {
    script.Type(u"Edit", u"x");
    script.Click(u"AddButton");
    EXPECT_EQ(script.Control<vcl::TEdit>(u"Edit").Text(), u"");
    EXPECT_EQ(script.Focused()->Name(), u"Edit");
    EXPECT_TRUE(script.Control<vcl::TButton>(u"OKButton").Enabled());
    EXPECT_FALSE(script.Control<vcl::TButton>(u"AddButton").Enabled());
    EXPECT_FALSE(script.Control<vcl::TButton>(u"RemoveButton").Enabled());
    script.Click(u"OKButton");
  });
  EXPECT_TRUE(VelqPasswordDialog(session_));
  // The empty text was added last but sorts before "x".
  EXPECT_EQ(Passwords(), (std::vector<vcl::String>{u"", u"x"}));
}

// Removing an absent password still clears the edit and leaves both entries in place.
TEST_F(PasswordDialogTest, RemoveAndRemoveAll) {
  session_->AddPassword(u"one");
  session_->AddPassword(u"two");
  ScriptedModalDriver driver([this](ModalScript& script) {
    script.Type(u"Edit", u"absent");
    script.Click(u"RemoveButton");
    EXPECT_EQ(script.Control<vcl::TEdit>(u"Edit").Text(), u"");
    EXPECT_EQ(Passwords(), (std::vector<vcl::String>{u"one", u"two"}));
    // The lookup ignores case, so "ONE" removes "one".
    script.Type(u"Edit", u"ONE");
    script.Click(u"RemoveButton");
    EXPECT_EQ(Passwords(), std::vector<vcl::String>{u"two"});
    script.Click(u"RemoveAllButton");
    EXPECT_TRUE(Passwords().empty());
    script.Escape();
  });
  // Escape reports false, but the removals made before it stay.
  EXPECT_FALSE(VelqPasswordDialog(session_));
  EXPECT_TRUE(Passwords().empty());
}

}  // namespace
}  // namespace vl
