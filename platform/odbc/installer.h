// The installer call the SQL package makes in place of SQLConfigDataSource.
//
// Windows answers ODBC_ERROR_INVALID_NAME (7) for a driver that is not installed, and
// callers retry with another driver on that code; unixODBC answers its general error
// instead. This checks the driver list first, so SQLInstallerError(1) then answers 7.
#pragma once

#include "platform/win32/win_types.h"

namespace vqodbc {

// As SQLConfigDataSource; a driver missing from the installed list (ASCII
// case-insensitive) fails with code 7 "Invalid driver or translator name" before any
// setup library is loaded.
BOOL ConfigDataSource(HWND hwnd, WORD request, LPCSTR driver, LPCSTR attributes);

}  // namespace vqodbc
