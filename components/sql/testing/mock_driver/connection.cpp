// The mock driver's environment, connection and diagnostic entry points.
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "components/sql/testing/mock_driver/entry.h"
#include "components/sql/testing/mock_driver/state.h"

using namespace vqmock;

namespace {

using Guard = std::lock_guard<std::mutex>;

// The cast matters: std::toupper is undefined for negative values, and char may be signed, so a
// byte above 127 must be widened as unsigned.
std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The connection string's attributes, keys in capitals; braced values unbraced.
std::map<std::string, std::string> attributes_of(const std::string& text) {
  std::map<std::string, std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    // Parsing stops once no "=" is left, so trailing text without one is dropped without an error.
    size_t eq = text.find('=', i);
    if (eq == std::string::npos) break;
    std::string key = text.substr(i, eq - i);
    while (!key.empty() && key.front() == ' ') key.erase(key.begin());
    while (!key.empty() && key.back() == ' ') key.pop_back();
    std::string value;
    size_t next;
    // A braced value runs to the first single "}", so a ";" inside it belongs to the value, and
    // "}}" stands for one "}". For example "{a;b}}c}" gives "a;b}c".
    if (eq + 1 < text.size() && text[eq + 1] == '{') {
      size_t j = eq + 2;
      for (; j < text.size(); ++j) {
        if (text[j] == '}') {
          if (j + 1 < text.size() && text[j + 1] == '}') {
            value += '}';
            ++j;
            continue;
          }
          break;
        }
        value += text[j];
      }
      // The search starts at the closing brace, so text between it and the next ";" is skipped. If
      // the brace never closes, j equals text.size(), nothing is found and the loop ends with the
      // value read so far.
      next = text.find(';', j);
    } else {
      next = text.find(';', eq);
      // The length is the end of the value minus eq minus 1. For "PWD=bad;UID=u", eq is 3 and next
      // is 7, which leaves 3 characters, "bad".
      value = text.substr(eq + 1, (next == std::string::npos ? text.size() : next) - eq - 1);
    }
    // A key given twice keeps its last value. Lookups must use capitals, as setting() does.
    out[upper(key)] = value;
    if (next == std::string::npos) break;
    i = next + 1;
  }
  return out;
}

// Reads one entry of an ODBC ini file. An empty section name returns at once, which lets setting()
// pass on a data source or driver name it did not find, and a missing entry comes back as empty
// text through the default "". The buffer limits a value to 1023 bytes.
std::string profile(const std::string& section, const char* key, const char* file) {
  if (section.empty()) return {};
  char buffer[1024] = {};
  SQLGetPrivateProfileString(section.c_str(), key, "", buffer, sizeof buffer, file);
  return buffer;
}

// A setting from the connection string, else the data source, else the driver.
std::string setting(const std::map<std::string, std::string>& attributes, const char* key) {
  // A key present in the connection string wins even when its value is empty, so "MockScript="
  // turns off a script named in an ini file. An empty entry in odbc.ini, by contrast, falls
  // through to the driver's section.
  if (auto found = attributes.find(upper(key)); found != attributes.end()) return found->second;
  std::string dsn = attributes.count("DSN") ? attributes.at("DSN") : "";
  std::string value = profile(dsn, key, "odbc.ini");
  if (!value.empty()) return value;
  // Without a DRIVER attribute, the data source's own "Driver" entry gives the section to look up
  // in odbcinst.ini.
  std::string driver = attributes.count("DRIVER") ? attributes.at("DRIVER") : profile(dsn, "Driver", "odbc.ini");
  return profile(driver, key, "odbcinst.ini");
}

