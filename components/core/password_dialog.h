// The password dialog (unit Pwdlg): lets the user enter, add and remove passwords of a
// session's list when the engine refuses a table for want of one. The form is made for
// the call, owned by vcl::Application(), shown modally and freed before the call
// returns.
//
// OK is enabled once a text is typed or one was added, and adds the edit's text (also
// an empty one) before it closes; Add adds the text and clears the edit; Remove removes
// it (nothing when the list lacks it) and clears the edit; "Re&move all" empties the
// list. Runs on the caller's thread.
#pragma once

#include "components/core/dacore_api.h"
#include "platform/vcl/forms/form.h"
#include "platform/vcl/forms/std_controls.h"

namespace vl {

class TVlAbsSession;

// The form "VelqPasswordDialog", caption "Enter password", client area 273 x 132.
class W64DACORE_API TVelqPasswordDialog : public vcl::TForm {
 public:
  using inherited = vcl::TForm;

  void Create(vcl::TComponent* owner, TVlAbsSession* session);

  vcl::TGroupBox* GroupBox1 = nullptr;
  vcl::TEdit* Edit = nullptr;
  vcl::TButton* AddButton = nullptr;
  vcl::TButton* RemoveButton = nullptr;
  vcl::TButton* RemoveAllButton = nullptr;
  vcl::TButton* OKButton = nullptr;
  vcl::TButton* CancelButton = nullptr;

 private:
  void EditChange(vcl::TObject* sender);
  void AddButtonClick(vcl::TObject* sender);
  void RemoveButtonClick(vcl::TObject* sender);
  void RemoveAllButtonClick(vcl::TObject* sender);
  void OKButtonClick(vcl::TObject* sender);

  bool PasswordAdded = false;
  TVlAbsSession* FSession = nullptr;
};

// True when the dialog closed with OK.
W64DACORE_API bool VelqPasswordDialog(TVlAbsSession* session);

}  // namespace vl
