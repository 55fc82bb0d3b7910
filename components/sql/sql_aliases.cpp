// The SQL session's aliases as ODBC data sources: listing, reading, merging, writing
// and removing them, locally through the registry and the installer, remotely through
// the management interface.
#include "components/sql/sql_aliases.h"

#include <vector>

#include "components/core/alias_list.h"
#include "components/core/db_errors.h"
#include "components/core/vlconst.h"
#include "components/core/zmi.h"
#include "components/sql/session_guards.h"
#include "components/sql/sql_errors.h"
#include "components/sql/sql_session.h"
#include "components/sql/vlodbc.h"
#include "platform/odbc/installer.h"
#include "platform/vcl/classes/registry.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/format_settings.h"
#include "platform/vcl/rtl/numbers.h"
#include "platform/vcl/rtl/res_string.h"
#include "platform/vcl/rtl/text.h"

namespace vlsql {
namespace {

// Keeps database aliases in three places: the session's own alias list, the list of modified
// aliases, and stored ODBC data sources. Reads try them in that order, as far as the configuration
// mode allows, and turn what they find into "KEY=value" lines. Those lines are also the form that
// DecodeAliasParams merges and the save methods take in. LocalSystem() then picks the route:
// registry reads with installer writes, or calls over the management connection. Listing, reading
// a stored data source, saving and dropping run under the session lock, with failures raised as
// exceptions.
constexpr char kEngineDriver[] = "Velqor ODBC Engine Interface";
constexpr char kClientDriver[] = "Velqor ODBC Client Interface";
constexpr char16_t kDsnKey[] = u"\\Software\\ODBC\\ODBC.INI\\";
constexpr char16_t kTranslatorKey[] = u"\\SOFTWARE\\ODBC\\ODBCINST.INI\\Velqor Software OEM to ANSI";
// The installer errors raised in this code use -200 for an existing name, -201 for a missing one,
// -202 for an unknown open mode, -203 for a client DSN on a remote system and -204 here. Keep them
// distinct, so that a handler can tell the failures apart by number.
constexpr int32_t kInvalidAttributeCode = -204;
constexpr char16_t kInvalidAttributeText[] = u"Invalid DSN attribute value";

constexpr uint16_t kZmiBufferTooSmall = 7003;
constexpr uint16_t kZmiDsnMissing = 7020;
constexpr uint16_t kZmiInvalidOpenMode = 7021;

// The open modes: the text, the registry's number and the management interface's.
struct OpenMode {
  const char16_t* text;
  int32_t registry;
  int32_t remote;
};
// The two numberings are not interchangeable: "ReadOnly" is 1 in the registry and 2 in the
// management interface, where 1 means "Accelerated". Local code must use `registry` and remote
// code `remote`.
constexpr OpenMode kOpenModes[] = {
    {u"Normal", 0, 0}, {u"Accelerated", -1, 1}, {u"ReadOnly", 1, 2}, {u"Exclusive", -4, 3}};

// The comparison ignores case. The pointer leads into the constant table, so it stays valid and is
// not to be freed; null means an unknown name, which both save methods turn into error -202.
const OpenMode* FindOpenMode(const vcl::String& text) {
  for (const OpenMode& mode : kOpenModes) {
    if (vcl::SameText(text, mode.text)) return &mode;
  }
  return nullptr;
}

const vl::TConfigMode kAllModes{vl::cfmVirtual, vl::cfmPersistent, vl::cfmSession};

// The mode is compared as a whole set: the full set passes, and so does virtual or persistent
// alone, but a pair of the two does not.
bool DsnModes(vl::TConfigMode mode) {
  return mode == kAllModes || mode == vl::TConfigMode{vl::cfmVirtual} || mode == vl::TConfigMode{vl::cfmPersistent};
}
bool SessionModes(vl::TConfigMode mode) { return mode == kAllModes || mode == vl::TConfigMode{vl::cfmSession}; }

// Pairs BeginUpdate with EndUpdate, also when filling the list raises. The list is not owned and
// must outlive the bracket.
class UpdateBracket {
 public:
  explicit UpdateBracket(vcl::TStrings* list) : list_(list) { list_->BeginUpdate(); }
  ~UpdateBracket() { list_->EndUpdate(); }
  UpdateBracket(const UpdateBracket&) = delete;
  UpdateBracket& operator=(const UpdateBracket&) = delete;