// Reads the bytes unchanged. A file that cannot be opened gives empty text, which parses as a
// script without directives.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Checks the handle against the type the caller claims and gives null on a mismatch, which the
// callers turn into SQL_INVALID_HANDLE. The kind falls back to stmt for unknown types, so the
// separate test of type is what rejects descriptor handles.
Handle* any_handle(SQLSMALLINT type, SQLHANDLE handle) {
  Kind kind = type == SQL_HANDLE_ENV ? Kind::env : type == SQL_HANDLE_DBC ? Kind::dbc : Kind::stmt;
  if ((type != SQL_HANDLE_ENV && type != SQL_HANDLE_DBC && type != SQL_HANDLE_STMT) || !is_handle(handle, kind)) {
    return nullptr;
  }
  return static_cast<Handle*>(handle);
}

// Finds the connection whose script and log serve a handle: a connection is its own, a statement
// has the one it was made on, and an environment has none, so null is a normal result here.
Dbc* dbc_of(Handle* handle) {
  if (handle == nullptr) return nullptr;
  if (handle->kind == Kind::dbc) return static_cast<Dbc*>(handle);
  if (handle->kind == Kind::stmt) return static_cast<Stmt*>(handle)->dbc;
  return nullptr;
}

const char* type_name(SQLSMALLINT type) {
  switch (type) {
    case SQL_HANDLE_ENV: return "SQL_HANDLE_ENV";
    case SQL_HANDLE_DBC: return "SQL_HANDLE_DBC";
    case SQL_HANDLE_STMT: return "SQL_HANDLE_STMT";
    default: return "SQL_HANDLE_DESC";
  }
}

}  // namespace

extern "C" {

// Holds the driver lock for the whole call, as the other entry points here do. An environment
// needs no parent, a connection needs a live environment and a statement a live connection;
// descriptors are refused with SQL_ERROR.
SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  Guard guard(driver_lock());
  if (output == nullptr) return SQL_ERROR;
  Handle* made = nullptr;
  Handle* parent = nullptr;
  if (type == SQL_HANDLE_ENV) {
    made = new Env;
  } else if (type == SQL_HANDLE_DBC) {
    if (!is_handle(input, Kind::env)) return SQL_INVALID_HANDLE;
    parent = static_cast<Handle*>(input);
    made = new Dbc;
  } else if (type == SQL_HANDLE_STMT) {
    if (!is_handle(input, Kind::dbc)) return SQL_INVALID_HANDLE;
    parent = static_cast<Handle*>(input);
    // Only statement allocation consults the script. No statement exists yet, so the records are
    // left on the connection, where the caller has to read them. A failing code returns before
    // anything is allocated.
    if (const Answer* answer = scripted_answer(static_cast<Dbc*>(parent), "SQLAllocHandle")) {
      SQLRETURN rc = give(parent, *answer);
      log_line(dbc_of(parent), "SQLAllocHandle(SQL_HANDLE_STMT, " + name_of(parent) + ") = " + rc_text(rc));
      if (!SQL_SUCCEEDED(rc)) return rc;
    }
    made = new Stmt(static_cast<Dbc*>(parent));
  } else {
    return SQL_ERROR;
  }
  // From here on the handle is registered, and SQLFreeHandle undoes this with remove_handle before
  // it deletes the object.
  add_handle(made);
  *output = made;
  log_line(dbc_of(parent), std::string("SQLAllocHandle(") + type_name(type) + ", " + name_of(parent) + ") = 0 " +
                               name_of(made));
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  Guard guard(driver_lock());
  Handle* h = any_handle(type, handle);
  if (h == nullptr) return SQL_INVALID_HANDLE;
  // The connection and the log line must come before the delete: for a connection handle dbc is h
  // itself, and name_of reads the handle.
  Dbc* dbc = dbc_of(h);
  log_line(dbc, std::string("SQLFreeHandle(") + type_name(type) + ", " + name_of(h) + ") = 0");
  remove_handle(h);
  delete h;
  return SQL_SUCCESS;
}

