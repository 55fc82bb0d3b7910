/*
 * Runs LoginDialog against scripted users and checks what it shows and what it writes back through
 * its reference arguments. The driver has to be in place before the call, because LoginDialog
 * returns only after the script has ended.
 */
#include "platform/vcl/forms/login_dialog.h"

#include <gtest/gtest.h>

#include "platform/vcl/forms/std_controls.h"
#include "platform/vcl/testing/scripted_modal_driver.h"

namespace vcl {
namespace {

using testing::ModalScript;
using testing::ScriptedModalDriver;

TEST(LoginDialogTest, ShowsTheDatabaseAndFocusesThePasswordWhenAUserIsGiven) {
  struct Case {
    String user;
    const char16_t* focused;
  };
  // A given user name puts the focus on the password; an empty one puts it on the user name.
  const Case cases[] = {{u"alice", u"Password"}, {u"", u"UserName"}};
  for (const Case& c : cases) {
    ScriptedModalDriver driver([&](ModalScript& s) {
      EXPECT_EQ(s.Form().Caption(), u"Database Login");
      EXPECT_EQ(s.Control(u"DatabaseName").Caption(), u"Sales");
      EXPECT_EQ(s.Focused(), &s.Control<TEdit>(c.focused));
      EXPECT_EQ(s.Control<TEdit>(u"UserName").Text(), c.user);
      EXPECT_EQ(s.Control<TEdit>(u"Password").Text(), u"");
      EXPECT_EQ(s.Control<TEdit>(u"Password").PasswordChar(), u'*');
    });
    String user = c.user;
    // The old password is never shown: the script expects an empty edit although the argument
    // holds text.
    String password = u"old";
    LoginDialog(u"Sales", user, password);
    EXPECT_EQ(driver.ShowCount(), 1);
  }
}

TEST(LoginDialogTest, OkAnswersBothTextsAndCancelLeavesTheArguments) {
  {
    ScriptedModalDriver driver([](ModalScript& s) {
      s.Type(u"UserName", u"bob");
      s.Type(u"Password", u"pw");
      s.Enter();
    });
    String user;
    String password = u"old";
    EXPECT_TRUE(LoginDialog(u"Sales", user, password));
    EXPECT_EQ(user, u"bob");
    EXPECT_EQ(password, u"pw");
  }
  {
    ScriptedModalDriver driver([](ModalScript& s) {
      s.Type(u"UserName", u"bob");
      s.Type(u"Password", u"pw");
      // Esc discards what was typed, so both arguments keep the values they had before the call.
      s.Escape();
    });
    String user = u"alice";
    String password = u"old";
    EXPECT_FALSE(LoginDialog(u"Sales", user, password));
    EXPECT_EQ(user, u"alice");
    EXPECT_EQ(password, u"old");
  }
}

}  // namespace
}  // namespace vcl
