// The server login dialog (unit Zmilogdlg): asks for the server administrator's user
// name and password of a session's admin connection. The form is made for the call,
// owned by vcl::Application(), shown modally and freed before the call returns.
//
// The password edit starts empty; the focus starts on it when a user name is given,
// else on the user-name edit. OK answers True with both edits' texts (at most 31
// characters each); Cancel answers False and leaves both arguments as they were.
// Runs on the caller's thread.
#pragma once

#include "components/core/dacore_api.h"
#include "platform/vcl/forms/ext_controls.h"
#include "platform/vcl/forms/form.h"
#include "platform/vcl/forms/std_controls.h"
#include "platform/vcl/rtl/types.h"

namespace vl {

// The form "ZmiLoginDialog", caption "Server Login", client area 273 x 147.
class W64DACORE_API TZmiLoginDialog : public vcl::TForm {
 public:
  using inherited = vcl::TForm;

  void Create(vcl::TComponent* owner);

  vcl::TPanel* Panel = nullptr;
  vcl::TBevel* Bevel = nullptr;
  vcl::TLabel* ServerName = nullptr;
  vcl::TEdit* UserName = nullptr;
  vcl::TEdit* Password = nullptr;
  vcl::TButton* OKButton = nullptr;
  vcl::TButton* CancelButton = nullptr;

 private:
  // A server name too long for the panel is cut 5 pixels inside its edge.
  void FormShow(vcl::TObject* sender);
};

W64DACORE_API bool ZmiLoginDialog(const vcl::AnsiString& server_name, vcl::AnsiString& user_name,
                                  vcl::AnsiString& password);
// The same; with `fixed_user_name` the user-name edit is disabled.
W64DACORE_API bool ZmiLoginDialogEx(const vcl::AnsiString& server_name, vcl::AnsiString& user_name,
                                    vcl::AnsiString& password, bool fixed_user_name);

}  // namespace vl