// Accepts whatever attribute is set and keeps nothing; the call is only logged, without a
// connection because an environment has none.
SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  Guard guard(driver_lock());
  if (!is_handle(env, Kind::env)) return SQL_INVALID_HANDLE;
  log_line(nullptr, "SQLSetEnvAttr(" + name_of(static_cast<Handle*>(env)) + ", " + std::to_string(attribute) + ", " +
                        std::to_string(reinterpret_cast<intptr_t>(value)) + ") = 0");
  return SQL_SUCCESS;
}

// Reports ODBC 3 whatever version was set before, and 0 for other attributes. This call is not
// logged.
SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER, SQLINTEGER* length) {
  Guard guard(driver_lock());
  if (!is_handle(env, Kind::env)) return SQL_INVALID_HANDLE;
  if (value != nullptr) *static_cast<SQLINTEGER*>(value) = attribute == SQL_ATTR_ODBC_VERSION ? SQL_OV_ODBC3 : 0;
  if (length != nullptr) *length = sizeof(SQLINTEGER);
  return SQL_SUCCESS;
}

// Connects by loading the script named in the connection string and letting it decide the return
// code. Without a matching directive the answer is SQL_SUCCESS. The script is read anew on each
// attempt, so a test may rewrite the file and connect again on the same handle.
SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND, SQLCHAR* in, SQLSMALLINT in_length, SQLCHAR* out,
                                   SQLSMALLINT out_size, SQLSMALLINT* out_length, SQLUSMALLINT completion) {
  Guard guard(driver_lock());
  if (!is_handle(hdbc, Kind::dbc)) return SQL_INVALID_HANDLE;
  auto* dbc = static_cast<Dbc*>(hdbc);
  const std::string text = text_of(in, in_length);
  const auto attributes = attributes_of(text);
  // Set before the script is read, so that even a connect that fails on a bad script is written to
  // the log.
  set_log_file(dbc, setting(attributes, "MockLog"));
  const std::string script_file = setting(attributes, "MockScript");
  dbc->calls.clear();
  SQLRETURN rc = SQL_SUCCESS;
  try {
    // The assignment happens only after parsing succeeds; when parse_script throws, the connection
    // keeps the script it had.
    dbc->script = std::make_shared<const Script>(parse_script(script_file.empty() ? "" : read_file(script_file)));
    dbc->diags.clear();
    // The patterns are tried in script order against the unmasked connection string and the first
    // match wins, so a script can answer by password: "PWD=bad" may give an error while "PWD=good"
    // succeeds.
    for (const auto& [match, answer] : dbc->script->connects) {
      if (match.matches(text)) {
        rc = give(dbc, answer);
        break;
      }
    }
    // Asked last, so a scripted answer for the function itself replaces both the code and the
    // records of a matching connect line.
    if (const Answer* answer = scripted_answer(dbc, "SQLDriverConnect")) rc = give(dbc, *answer);
  } catch (const std::exception& e) {
    // Exceptions must not cross the C interface. A script error thus reaches the test as an HY000
    // record whose text names the script line.
    rc = fail(dbc, SQL_ERROR, "HY000", e.what());
  }
  // SQL_SUCCESS_WITH_INFO also counts as connected. The output string is the input text unchanged,
  // and is written only on success.
  dbc->connected = SQL_SUCCEEDED(rc);
  if (dbc->connected) copy_text(text, out, out_size, out_length);
  // The text goes through masked() first, because it still holds the password here.
  log_line(dbc, "SQLDriverConnect(" + name_of(dbc) + ", " + quoted(masked(text)) + ", " + std::to_string(completion) +
                    ") = " + rc_text(rc));
  return rc;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC hdbc) {
  Guard guard(driver_lock());
  if (!is_handle(hdbc, Kind::dbc)) return SQL_INVALID_HANDLE;
  auto* dbc = static_cast<Dbc*>(hdbc);
  dbc->diags.clear();
  SQLRETURN rc = SQL_SUCCESS;
  if (const Answer* answer = scripted_answer(dbc, "SQLDisconnect")) rc = give(dbc, *answer);
  // A scripted failure leaves the connection marked as connected, so the caller can try again.
  if (SQL_SUCCEEDED(rc)) dbc->connected = false;
  log_line(dbc, "SQLDisconnect(" + name_of(dbc) + ") = " + rc_text(rc));
  return rc;
}

