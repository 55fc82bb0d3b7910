/*
 * Runs the login dialog under a ScriptedModalDriver, whose script acts as the user while ShowModal
 * is running. The form is gone once the call returns, so its controls are checked inside the
 * scripts and the answers and arguments afterwards.
 */
#include "components/core/zmi_login_dialog.h"

#include <gtest/gtest.h>

#include <string>

#include "components/core/testing/package_environment.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/testing/scripted_modal_driver.h"

namespace vl {
namespace {

using vcl::testing::ModalScript;
using vcl::testing::ScriptedModalDriver;

TEST(ZmiLoginDialogTest, ShowsTheServerAndFocusesThePasswordWhenAUserIsGiven) {
  struct Case {
    vcl::AnsiString user;
    const char16_t* focused;
  };
  // The two cases differ in the user name alone: a given one puts the focus on the password, an
  // empty one on the user name.
  for (const Case& c : {Case{"admin", u"Password"}, Case{"", u"UserName"}}) {
    ScriptedModalDriver driver([&](ModalScript& script) {
      auto& form = script.Form();
      EXPECT_EQ(form.Name(), u"ZmiLoginDialog");
      EXPECT_EQ(form.Caption(), u"Server Login");
      EXPECT_EQ(form.ClientWidth(), 273);
      EXPECT_EQ(form.ClientHeight(), 147);
      EXPECT_EQ(form.BorderStyle(), vcl::bsDialog);
      EXPECT_EQ(form.Owner(), vcl::Application());
      EXPECT_EQ(script.Control<vcl::TLabel>(u"ServerName").Caption(), u"SRV1");
      EXPECT_EQ(script.Control<vcl::TEdit>(u"UserName").Text(), vcl::String(c.user.begin(), c.user.end()));
      EXPECT_EQ(script.Control<vcl::TEdit>(u"Password").Text(), u"");
      EXPECT_EQ(script.Control<vcl::TEdit>(u"Password").PasswordChar(), u'*');
      ASSERT_NE(script.Focused(), nullptr);
      EXPECT_EQ(script.Focused()->Name(), c.focused);
      script.Escape();
    });
    // The old password serves two checks: the edit must still open empty, and Escape must leave
    // the variable as it was.
    vcl::AnsiString user = c.user, password = "old";
    EXPECT_FALSE(ZmiLoginDialog("SRV1", user, password));
    EXPECT_EQ(user, c.user);
    EXPECT_EQ(password, "old");
    EXPECT_EQ(driver.ShowCount(), 1);
  }
}

TEST(ZmiLoginDialogTest, OkAnswersTheTypedTextsCutTo31Characters) {
  // Nine characters over the limit of 31, so both edits have to drop the tail as it is typed.
  const std::u16string forty(40, u'x');
  ScriptedModalDriver driver([&](ModalScript& script) {
    script.Type(u"UserName", forty);
    script.Type(u"Password", forty);
    EXPECT_EQ(script.Control<vcl::TEdit>(u"UserName").Text().size(), 31u);
    EXPECT_EQ(script.Control<vcl::TEdit>(u"Password").Text().size(), 31u);
    script.Enter();
  });
  vcl::AnsiString user, password;
  EXPECT_TRUE(ZmiLoginDialog("SRV1", user, password));
  EXPECT_EQ(user, std::string(31, 'x'));
  EXPECT_EQ(password, std::string(31, 'x'));
  EXPECT_EQ(vcl::Application()->FindComponent(u"ZmiLoginDialog"), nullptr);  // freed
}

TEST(ZmiLoginDialogTest, AFixedUserNameCannotBeEdited) {
  ScriptedModalDriver driver([](ModalScript& script) {
    EXPECT_FALSE(script.Control<vcl::TEdit>(u"UserName").Enabled());
    EXPECT_EQ(script.Focused()->Name(), u"Password");
    // Typing into the disabled edit changes nothing, so the answer keeps the empty name that was
    // passed in. The focus is on Password in spite of that empty name.
    script.Type(u"UserName", u"other");
    script.Type(u"Password", u"secret");
    script.Click(u"OKButton");
  });
  vcl::AnsiString user, password;
  EXPECT_TRUE(ZmiLoginDialogEx("SRV1", user, password, true));
  EXPECT_EQ(user, "");
  EXPECT_EQ(password, "secret");
}

TEST(ZmiLoginDialogTest, ALongServerNameIsCutInsideThePanel) {
  for (size_t length : {5u, 60u}) {
    ScriptedModalDriver driver([length](ModalScript& script) {
      auto& label = script.Control<vcl::TLabel>(u"ServerName");
      auto& panel = script.Control<vcl::TPanel>(u"Panel");
      // The expected widths count 6 pixels a character: 5 characters give 30 and fit, while 60
      // would need 360, more than the panel's whole width of 257. The long label is cut to what
      // remains after its left edge at 91 and a margin of 5.
      EXPECT_EQ(label.Width(), length == 60 ? panel.ClientWidth() - 91 - 5 : int32_t(length) * 6) << length;
      script.Escape();
    });
    vcl::AnsiString user, password;
    ZmiLoginDialog(std::string(length, 'S'), user, password);
  }
}

}  // namespace
}  // namespace vl
