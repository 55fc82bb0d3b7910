/*
 * Builds the login form afresh for one call, runs it modally and copies the edits' texts back only
 * when the answer is mrOk. The form owns its controls and Scoped frees the form on either return,
 * so the texts have to be read before the function ends. Until then the raw control pointers stay
 * usable, even after ShowModal has hidden the form.
 */
#include "platform/vcl/forms/login_dialog.h"

#include "platform/vcl/forms/application.h"
#include "platform/vcl/forms/ext_controls.h"
#include "platform/vcl/forms/form.h"
#include "platform/vcl/forms/std_controls.h"

namespace vcl {
namespace {

template <class T>
T* Place(TCustomForm* form, TWinControl* parent, const char16_t* name, int32_t left, int32_t top, int32_t width,
         int32_t height) {
  T* control = New<T>(form);
  control->SetName(name);
  control->SetParent(parent);
  control->SetBounds(left, top, width, height);
  return control;
}

// The zero size is only a start: setting the caption sizes the label, so "Database:" with its 9
// characters becomes 54 by 13.
TLabel* Caption(TCustomForm* form, TWinControl* parent, const char16_t* name, const String& caption, int32_t left,
                int32_t top) {
  TLabel* label = Place<TLabel>(form, parent, name, left, top, 0, 0);
  label->SetCaption(caption);
  return label;
}

}  // namespace

bool LoginDialog(const String& database_name, String& user_name, String& password) {
  Scoped<TForm> form(New<TForm>(Application()));
  form->SetName(u"LoginDialog");
  form->SetCaption(u"Database Login");
  form->SetBorderStyle(bsDialog);
  form->SetPosition(poScreenCenter);
  form->SetClientWidth(273);
  form->SetClientHeight(147);

  TPanel* panel = Place<TPanel>(form.get(), form.get(), u"Panel", 8, 7, 257, 98);
  panel->SetBevelInner(bvRaised);
  panel->SetBevelOuter(bvLowered);
  Caption(form.get(), panel, u"DatabaseLabel", u"Database:", 10, 6);
  Caption(form.get(), panel, u"DatabaseName", database_name, 91, 6);
  TBevel* bevel = Place<TBevel>(form.get(), panel, u"Bevel", 1, 24, 254, 9);
  bevel->SetShape(bsTopLine);

  TEdit* user = Place<TEdit>(form.get(), panel, u"UserName", 88, 36, 153, 21);
  user->SetMaxLength(31);
  // MaxLength limits typing only, so a given user name longer than 31 characters is shown whole
  // and comes back whole if it is not edited.
  user->SetText(user_name);
  // The '&' makes U the accelerator, and the label passes the focus to this edit since it cannot
  // take it itself.
  Caption(form.get(), panel, u"UserLabel", u"&User Name:", 10, 39)->SetFocusControl(user);
  TEdit* secret = Place<TEdit>(form.get(), panel, u"Password", 88, 64, 153, 21);
  secret->SetMaxLength(31);
  secret->SetPasswordChar(u'*');
  Caption(form.get(), panel, u"PasswordLabel", u"&Password:", 10, 67)->SetFocusControl(secret);

  TButton* ok = Place<TButton>(form.get(), form.get(), u"OKButton", 109, 114, 75, 25);
  ok->SetCaption(u"&OK");
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  TButton* cancel = Place<TButton>(form.get(), form.get(), u"CancelButton", 190, 114, 75, 25);
  cancel->SetCaption(u"Cancel");
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);

  // Set once both edits are on the form, as SetActiveControl refuses a control that is not.
  form->SetActiveControl(user_name.empty() ? user : secret);
  // ShowModal also gives mrCancel when no button was clicked or no driver is in place, so those
  // cases return false with both arguments untouched.
  if (form->ShowModal() != mrOk) return false;
  user_name = user->Text();
  password = secret->Text();
  return true;
}

}  // namespace vcl
