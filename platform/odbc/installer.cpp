#include "platform/odbc/installer.h"

#include <string>
#include <string_view>

#include "platform/odbc/odbc_api.h"

namespace vqodbc {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

// The installed drivers' names, a buffer grown until the list fits in it.
bool installed(std::string_view driver) {
  std::string list(4096, '\0');
  for (;;) {
    WORD used = 0;
    if (!SQLGetInstalledDrivers(list.data(), static_cast<WORD>(list.size()), &used)) return false;
    // A full buffer may hold a cut list: try again with more room, up to what WORD can say.
    if (used + 2u < list.size() || list.size() >= 0x8000) break;
    list.assign(list.size() * 2, '\0');
  }
  for (const char* p = list.c_str(); *p; p += std::char_traits<char>::length(p) + 1) {
    if (iequals(p, driver)) return true;
  }
  return false;
}

}  // namespace

BOOL ConfigDataSource(HWND hwnd, WORD request, LPCSTR driver, LPCSTR attributes) {
  // The listing clears the installer's error queue, so the error is posted after it.
  if (!driver || !installed(driver)) {
    SQLPostInstallerError(ODBC_ERROR_INVALID_NAME, "Invalid driver or translator name");
    return FALSE;
  }
  return SQLConfigDataSource(hwnd, request, driver, attributes);
}

}  // namespace vqodbc
