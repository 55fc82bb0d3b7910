/*
 * Builds the password form in code and wires its buttons to the session's password list. Each
 * handler changes the list at once, so Cancel does not take back what Add or Remove did.
 * EditChange derives the button states from the edit's text and from PasswordAdded.
 */
#include "components/core/password_dialog.h"

#include "components/core/dialog_layout.h"
#include "components/core/session.h"
#include "platform/vcl/forms/application.h"

namespace vl {

// The session is only referenced and must outlive the dialog.
void TVelqPasswordDialog::Create(vcl::TComponent* owner, TVlAbsSession* session) {
  inherited::Create(owner);
  FSession = session;
  PasswordAdded = false;
  SetName(u"VelqPasswordDialog");
  SetCaption(u"Enter password");
  SetBorderStyle(vcl::bsDialog);
  SetColor(vcl::clBtnFace);
  SetPosition(vcl::poScreenCenter);
  SetClientWidth(273);
  SetClientHeight(132);

  GroupBox1 = LayOut<vcl::TGroupBox>(this, this, u"GroupBox1", 8, 8, 257, 81);
  GroupBox1->SetCaption(u"Password");
  Edit = LayOut<vcl::TEdit>(this, GroupBox1, u"Edit", 16, 18, 225, 21);
  Edit->SetPasswordChar(u'*');
  Edit->OnChange = [this](vcl::TObject* sender) { EditChange(sender); };
  auto button = [this](const char16_t* name, const char16_t* caption, int32_t left, int32_t top, int32_t width) {
    vcl::TButton* b = LayOut<vcl::TButton>(this, GroupBox1, name, left, top, width, 25);
    b->SetCaption(caption);
    return b;
  };
  AddButton = button(u"AddButton", u"&Add", 16, 46, 65);
  // Disabled by hand because the edit starts empty and EditChange has not run yet. "Remove all"
  // needs no text and stays enabled.
  AddButton->SetEnabled(false);
  AddButton->OnClick = [this](vcl::TObject* sender) { AddButtonClick(sender); };
  RemoveButton = button(u"RemoveButton", u"&Remove", 88, 46, 65);
  RemoveButton->SetEnabled(false);
  RemoveButton->OnClick = [this](vcl::TObject* sender) { RemoveButtonClick(sender); };
  RemoveAllButton = button(u"RemoveAllButton", u"Re&move all", 160, 46, 81);
  RemoveAllButton->OnClick = [this](vcl::TObject* sender) { RemoveAllButtonClick(sender); };

  OKButton = LayOut<vcl::TButton>(this, this, u"OKButton", 109, 98, 75, 25);
  OKButton->SetCaption(u"&OK");
  OKButton->SetDefault(true);
  OKButton->SetEnabled(false);
  // The modal result closes the form only after the click handler has run, so the text still gets
  // added.
  OKButton->SetModalResult(vcl::mrOk);
  OKButton->OnClick = [this](vcl::TObject* sender) { OKButtonClick(sender); };
  CancelButton = LayOut<vcl::TButton>(this, this, u"CancelButton", 190, 98, 75, 25);
  CancelButton->SetCaption(u"Cancel");
  CancelButton->SetCancel(true);
  CancelButton->SetModalResult(vcl::mrCancel);
  SetActiveControl(Edit);
}

void TVelqPasswordDialog::EditChange(vcl::TObject*) {
  const bool has_text = !Edit->Text().empty();
  AddButton->SetEnabled(has_text);
  RemoveButton->SetEnabled(has_text);
  OKButton->SetEnabled(has_text || PasswordAdded);
}

void TVelqPasswordDialog::AddButtonClick(vcl::TObject*) {
  FSession->AddPassword(Edit->Text());
  // Set before Clear, which fires EditChange with an empty text: without the flag OK would be
  // disabled there.
  PasswordAdded = true;
  Edit->Clear();
  Edit->SetFocus();
}

void TVelqPasswordDialog::RemoveButtonClick(vcl::TObject*) {
  FSession->RemovePassword(Edit->Text());
  Edit->Clear();
  Edit->SetFocus();
}

// Leaves the edit's text and PasswordAdded alone, so OK stays enabled after an earlier Add even
// though the list is now empty.
void TVelqPasswordDialog::RemoveAllButtonClick(vcl::TObject*) {
  FSession->RemoveAllPasswords();
  Edit->SetFocus();
}

void TVelqPasswordDialog::OKButtonClick(vcl::TObject*) { FSession->AddPassword(Edit->Text()); }

// Closing by Cancel or Escape gives false, whatever was added meanwhile.
bool VelqPasswordDialog(TVlAbsSession* session) {
  vcl::Scoped<TVelqPasswordDialog> dialog(vcl::New<TVelqPasswordDialog>(vcl::Application(), session));
  return dialog->ShowModal() == vcl::mrOk;
}

}  // namespace vl
