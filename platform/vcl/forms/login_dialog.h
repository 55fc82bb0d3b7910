// LoginDialog: the database login dialog. It shows the database's name and asks for a
// user name and a password (shown as '*'); the focus starts on the password when a
// user name is given, else on the user name. OK answers true with both texts in
// `user_name` and `password`; Cancel answers false and leaves them as they were.
// The form (named "LoginDialog", caption "Database Login", controls "DatabaseName",
// "UserName", "Password", "OKButton", "CancelButton") is made for the call, owned by
// Application(), and freed before the call returns. Runs on the caller's thread.
#pragma once

#include "platform/vcl/rtl/types.h"

namespace vcl {

bool LoginDialog(const String& database_name, String& user_name, String& password);

}  // namespace vcl