 private:
  vcl::TStrings* list_;
};

vcl::String Line(std::u16string_view key, std::u16string_view value) {
  return vcl::String(key) + u"=" + vcl::String(value);
}

vcl::String TrimRightAnsi(const char* text) { return vcl::TrimRight(vcl::FromAnsi(text)); }

// A value of `params` that is not empty goes to `list`; answers whether it did.
bool TakeValue(vcl::TStrings* params, vcl::TStrings* list, std::u16string_view key) {
  const vcl::String value = params->Values(key);
  // An empty value counts as not given, so it leaves an existing entry of `list` as it was instead
  // of clearing it.
  if (value.empty()) return false;
  list->SetValues(key, value);
  return true;
}

// The translator library's path from its key; empty when the key is missing.
bool ReadTranslator(vcl::String& path) {
  vcl::Scoped<vcl::TRegistry> registry = vcl::NewScoped<vcl::TRegistry>();
  registry->SetRootKey(HKEY_LOCAL_MACHINE);
  // True says that the key could be opened, not that it holds a path. SaveLocalDsn therefore also
  // tests the path for being empty.
  if (!registry->OpenKeyReadOnly(kTranslatorKey)) return false;
  path = registry->ReadString(u"Translator");
  return true;
}

// A text value of the open key, read in one request when it fits a line of the file;
// answers whether the value is there. Longer values and other kinds go through
// ReadString, which reads them whole or raises as it does for any caller.
bool ReadValue(const vcl::TRegistry& registry, const char16_t* name, vcl::String& value) {
  char16_t buffer[512];
  DWORD type = REG_NONE;
  // The registry counts in bytes, so this is 1024 for the 512 characters. A longer value gives a
  // status other than success and is left to ReadString below.
  DWORD size = sizeof buffer;
  const LSTATUS status =
      RegQueryValueExW(registry.CurrentKey(), name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
  if (status == ERROR_FILE_NOT_FOUND) {
    value.clear();
    return false;
  }
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    value = registry.ReadString(name);
    return true;
  }
  // A stored string may or may not include its terminator. For "ABCD" with one, size is 10 bytes,
  // length starts at 5 and the loop brings it down to 4; without the loop the zero would become
  // part of the value.
  size_t length = size / sizeof(char16_t);
  while (length > 0 && buffer[length - 1] == u'\0') --length;
  value.assign(buffer, length);
  return true;
}

// Strict reading: a list without an IS_SYSTEM_DSN line makes StrToBool raise. Callers use it
// inside a try block, and SaveLocalDsn first checks that the list is not empty.
bool IsSystemOf(vcl::TStrings* list) { return ParamAsBoolean(list, u"IS_SYSTEM_DSN", false, false); }

}  // namespace

// With `lenient`, a missing or unreadable value gives the default. Without it the default is
// ignored, and both cases raise from StrToBool.
bool ParamAsBoolean(vcl::TStrings* list, std::u16string_view key, bool default_value, bool lenient) {
  const vcl::String text = list->Values(key);
  if (text.empty() && lenient) return default_value;
  if (lenient) {
    bool value = default_value;
    return vcl::TryStrToBool(text, value) ? value : default_value;
  }
  return vcl::StrToBool(text);
}

// Removes a port that was stored as part of the server name. With "host.1583", port "1583" and "."
// as decimal separator, cut is 9 - 4 - 1 = 4, the character there matches and "host" is returned.
// The separator comes from the format settings, so under a comma locale the same text comes back
// whole.
vcl::String ServerWithoutPort(const vcl::String& server, const vcl::String& port) {
  // The length test must come before the subtraction: the sizes are unsigned, and a server shorter
  // than the port plus separator would wrap to a huge index.
  if (port.empty() || server.size() < port.size() + 1) return server;
  const size_t cut = server.size() - port.size() - 1;
  if (server[cut] != vcl::FormatSettings().DecimalSeparator || server.compare(cut + 1, port.size(), port) != 0) {
    return server;
  }
  return server.substr(0, cut);
}

// The DSN attribute goes in first, so a DsnAttributes with nothing appended already names the data
// source; DropLocalDsn relies on that.
DsnAttributes::DsnAttributes(vcl::TComponent* owner, const vcl::String& name) : owner_(owner) {
  Append("DSN", name);
}

void DsnAttributes::Append(std::string_view key, const vcl::String& value) {
  const vcl::AnsiString text = vcl::ToAnsi(value);
  // A zero ends an attribute in this format. One inside a key or value would cut it short and make
  // the rest read as a further attribute, so it is refused before anything is appended.
  if (key.find('\0') != std::string_view::npos || text.find('\0') != std::string::npos) {
    throw EVlOwnSqlInstallerEngineError(owner_, kInvalidAttributeCode, kInvalidAttributeText);
  }
  text_.append(key).append(1, '=').append(text).append(1, '\0');
}

void TVlSqlSession::AddStandardAlias(const vcl::String& alias_name, const vcl::String& path) {
  vcl::Scoped<vcl::TStringList> params = vcl::NewScoped<vcl::TStringList>();
  // DB alone is enough to describe an engine DSN, because the save methods take a missing
  // IS_ENGINE_DSN as True.
  params->Add(Line(u"DB", path));
  AddAlias(vcl::ToAnsi(alias_name), params.get());
}

void TVlSqlSession::GetAliasNames(vcl::TStrings* list) {
  if (DsnModes(FConfigMode)) {
    SessionLock lock(this);
    UpdateBracket update(list);
    list->Clear();
    ListDsnNames(list);
  }
  if (SessionModes(FConfigMode)) {
    for (int32_t i = 0; i < FSessionAliases->GetCount(); ++i) {
      const vcl::String name = vcl::FromAnsi(FSessionAliases->GetObject(i)->Name);
      // A session alias that shares its name with a DSN already listed is not added a second time.
      if (list->IndexOf(name) < 0) list->Add(name);
    }
  }
}

void TVlSqlSession::ListDsnNames(vcl::TStrings* list) {
  HourGlass hour_glass(this);
  const int32_t connection = GetZmiConnection();
  // A first try with two bytes serves to learn the size: on kZmiBufferTooSmall the call has put
  // the needed size into `size`, and the second call runs with a buffer of that length.
  uint32_t size = 2;
  std::vector<char> buffer(size);
  uint16_t status = ::VlListDSNs(connection, &size, buffer.data(), vl::DSN_Filter_True);
  if (status == kZmiBufferTooSmall) {
    buffer.assign(size, '\0');
    status = ::VlListDSNs(connection, &size, buffer.data(), vl::DSN_Filter_True);
  }
  CheckZMI("", status);
  std::string_view names(buffer.data(), buffer.size());
  // Cuts at the first zero. If there is none, find gives npos and substr keeps the whole buffer,
  // so the view stays within it.
  names = names.substr(0, names.find('\0'));
  while (!names.empty()) {
    const size_t end = names.find(';');
    const vcl::String name = vcl::FromAnsi(names.substr(0, end));
    // Empty names are skipped: "A;;B" yields A and B. The last name needs no semicolon after it,
    // since the npos test ends the loop.
    if (!name.empty() && list->IndexOf(name) < 0) list->Add(name);
    if (end == std::string_view::npos) break;
    names.remove_prefix(end + 1);
  }
}

void TVlSqlSession::GetAliasParams(const vcl::AnsiString& alias_name, vcl::TStrings* list) {
  if (list == nullptr) return;
  list->Clear();
  if (SessionModes(FConfigMode)) {
    if (vcl::TStringList* params = FSessionAliases->GetParams(alias_name)) {
      list->Assign(params);
      return;
    }
  }
  // Reached when the session list had no match or was not consulted. Unless the mode covers DSNs,
  // there is nowhere else to look and the alias counts as missing.
  if (!DsnModes(FConfigMode)) vl::VlDatabaseError(this, vl::SVlDBNamesErrorCannotLocateDB);
  // Entries here take precedence over the stored DSN, so a caller sees the modified parameters
  // rather than those still in the registry or on the server.
  if (vcl::TStringList* params = FModifiedAliases->GetParams(alias_name)) {
    list->Assign(params);
    return;
  }
  GetDsnParams(vcl::FromAnsi(alias_name), list, true);
}

// `raise_if_missing` applies to the local route; without it a missing DSN leaves the list empty.
// The remote route does not receive the flag and passes its status to CheckZMI.
void TVlSqlSession::GetDsnParams(const vcl::String& name, vcl::TStrings* list, bool raise_if_missing) {
  if (list == nullptr) return;
  SessionLock lock(this);
  UpdateBracket update(list);
  list->Clear();
  if (LocalSystem()) {
    ReadLocalDsnParams(name, list, raise_if_missing);
  } else {
    ReadRemoteDsnParams(name, list);
  }
}

void TVlSqlSession::ReadLocalDsnParams(const vcl::String& name, vcl::TStrings* list, bool raise_if_missing) {
  vcl::Scoped<vcl::TRegistry> registry = vcl::NewScoped<vcl::TRegistry>();
  const vcl::String key = vcl::String(kDsnKey) + name;
  // FUpdateDsnType decides which hive is tried first, and the other is the fallback. The DSN found
  // may thus be of the other kind, which is why the hive is reported as IS_SYSTEM_DSN below.
  registry->SetRootKey(FUpdateDsnType == dsnSystem ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER);
  if (!registry->OpenKeyReadOnly(key)) {
    registry->SetRootKey(FUpdateDsnType == dsnSystem ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE);
    if (!registry->OpenKeyReadOnly(key)) {
      if (raise_if_missing) vl::VlDatabaseError(this, vl::SVlDBNamesErrorCannotLocateDB);
      return;
    }
  }
  const auto read = [&](const char16_t* value) {
    vcl::String text;
    ReadValue(*registry, value, text);
    return text;
  };
  list->Add(registry->RootKey() == HKEY_CURRENT_USER ? u"IS_SYSTEM_DSN=False" : u"IS_SYSTEM_DSN=True");
  for (const auto& [value, parameter] : {std::pair{u"TranslationDLL", u"TRANSLATION_DLL"},
                                         std::pair{u"TranslationOption", u"TRANSLATION_OPTION"}}) {
    vcl::String text;
    if (!ReadValue(*registry, value, text)) continue;
    // A value that exists but is empty is added as the bare name without "=". SaveLocalDsn looks
    // for exactly that line, as well as for the form with "=", to write the translator attributes
    // empty.
    list->Add(text.empty() ? vcl::String(parameter) : Line(parameter, text));
  }
  // A server name marks a client DSN. The two kinds have different attributes, so the client
  // branch returns before the engine lines are added.
  const vcl::String server = read(u"ServerName");
  if (!server.empty()) {
    const vcl::String port = read(u"TCPPort");
    list->Add(u"IS_ENGINE_DSN=False");
    list->Add(Line(u"TCP_PORT", port));
    list->Add(Line(u"SERVER_NAME", ServerWithoutPort(server, port)));
    list->Add(Line(u"SERVER_DSN", read(u"ServerDSN")));
    list->Add(Line(u"TRANSPORT_HINT", read(u"TransportHint")));
    // Array fetch counts as on unless the value is exactly "0"; a missing value therefore reads as
    // True.
    list->Add(read(u"ArrayFetchOn") == u"0" ? u"ARRAY_FETCH_ON=False" : u"ARRAY_FETCH_ON=True");
    list->Add(Line(u"ARRAY_BUFFER_SIZE", read(u"ArrayBufferSize")));
    list->Add(Line(u"DESCRIPTION", read(u"Description")));
    return;
  }
  list->Add(u"IS_ENGINE_DSN=True");
  list->Add(Line(u"DB", read(u"DBQ")));
  list->Add(Line(u"DESCRIPTION", read(u"Description")));
  const vcl::String open_mode = read(u"OpenMode");
  if (open_mode.empty()) return;
  // Text that is not a number raises here. A number outside the table, by contrast, adds no
  // OPEN_MODE line; -4, for example, becomes "Exclusive".
  const int32_t number = vcl::StrToInt(open_mode);
  for (const OpenMode& mode : kOpenModes) {
    if (mode.registry == number) list->Add(Line(u"OPEN_MODE", mode.text));
  }
}

void TVlSqlSession::ReadRemoteDsnParams(const vcl::String& name, vcl::TStrings* list) {
  const vcl::AnsiString alias = vcl::ToAnsi(name);
  const int32_t connection = GetZmiConnection();
  char description[1024] = {};
  char database[1024] = {};
  uint32_t description_size = sizeof description;
  uint32_t database_size = sizeof database;
  int32_t open_mode = 0;
  bool mode_used = true;
  const uint16_t status = ::VlGetDSNEx(connection, alias.c_str(), &description_size, description,
                                              &database_size, database, &open_mode);
  // Falls back to the call that has no open mode. Both sizes are reset first because they are
  // in-out arguments and the failed call may have changed them.
  if (status == vl::ZMI_STATUS_ENTRY_MISSING) {
    mode_used = false;
    description_size = sizeof description;
    database_size = sizeof database;
    CheckZMI(alias, ::VlGetDSN(connection, alias.c_str(), &description_size, description, &database_size,
                                      database));
  } else if (status == kZmiInvalidOpenMode) {
    mode_used = false;
  } else {
    CheckZMI(alias, status);
  }
  // The conversions below read up to a zero, so the last byte of both buffers is forced to one in
  // case a value fills all 1024 bytes.
  description[sizeof description - 1] = '\0';
  database[sizeof database - 1] = '\0';
  list->Add(u"IS_SYSTEM_DSN=True");
  list->Add(u"IS_ENGINE_DSN=True");
  list->Add(Line(u"DB", TrimRightAnsi(database)));
  list->Add(Line(u"DESCRIPTION", TrimRightAnsi(description)));
  if (!mode_used) return;
  for (const OpenMode& mode : kOpenModes) {
    if (mode.remote == open_mode) list->Add(Line(u"OPEN_MODE", mode.text));
  }
}

bool TVlSqlSession::DecodeAliasParams(const vcl::AnsiString& alias_name, vcl::TStrings* params, bool is_add,
                                      vcl::TStringList* decoded) {
  // Answers whether there is something to save. An add is true from the start; otherwise it takes
  // a value in `params` or a failure to read the current parameters.
  bool result = is_add;
  if (!is_add) {
    try {
      GetAliasParams(alias_name, decoded);
    } catch (const vcl::Exception&) {
      result = true;  // taken as new
    }
  }
  for (const char16_t* key : {u"USER NAME", u"PASSWORD", u"DB", u"DESCRIPTION", u"DDF_PATH", u"DATA_PATH",
                              u"LOGIN_SCRIPT", u"NULL_ENABLED", u"ACCESS_FRIENDLY", u"FEATURES_USED", u"DATE_FORMAT",
                              u"CREATE_DDF", u"IS_ENGINE_DSN", u"IS_SYSTEM_DSN"}) {
    if (TakeValue(params, decoded, key)) result = true;
  }
  // The given value acts as a switch: what is stored is the path from the translator's registry
  // key, not the caller's text.
  if (!params->Values(u"TRANSLATION_DLL").empty()) {
    vcl::String path;
    if (ReadTranslator(path)) {
      decoded->SetValues(u"TRANSLATION_DLL", path);
      result = true;
    }
  } else if (!decoded->Values(u"TRANSLATION_DLL").empty()) {
    // The line is replaced by "TRANSLATION_DLL=" rather than removed, since SaveLocalDsn needs to
    // find it in order to write the attributes empty. Assigning an empty value by name would
    // delete the line in a VCL string list.
    decoded->Put(decoded->IndexOfName(u"TRANSLATION_DLL"), u"TRANSLATION_DLL=");
  }
  // The translator's option goes along, or the save would write it empty.
  for (const char16_t* key : {u"TRANSLATION_OPTION", u"TCP_PORT", u"SERVER_NAME", u"SERVER_DSN", u"TRANSPORT_HINT",
                              u"ARRAY_FETCH_ON", u"ARRAY_BUFFER_SIZE", u"OPEN_MODE"}) {
    if (TakeValue(params, decoded, key)) result = true;
  }
  return result;
}

void TVlSqlSession::SaveAlias(const vcl::String& alias_name, vcl::TStrings* params, bool is_add) {
  HourGlass hour_glass(this);
  // SaveLocalDsn calls GetDsnParams, which locks the session again on the same thread, so the
  // session lock has to allow nesting. DropLocalDsn does the same under RealDropAlias.
  SessionLock lock(this);
  if (LocalSystem()) {
    SaveLocalDsn(alias_name, params, is_add);
  } else {
    SaveRemoteDsn(alias_name, params, is_add);
  }
}

void TVlSqlSession::SaveLocalDsn(const vcl::String& name, vcl::TStrings* params, bool is_add) {
  DsnAttributes attributes(this, name);
  if (!params->Values(u"TRANSLATION_DLL").empty()) {
    vcl::String path;
    if (ReadTranslator(path) && !path.empty()) {
      attributes.Append("TranslationDLL", path);
      attributes.Append("TranslationOption", params->Values(u"TRANSLATION_OPTION"));
    }
  } else if (params->IndexOf(u"TRANSLATION_DLL") >= 0 || params->IndexOf(u"TRANSLATION_DLL=") >= 0) {
    attributes.Append("TranslationDLL", u"");
    attributes.Append("TranslationOption", u"");
  }
  const char* driver = kEngineDriver;
  if (ParamAsBoolean(params, u"IS_ENGINE_DSN", true, true)) {
    if (const vcl::String db = params->Values(u"DB"); !db.empty()) attributes.Append("DBQ", db);
    if (const vcl::String text = params->Values(u"OPEN_MODE"); !text.empty()) {
      const OpenMode* mode = FindOpenMode(text);
      if (mode == nullptr) throw EVlOwnSqlInstallerEngineError(this, -202, vcl::LoadResString(vl::SVlInvalidDsnOpenMode));
      attributes.Append("OpenMode", vcl::IntToStr(mode->registry));
    }
  } else {
    driver = kClientDriver;
    for (const auto& [parameter, attribute] :
         {std::pair{u"TCP_PORT", "TCPPort"}, std::pair{u"SERVER_NAME", "ServerName"},
          std::pair{u"SERVER_DSN", "ServerDSN"}, std::pair{u"TRANSPORT_HINT", "TransportHint"},
          std::pair{u"ARRAY_FETCH_ON", "ArrayFetchOn"}, std::pair{u"ARRAY_BUFFER_SIZE", "ArrayBufferSize"}}) {
      if (const vcl::String value = params->Values(parameter); !value.empty()) attributes.Append(attribute, value);
    }
  }
  if (const vcl::String text = params->Values(u"DESCRIPTION"); !text.empty()) attributes.Append("Description", text);
  const std::string text = attributes.Finish();

  // Without a readable IS_SYSTEM_DSN line, the kind follows FUpdateDsnType.
  const bool system = ParamAsBoolean(params, u"IS_SYSTEM_DSN", FUpdateDsnType == dsnSystem, true);
  bool exists = false;
  vcl::Scoped<vcl::TStringList> present = vcl::NewScoped<vcl::TStringList>();
  try {
    GetDsnParams(name, present.get(), !is_add);
    // GetDsnParams may have found the name in the other hive. That does not count as existing: a
    // user DSN does not block adding a system DSN of the same name. The count is tested first
    // because an add leaves the list empty when the name is missing.
    exists = present->GetCount() > 0 && IsSystemOf(present.get()) == system;
  } catch (const vcl::Exception&) {
    exists = false;  // counts as missing
  }
  if (is_add && exists) throw EVlOwnSqlInstallerEngineError(this, -200, vcl::LoadResString(vl::SDsnAlreadyExist));
  // Changing a DSN that is not there becomes an add. With is_add false, system true and nothing
  // found, the request is ODBC_ADD_SYS_DSN.
  const WORD request = exists ? (system ? ODBC_CONFIG_SYS_DSN : ODBC_CONFIG_DSN)
                              : (system ? ODBC_ADD_SYS_DSN : ODBC_ADD_DSN);
  CheckInstaller(vqodbc::ConfigDataSource(nullptr, request, driver, text.c_str()));
}

void TVlSqlSession::SaveRemoteDsn(const vcl::String& name, vcl::TStrings* params, bool is_add) {
  // The management calls below carry a description, a database and an open mode but no server
  // attributes, so a client DSN is refused before anything is sent.
  if (!ParamAsBoolean(params, u"IS_ENGINE_DSN", true, true)) {
    throw EVlOwnSqlInstallerEngineError(this, -203, vcl::LoadResString(vl::SVlClientDSNsAreNotSupported));
  }
  // Without OPEN_MODE the DSN gets 0, the remote number of "Normal".
  int32_t open_mode = 0;
  if (const vcl::String text = params->Values(u"OPEN_MODE"); !text.empty()) {
    const OpenMode* mode = FindOpenMode(text);
    if (mode == nullptr) throw EVlOwnSqlInstallerEngineError(this, -202, vcl::LoadResString(vl::SVlInvalidDsnOpenMode));
    open_mode = mode->remote;
  }
  const vcl::AnsiString alias = vcl::ToAnsi(name);
  const vcl::AnsiString description = vcl::ToAnsi(params->Values(u"DESCRIPTION"));
  const vcl::AnsiString database = vcl::ToAnsi(params->Values(u"DB"));
  const int32_t connection = GetZmiConnection();
  if (is_add) {
    CheckZMI(alias, ::VlCreateDSN(connection, alias.c_str(), description.c_str(), database.c_str(), open_mode));
    return;
  }
  uint16_t status = ::VlModifyDSN(connection, alias.c_str(), description.c_str(), database.c_str(), open_mode);
  // As in the local route, changing a missing DSN creates it. Other statuses go to CheckZMI
  // unchanged.
  if (status == kZmiDsnMissing) {
    status = ::VlCreateDSN(connection, alias.c_str(), description.c_str(), database.c_str(), open_mode);
  }
  CheckZMI(alias, status);
}

void TVlSqlSession::RealDropAlias(const vcl::String& alias_name) {
  HourGlass hour_glass(this);
  SessionLock lock(this);
  if (LocalSystem()) {
    DropLocalDsn(alias_name);
  } else {
    DropRemoteDsn(alias_name);
  }
}

void TVlSqlSession::DropLocalDsn(const vcl::String& name) {
  const bool system = FUpdateDsnType == dsnSystem;
  const std::string text = DsnAttributes(this, name).Finish();
  bool found = false;
  try {
    vcl::Scoped<vcl::TStringList> present = vcl::NewScoped<vcl::TStringList>();
    GetDsnParams(name, present.get(), true);
    // The read falls back to the other hive, so the kind is compared as well. Otherwise a name
    // found just as a user DSN would lead to a request to remove a system DSN.
    found = IsSystemOf(present.get()) == system;
  } catch (const vcl::Exception&) {
    found = false;
  }
  if (!found) throw EVlOwnSqlInstallerEngineError(this, -201, vcl::LoadResString(vl::SDsnNotFound));
  const WORD request = system ? ODBC_REMOVE_SYS_DSN : ODBC_REMOVE_DSN;
  try {
    CheckInstaller(vqodbc::ConfigDataSource(nullptr, request, kEngineDriver, text.c_str()));
  } catch (const EVlSqlInstallerEngineError& error) {
    // The parameters read above are not used to choose the driver; the engine driver is tried
    // first. The client driver gets its turn only if the first installer error is
    // ODBC_ERROR_INVALID_NAME, and other failures are passed on.
    if (error.ErrorCount() == 0 || error.Errors(0)->NativeError() != ODBC_ERROR_INVALID_NAME) throw;
    CheckInstaller(vqodbc::ConfigDataSource(nullptr, request, kClientDriver, text.c_str()));
  }
}

void TVlSqlSession::DropRemoteDsn(const vcl::String& name) {
  const vcl::AnsiString alias = vcl::ToAnsi(name);
  CheckZMI(alias, ::VlDeleteDSN(GetZmiConnection(), alias.c_str()));
}

}  // namespace vlsql
