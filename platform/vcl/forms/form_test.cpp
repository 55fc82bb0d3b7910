/*
 * Exercises forms and the standard controls through two dialogs built in code, with a scripted
 * driver playing the user. A scripted test makes the form, puts the driver in place and calls
 * ShowModal, which runs the script before it returns. Checks inside the script see the form while
 * it is shown; checks after it see the final answer. Controls are found by the names given when
 * the dialogs are built, so those names must match the scripts.
 */
#include "platform/vcl/forms/form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcl/forms/application.h"
#include "platform/vcl/forms/ext_controls.h"
#include "platform/vcl/forms/std_controls.h"
#include "platform/vcl/testing/scripted_modal_driver.h"

namespace vcl {
namespace {

using testing::ModalScript;
using testing::ScriptedModalDriver;

// The form owns the control whatever its parent, so FindComponent on the form reaches controls
// nested in a panel or group box. The parent decides where it sits and whether it can take the
// focus.
template <class T>
T* Add(TCustomForm* form, TWinControl* parent, const char16_t* name, int32_t left, int32_t top, int32_t width,
       int32_t height) {
  T* control = New<T>(form);
  control->SetName(name);
  control->SetParent(parent);
  control->SetBounds(left, top, width, height);
  return control;
}

// The result also assigns the keys: mrOk makes this the button for Enter, mrCancel the one for
// Esc.
TButton* AddButton(TCustomForm* form, const char16_t* name, int32_t left, int32_t top, const char16_t* caption,
                   TModalResult result) {
  TButton* button = Add<TButton>(form, form, name, left, top, 75, 25);
  button->SetCaption(caption);
  button->SetModalResult(result);
  button->SetDefault(result == mrOk);
  button->SetCancel(result == mrCancel);
  return button;
}

// The server login dialog as the component package lays it out, with its FormShow
// that keeps a long server name inside the panel.
TForm* MakeServerLogin(const String& server) {
  TForm* form = New<TForm>(Application());
  form->SetName(u"ZmiLoginDialog");
  form->SetCaption(u"Server Login");
  form->SetClientWidth(273);
  form->SetClientHeight(147);
  form->SetBorderStyle(bsDialog);
  form->SetPosition(poScreenCenter);
  TPanel* panel = Add<TPanel>(form, form, u"Panel", 8, 7, 257, 98);
  TLabel* name = Add<TLabel>(form, panel, u"ServerName", 91, 6, 0, 0);
  name->SetCaption(server);
  Add<TBevel>(form, panel, u"Bevel", 1, 24, 254, 9)->SetShape(bsTopLine);
  Add<TEdit>(form, panel, u"UserName", 88, 36, 153, 21)->SetMaxLength(31);
  TEdit* password = Add<TEdit>(form, panel, u"Password", 88, 64, 153, 21);
  password->SetMaxLength(31);
  password->SetPasswordChar(u'*');
  AddButton(form, u"OKButton", 109, 114, u"&OK", mrOk);
  AddButton(form, u"CancelButton", 190, 114, u"Cancel", mrCancel);
  // This has to follow SetParent, because a control whose parent form is not this one is refused.
  form->SetActiveControl(password);
  form->OnShow = [name, panel](TObject*) {
    // With 60 characters the label is 360 wide and ends at 91 + 360 = 451, past 257, so it is cut.
    // "srv" is 18 wide, ends at 109 and is left alone.
    if (name->Left() + name->Width() >= panel->ClientWidth()) name->SetWidth(panel->ClientWidth() - name->Left() - 5);
  };
  return form;
}

// The password dialog: OK and Add start disabled and follow the edit's text.
TForm* MakePasswordDialog(std::vector<String>& added) {
  TForm* form = New<TForm>(Application());
  form->SetName(u"VelqPasswordDialog");
  form->SetCaption(u"Enter password");
  TGroupBox* group = Add<TGroupBox>(form, form, u"GroupBox1", 8, 8, 257, 81);
  TEdit* edit = Add<TEdit>(form, group, u"Edit", 16, 18, 225, 21);
  edit->SetPasswordChar(u'*');
  TButton* add = Add<TButton>(form, group, u"AddButton", 16, 46, 65, 25);
  add->SetEnabled(false);
  TButton* ok = AddButton(form, u"OKButton", 109, 98, u"&OK", mrOk);
  ok->SetEnabled(false);
  AddButton(form, u"CancelButton", 190, 98, u"Cancel", mrCancel);
  edit->OnChange = [=, &added](TObject*) {
    add->SetEnabled(!edit->Text().empty());
    // OK also stays enabled with an empty edit once something has been added.
    ok->SetEnabled(!edit->Text().empty() || !added.empty());
  };
  add->OnClick = [=, &added](TObject*) {
    // The text is stored before Clear, because Clear fires OnChange, which looks at `added` to
    // decide whether OK stays enabled.
    added.push_back(edit->Text());
    edit->Clear();
    edit->SetFocus();
  };
  // Stores the text even when it is empty, which can happen after Add has cleared the edit.
  ok->OnClick = [=, &added](TObject*) { added.push_back(edit->Text()); };
  form->SetActiveControl(edit);
  return form;
}

// Typing 40 characters into a limit of 31 keeps the first 31. Typing into a disabled edit changes
// neither its text nor the focus, which stays on the user name.
TEST(FormTest, TypingObeysMaxLengthAndEnabled) {
  const String forty(40, u'x');
  Scoped<TForm> form(MakeServerLogin(u"srv"));
  ScriptedModalDriver driver([&](ModalScript& s) {
    s.Type(u"UserName", forty);
    EXPECT_EQ(s.Control<TEdit>(u"UserName").Text(), String(31, u'x'));
    EXPECT_EQ(s.Focused(), &s.Control<TEdit>(u"UserName"));
    s.Control<TEdit>(u"Password").SetEnabled(false);
    s.Type(u"Password", forty);
    EXPECT_EQ(s.Control<TEdit>(u"Password").Text(), u"");
    EXPECT_EQ(s.Focused(), &s.Control<TEdit>(u"UserName"));
  });
  form->ShowModal();
  EXPECT_EQ(driver.ShowCount(), 1);
}

TEST(FormTest, EnterAndEscapeClickTheEnabledDefaultAndCancelButtons) {
  struct Case {
    const char* what;
    bool ok_enabled;
    bool press_enter;
    TModalResult result;
  };
  const Case cases[] = {
      {"Enter", true, true, mrOk},
      {"Enter on a disabled default", false, true, mrCancel},
      {"Esc", true, false, mrCancel},
  };
  for (const Case& c : cases) {
    Scoped<TForm> form(MakeServerLogin(u"srv"));
    // No modal result constant is -1, so the check below fails if the script never runs.
    TModalResult during = -1;
    ScriptedModalDriver driver([&](ModalScript& s) {
      s.Control<TButton>(u"OKButton").SetEnabled(c.ok_enabled);
      c.press_enter ? s.Enter() : s.Escape();
      during = s.Form().ModalResult();
    });
    EXPECT_EQ(form->ShowModal(), c.result) << c.what;
    // Enter on a disabled default button clicks nothing, so the result is still mrNone inside the
    // script; ShowModal turns that into mrCancel only when it returns.
    EXPECT_EQ(during, c.ok_enabled || !c.press_enter ? c.result : mrNone) << c.what;
  }
}

TEST(FormTest, PasswordDialogEnablesItsButtonsFromTheEditAndDisabledButtonsRunNothing) {
  std::vector<String> added;
  Scoped<TForm> form(MakePasswordDialog(added));
  ScriptedModalDriver driver([&](ModalScript& s) {
    // Both buttons start disabled, so these clicks must neither run a handler nor set the form's
    // result.
    s.Click(u"OKButton");
    s.Click(u"AddButton");
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(s.Form().ModalResult(), mrNone);
    s.Type(u"Edit", u"secret");
    EXPECT_TRUE(s.Control(u"OKButton").Enabled());
    s.Click(u"AddButton");
    EXPECT_EQ(s.Control<TEdit>(u"Edit").Text(), u"");
    EXPECT_FALSE(s.Control(u"AddButton").Enabled());
    EXPECT_TRUE(s.Control(u"OKButton").Enabled());
    EXPECT_EQ(s.Focused(), &s.Control<TEdit>(u"Edit"));
    // The edit is empty by now but OK is enabled, so Enter adds an empty string after "secret".
    s.Enter();
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_EQ(added, (std::vector<String>{u"secret", u""}));
}

TEST(FormTest, OnShowRunsBeforeTheDriverWithTheActiveControlFocused) {
  Scoped<TForm> form(MakeServerLogin(String(60, u'n')));
  std::vector<std::string> order;
  // Keeps the dialog's own handler so that the replacement can still run it; without it the label
  // would not be cut to 161.
  auto keep = form->OnShow;
  form->OnShow = [&](TObject* sender) {
    order.push_back("show");
    EXPECT_TRUE(form->FindComponent(u"Password") == form->ActiveControl());
    EXPECT_TRUE(static_cast<TEdit*>(form->FindComponent(u"Password"))->Focused());
    keep(sender);
  };
  ScriptedModalDriver driver([&](ModalScript& s) {
    order.push_back("driver");
    // The long server name was cut inside the panel: 257 - 91 - 5.
    EXPECT_EQ(s.Control(u"ServerName").Width(), 161);
    EXPECT_EQ(s.Control(u"Panel").ClientWidth(), 257);
  });
  form->ShowModal();
  EXPECT_EQ(order, (std::vector<std::string>{"show", "driver"}));
}

// The first "abc" changes the empty text and fires, the second is equal and does not, and Clear
// fires again: two changes.
TEST(FormTest, EditTextFiresOnChangeOnlyWhenItChanges) {
  Scoped<TEdit> edit(New<TEdit>(nullptr));
  int changes = 0;
  edit->OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, edit.get());
    ++changes;
  };
  edit->SetText(u"abc");
  edit->SetText(u"abc");
  edit->Clear();
  EXPECT_EQ(changes, 2);
}

TEST(FormTest, LabelsSizeToTheirShownCaption) {
  struct Case {
    String caption;
    int32_t width;
  };
  // Widths are 6 a shown character: "User Name:" has 10 without its marker, giving 60, and "Fish &
  // Chips" has 12 with the doubled '&' shown once, giving 72.
  const Case cases[] = {{String(40, u'a'), 240}, {u"&User Name:", 60}, {u"Fish && Chips", 72}, {u"", 0}};
  Scoped<TLabel> label(New<TLabel>(nullptr));
  for (const Case& c : cases) {
    label->SetCaption(c.caption);
    EXPECT_EQ(label->Width(), c.width);
  }
  // With AutoSize off, a width set by hand survives a new caption.
  label->SetAutoSize(false);
  label->SetWidth(10);
  label->SetCaption(String(40, u'a'));
  EXPECT_EQ(label->Width(), 10);
}

TEST(FormTest, ShowModalWithoutADriverAnswersCancelWithOneLineOnStandardError) {
  Scoped<TForm> form(MakeServerLogin(u"srv"));
  // The previous driver is put back below, so later tests find the process-wide setting as it was.
  ModalDriver saved = SetModalDriver(nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(form->ShowModal(), mrCancel);
  const std::string err = ::testing::internal::GetCapturedStderr();
  SetModalDriver(saved);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("ZmiLoginDialog"), std::string::npos) << err;
}

TEST(FormTest, FocusRefusesDisabledControlsAndFollowsControlsThatGo) {
  Scoped<TForm> form(MakeServerLogin(u"srv"));
  auto* user = static_cast<TEdit*>(form->FindComponent(u"UserName"));
  user->SetEnabled(false);
  EXPECT_THROW(user->SetFocus(), EInvalidOperation);
  user->SetEnabled(true);
  // Disabling the panel is enough to make the edit inside it unfocusable, though the edit itself
  // is enabled.
  static_cast<TPanel*>(form->FindComponent(u"Panel"))->SetEnabled(false);
  EXPECT_FALSE(user->CanFocus());
  static_cast<TPanel*>(form->FindComponent(u"Panel"))->SetEnabled(true);
  user->SetFocus();
  EXPECT_EQ(form->ActiveControl(), user);
  // Freeing the focused edit clears the form's active control through Notification and takes the
  // edit out of the form's components.
  Free(user);
  EXPECT_EQ(form->ActiveControl(), nullptr);
  EXPECT_EQ(form->FindComponent(u"UserName"), nullptr);
}

}  // namespace
}  // namespace vcl
