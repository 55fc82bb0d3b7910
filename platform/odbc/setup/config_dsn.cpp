// The setup library that SQLConfigDataSource loads for the product's driver names: it
// adds, changes and removes data sources in unixODBC's files.
//
// Every check runs before the first write, and one call's writes run under the file's
// lock. An attribute never names the library to load (Driver, Setup), and never holds
// what the file format would turn into other lines.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/odbc/odbc_api.h"
#include "platform/win32/odbc_ini_file.h"

namespace {

using vqwin::OdbcIniChange;

struct Attribute {
  std::string key;
  std::string value;
};

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

BOOL fail(DWORD code, const char* message) {
  SQLPostInstallerError(code, message);
  return FALSE;
}

bool entry_ok(std::string_view key, std::string_view value) {
  return vqwin::odbc_ini_name_ok(key, true) && vqwin::odbc_ini_value_ok(value) &&
         key.size() + value.size() <= vqwin::kOdbcIniMaxEntry;
}

// "key=value\0...\0\0" into entries; false for one the file cannot hold as given.
bool split_attributes(LPCSTR attributes, std::vector<Attribute>& out) {
  for (const char* p = attributes; p && *p; p += std::char_traits<char>::length(p) + 1) {
    std::string_view entry(p);
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) return false;
    std::string_view key = trim(entry.substr(0, eq));
    std::string_view value = entry.substr(eq + 1);
    if (key.empty() || iequals(key, "Driver") || iequals(key, "Setup")) return false;
    if (!iequals(key, "DSN") && !entry_ok(key, value)) return false;
    out.push_back(Attribute{std::string(key), std::string(value)});
  }
  return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL ConfigDSN(HWND, WORD request, LPCSTR driver,
                                                                 LPCSTR attributes) {
  // unixODBC hands the system requests (4-6) over as 1-3 with the system config mode
  // set, so 1-3 take the file from the mode; 4-6 called directly name the system file.
  bool system;
  switch (request) {
    case ODBC_ADD_DSN:
    case ODBC_CONFIG_DSN:
    case ODBC_REMOVE_DSN: {
      UWORD mode = ODBC_BOTH_DSN;
      system = SQLGetConfigMode(&mode) && mode == ODBC_SYSTEM_DSN;
      break;
    }
    case ODBC_ADD_SYS_DSN:
    case ODBC_CONFIG_SYS_DSN:
    case ODBC_REMOVE_SYS_DSN:
      system = true;
      request = static_cast<WORD>(request - (ODBC_ADD_SYS_DSN - ODBC_ADD_DSN));
      break;
    default:
      return fail(ODBC_ERROR_INVALID_REQUEST_TYPE, "Invalid type of request");
  }
  std::vector<Attribute> given;
  if (!driver || !entry_ok("Driver", driver) || !split_attributes(attributes, given)) {
    return fail(ODBC_ERROR_INVALID_KEYWORD_VALUE, "Invalid keyword-value pair");
  }
  std::optional<std::string> dsn;
  std::vector<Attribute> attrs;
  for (auto& a : given) {
    if (iequals(a.key, "DSN")) {
      if (!dsn) dsn = a.value;
    } else {
      attrs.push_back(std::move(a));
    }
  }
  if (!dsn || !SQLValidDSN(dsn->c_str()) || !vqwin::odbc_ini_name_ok(*dsn, false)) {
    return fail(ODBC_ERROR_INVALID_DSN, "Invalid DSN name");
  }

  vqwin::OdbcIniPaths paths = vqwin::OdbcIniPaths::current();
  // The driver's section may ask for a copy of an attribute under its own keyword.
  std::shared_ptr<const vqwin::OdbcIniData> drivers;
  if (vqwin::read_odbc_ini(paths.drivers, drivers) != 0) {
    return fail(ODBC_ERROR_REQUEST_FAILED, "Could not read the drivers file");
  }
  const vqwin::OdbcIniSection* driver_section = drivers->find(driver);
  std::vector<OdbcIniChange> changes;
  bool add = request == ODBC_ADD_DSN;
  bool remove = request == ODBC_REMOVE_DSN;
  if (add) changes.push_back(OdbcIniChange{*dsn, std::nullopt, std::nullopt});
  if (!remove) {
    changes.push_back(OdbcIniChange{*dsn, std::string("Driver"), std::string(driver)});
    for (const auto& a : attrs) {
      changes.push_back(OdbcIniChange{*dsn, a.key, a.value});
      const std::string* copy = driver_section ? driver_section->find(a.key + "Keyword") : nullptr;
      if (copy && !copy->empty()) {
        if (!entry_ok(*copy, a.value) || iequals(*copy, "Driver") || iequals(*copy, "Setup")) {
          return fail(ODBC_ERROR_INVALID_KEYWORD_VALUE, "Invalid keyword-value pair");
        }
        changes.push_back(OdbcIniChange{*dsn, *copy, a.value});
      }
    }
  } else {
    changes.push_back(OdbcIniChange{*dsn, std::nullopt, std::nullopt});
  }

  vqwin::OdbcIniWriteLock lock(system ? paths.system : paths.user);
  if (lock.error()) return fail(ODBC_ERROR_REQUEST_FAILED, "Could not open the data-source file");
  if (!add) {
    std::shared_ptr<const vqwin::OdbcIniData> now;
    if (lock.read(now) != 0) return fail(ODBC_ERROR_REQUEST_FAILED, "Could not read the data-source file");
    if (!now->find(*dsn)) return fail(ODBC_ERROR_INVALID_DSN, "Invalid DSN name");
  }
  if (lock.write(changes) != 0) return fail(ODBC_ERROR_REQUEST_FAILED, "Could not write the data-source file");
  return TRUE;
}
