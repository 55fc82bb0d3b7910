/*
 * Builds the login form in code and runs it as one modal question. ZmiLoginDialog passes its
 * arguments to ZmiLoginDialogEx, which creates the form, fills in the server and user name,
 * chooses the focus and copies the edits back after OK.
 */
#include "components/core/zmi_login_dialog.h"

#include "components/core/dialog_layout.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/rtl/ansi.h"

namespace vl {

void TZmiLoginDialog::Create(vcl::TComponent* owner) {
  inherited::Create(owner);
  SetName(u"ZmiLoginDialog");
  SetCaption(u"Server Login");
  SetBorderStyle(vcl::bsDialog);
  SetPosition(vcl::poScreenCenter);
  SetClientWidth(273);
  SetClientHeight(147);
  OnShow = [this](vcl::TObject* sender) { FormShow(sender); };

  Panel = LayOut<vcl::TPanel>(this, this, u"Panel", 8, 7, 257, 98);
  Panel->SetBevelInner(vcl::bvRaised);
  Panel->SetBevelOuter(vcl::bvLowered);
  LayOut<vcl::TLabel>(this, Panel, u"Label3", 10, 6)->SetCaption(u"Server:");
  ServerName = LayOut<vcl::TLabel>(this, Panel, u"ServerName", 91, 6);
  Bevel = LayOut<vcl::TBevel>(this, Panel, u"Bevel", 1, 24, 254, 9);
  Bevel->SetShape(vcl::bsTopLine);
  UserName = LayOut<vcl::TEdit>(this, Panel, u"UserName", 88, 36, 153, 21);
  UserName->SetMaxLength(31);
  vcl::TLabel* user_label = LayOut<vcl::TLabel>(this, Panel, u"Label1", 10, 39);
  user_label->SetCaption(u"&User Name:");
  // The ampersand in the caption marks an Alt shortcut, and a label cannot take the focus, so the
  // shortcut needs this edit as its target.
  user_label->SetFocusControl(UserName);
  Password = LayOut<vcl::TEdit>(this, Panel, u"Password", 88, 64, 153, 21);
  Password->SetMaxLength(31);
  Password->SetPasswordChar(u'*');
  vcl::TLabel* password_label = LayOut<vcl::TLabel>(this, Panel, u"Label2", 10, 67);
  password_label->SetCaption(u"&Password:");
  password_label->SetFocusControl(Password);

  OKButton = LayOut<vcl::TButton>(this, this, u"OKButton", 109, 114, 75, 25);
  OKButton->SetCaption(u"&OK");
  OKButton->SetDefault(true);
  // A button with a modal result ends ShowModal with that value, so neither button needs a click
  // handler. Default and Cancel tie them to Enter and Escape.
  OKButton->SetModalResult(vcl::mrOk);
  CancelButton = LayOut<vcl::TButton>(this, this, u"CancelButton", 190, 114, 75, 25);
  CancelButton->SetCaption(u"Cancel");
  CancelButton->SetCancel(true);
  CancelButton->SetModalResult(vcl::mrCancel);
  SetActiveControl(Password);
}

void TZmiLoginDialog::FormShow(vcl::TObject*) {
  // Done on show, when the caption has been set and has given the label its width. With a client
  // width of, say, 250 and the label at 91, a width of 159 or more becomes 154.
  if (ServerName->Left() + ServerName->Width() >= Panel->ClientWidth()) {
    ServerName->SetWidth(Panel->ClientWidth() - ServerName->Left() - 5);
  }
}

bool ZmiLoginDialogEx(const vcl::AnsiString& server_name, vcl::AnsiString& user_name, vcl::AnsiString& password,
                      bool fixed_user_name) {
  // Scoped frees the form on every way out, including an exception from ShowModal.
  vcl::Scoped<TZmiLoginDialog> dialog(vcl::New<TZmiLoginDialog>(vcl::Application()));
  dialog->ServerName->SetCaption(vcl::FromAnsi(server_name));
  dialog->UserName->SetText(vcl::FromAnsi(user_name));
  // Tested before the empty name, because a disabled edit cannot take the focus; it then stays on
  // Password, where Create put it.
  if (fixed_user_name) {
    dialog->UserName->SetEnabled(false);
  } else if (user_name.empty()) {
    dialog->SetActiveControl(dialog->UserName);
  }
  if (dialog->ShowModal() != vcl::mrOk) return false;
  user_name = vcl::ToAnsi(dialog->UserName->Text());
  password = vcl::ToAnsi(dialog->Password->Text());
  return true;
}

bool ZmiLoginDialog(const vcl::AnsiString& server_name, vcl::AnsiString& user_name, vcl::AnsiString& password) {
  return ZmiLoginDialogEx(server_name, user_name, password, false);
}

}  // namespace vl