// The sources are tried in a fixed order: a scripted answer for the function, the driver's own
// ODBC version, the script's info texts, empty texts, then a numeric zero. A scripted answer gives
// only a code and records and leaves the value buffer untouched.
SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT size,
                             SQLSMALLINT* length) {
  Guard guard(driver_lock());
  if (!is_handle(hdbc, Kind::dbc)) return SQL_INVALID_HANDLE;
  auto* dbc = static_cast<Dbc*>(hdbc);
  dbc->diags.clear();
  SQLRETURN rc = SQL_SUCCESS;
  if (const Answer* answer = scripted_answer(dbc, "SQLGetInfo")) {
    rc = give(dbc, *answer);
  } else if (type == SQL_DRIVER_ODBC_VER) {
    // Comes before the script's info texts, so an info line cannot change the version reported
    // here.
    copy_text("03.80", value, size, length);
  } else if (dbc->script != nullptr && dbc->script->infos.count(type) != 0) {
    // When the buffer is too small, the text is cut, length still gets the full size, and SQLSTATE
    // 01004 reports the truncation.
    if (copy_text(dbc->script->infos.at(type), value, size, length)) rc = fail(dbc, SQL_SUCCESS_WITH_INFO, "01004", "String data, right truncated");
  } else if (type == SQL_DBMS_VER || type == SQL_SEARCH_PATTERN_ESCAPE || type == SQL_DBMS_NAME) {
    // These are character values, so they must not reach the numeric branch below, which would
    // report a length of 4 for them.
    copy_text("", value, size, length);
  } else {
    // Numeric answers the driver manager asks for: none of the features.
    if (value != nullptr && size >= 4) std::memset(value, 0, 4);
    if (length != nullptr) *length = 4;
  }
  log_line(dbc, "SQLGetInfo(" + name_of(dbc) + ", " + std::to_string(type) + ") = " + rc_text(rc));
  return rc;
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
  Guard guard(driver_lock());
  Handle* h = any_handle(type, handle);
  if (h == nullptr) return SQL_INVALID_HANDLE;
  h->diags.clear();
  SQLRETURN rc = SQL_SUCCESS;
  // The script is looked up through the handle's connection, but the records go on the handle the
  // caller passed, since that is the one it will query.
  if (const Answer* answer = scripted_answer(dbc_of(h), "SQLEndTran")) rc = give(h, *answer);
  log_line(dbc_of(h), std::string("SQLEndTran(") + type_name(type) + ", " + name_of(h) + ", " +
                          std::to_string(completion) + ") = " + rc_text(rc));
  return rc;
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC hdbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  Guard guard(driver_lock());
  if (!is_handle(hdbc, Kind::dbc)) return SQL_INVALID_HANDLE;
  auto* dbc = static_cast<Dbc*>(hdbc);
  dbc->diags.clear();
  SQLRETURN rc = SQL_SUCCESS;
  if (const Answer* answer = scripted_answer(dbc, "SQLSetConnectAttr")) rc = give(dbc, *answer);
  // The value is stored as the number it arrives as and is never read through as a pointer. A
  // scripted failure keeps the previous setting.
  if (SQL_SUCCEEDED(rc)) dbc->attributes[attribute] = reinterpret_cast<SQLULEN>(value);
  log_line(dbc, "SQLSetConnectAttr(" + name_of(dbc) + ", " + std::to_string(attribute) + ", " +
                    std::to_string(reinterpret_cast<SQLULEN>(value)) + ") = " + rc_text(rc));
  return rc;
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC hdbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                    SQLINTEGER* length) {
  Guard guard(driver_lock());
  if (!is_handle(hdbc, Kind::dbc)) return SQL_INVALID_HANDLE;
  auto* dbc = static_cast<Dbc*>(hdbc);
  dbc->diags.clear();
  SQLULEN answer = dbc->attributes.count(attribute) ? dbc->attributes.at(attribute) : 0;
  // An attribute never set reads as 0, except autocommit, which ODBC defines as on for a new
  // connection.
  if (attribute == SQL_ATTR_AUTOCOMMIT && dbc->attributes.count(attribute) == 0) answer = SQL_AUTOCOMMIT_ON;
  if (value != nullptr) *static_cast<SQLUINTEGER*>(value) = SQLUINTEGER(answer);
  if (length != nullptr) *length = sizeof(SQLUINTEGER);
  log_line(dbc, "SQLGetConnectAttr(" + name_of(dbc) + ", " + std::to_string(attribute) + ") = 0");
  return SQL_SUCCESS;
}

// Reads one record without clearing the list or logging, so the same records can be read
// repeatedly. Numbers start at 1: with one record, number 1 gives it, number 2 gives SQL_NO_DATA
// and number 0 is an error.
SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLCHAR* state,
                                SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT size, SQLSMALLINT* length) {
  Guard guard(driver_lock());
  Handle* h = any_handle(type, handle);
  if (h == nullptr) return SQL_INVALID_HANDLE;
  if (number < 1) return SQL_ERROR;
  if (size_t(number) > h->diags.size()) return SQL_NO_DATA;
  const Diag& diag = h->diags[size_t(number) - 1];
  // Five characters of SQLSTATE and the NUL fill the 6 bytes. The null is typed because a plain
  // nullptr would fit both copy_text overloads and not compile.
  if (state != nullptr) copy_text(diag.state.substr(0, 5), state, 6, static_cast<SQLSMALLINT*>(nullptr));
  if (native != nullptr) *native = diag.native;
  return copy_text(diag.text, message, size, length) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLSMALLINT field,
                                  SQLPOINTER value, SQLSMALLINT size, SQLSMALLINT* length) {
  Guard guard(driver_lock());
  Handle* h = any_handle(type, handle);
  if (h == nullptr) return SQL_INVALID_HANDLE;
  // Header fields describe the whole list, so they are answered before the record number is
  // checked; callers ask for them with record 0.
  if (field == SQL_DIAG_NUMBER) {
    if (value != nullptr) *static_cast<SQLINTEGER*>(value) = SQLINTEGER(h->diags.size());
    return SQL_SUCCESS;
  }
  if (field == SQL_DIAG_RETURNCODE) {
    if (value != nullptr) *static_cast<SQLRETURN*>(value) = h->diags.empty() ? SQL_SUCCESS : SQL_ERROR;
    return SQL_SUCCESS;
  }
  if (field == SQL_DIAG_ROW_COUNT || field == SQL_DIAG_CURSOR_ROW_COUNT) {
    if (value != nullptr) *static_cast<SQLLEN*>(value) = 0;
    return SQL_SUCCESS;
  }
  // The remaining fields belong to a single record, hence the range check before the index is
  // formed.
  if (number < 1 || size_t(number) > h->diags.size()) return SQL_NO_DATA;
  const Diag& diag = h->diags[size_t(number) - 1];
  switch (field) {
    case SQL_DIAG_SQLSTATE: return copy_text(diag.state.substr(0, 5), value, size, length) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    case SQL_DIAG_NATIVE:
      if (value != nullptr) *static_cast<SQLINTEGER*>(value) = diag.native;
      return SQL_SUCCESS;
    case SQL_DIAG_MESSAGE_TEXT: return copy_text(diag.text, value, size, length) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN: return copy_text("ODBC 3.0", value, size, length) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME: return copy_text("", value, size, length) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    case SQL_DIAG_COLUMN_NUMBER:
    case SQL_DIAG_ROW_NUMBER:
      if (value != nullptr) *static_cast<SQLLEN*>(value) = -1;
      return SQL_SUCCESS;
    default: return SQL_ERROR;
  }
}

}  // extern "C"
