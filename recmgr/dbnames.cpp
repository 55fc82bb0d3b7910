/*
 * Finds, lists and edits the entries of dbnames.cfg, whose records tie a database name to its
 * dictionary directory, data directories and two flag bytes. Open locates the file through the
 * Windows registry or the server and opens it on a session; until it succeeds, the calls that work
 * on entries answer with the not-open status. The look-ups, the listing and Modify share one
 * record buffer, which every read or seek overwrites. Name keys are compared at full field width,
 * upper-cased and padded with spaces. Close lets go of the file before ending the session it was
 * set up with.
 */
#include "recmgr/dbnames.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "core/vq_string.h"
#include "platform/win32/registry.h"
#include "recmgr/dbnames_status.h"
#include "recmgr/engine_capabilities.h"
#include "recmgr/registry_read.h"
#include "recmgr/server_locations.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"
#include "recmgr/system_owner_name.h"

namespace {

constexpr char kSystemDatabase[] = "<SYSTEM>";
constexpr char kFileName[] = "\\dbnames.cfg";
constexpr size_t kHostNameChars = 50;
constexpr uint8_t kBound = 1;

// Product keys whose "VersionLevel" numbers the database-names settings, in the order
// they are tried (below HKEY_LOCAL_MACHINE).
constexpr const char16_t* kProductKeys[] = {u"Software\\Velqor Software\\Products\\Velqor.SQL NT Server\\InstallInfo",
                                            u"Software\\Velqor Software\\Products\\Velqor.SQL Workgroup\\InstallInfo"};
// The same keys as kProductKeys in the form RecmgrRegistryRead takes, with the root key in the
// text. Both arrays are indexed together, so their order must match.
constexpr const char* kProductLocations[] = {
    "HKEY_LOCAL_MACHINE\\Software\\Velqor Software\\Products\\Velqor.SQL NT Server\\InstallInfo",
    "HKEY_LOCAL_MACHINE\\Software\\Velqor Software\\Products\\Velqor.SQL Workgroup\\InstallInfo"};

// Characters a new database name may not contain.
constexpr char kNameRefused[] = "`~!@#$%^&*()_-+={}[]|\\:;'<,>.?/";

// Changes a to z only and ignores the locale, so a key comes out the same on every computer.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// Compares the full width without stopping at a terminator, so both sides must be prepared names
// or the start of a record.
bool sameName(const void* a, const void* b) {
  const char* x = static_cast<const char*>(a);
  const char* y = static_cast<const char*>(b);
  for (size_t i = 0; i < kDbnamesNameBytes; ++i) {
    if (upper(x[i]) != upper(y[i])) return false;
  }
  return true;
}

// A text field of the record, bounded by its field.
std::string_view field(const uint8_t* record, size_t at, size_t bytes) {
  // The view points into the record and changes with it. The bound matters because a full field
  // has no terminator.
  const char* text = reinterpret_cast<const char*>(record + at);
  return {text, strnlen(text, bytes)};
}

// Clears the whole field first, so that no tail of a longer old text stays behind a shorter new
// one.
void setField(uint8_t* record, size_t at, size_t bytes, std::string_view text) {
  std::memset(record + at, 0, bytes);
  std::memcpy(record + at, text.data(), std::min(text.size(), bytes));
}

// Equal over at most `n` characters without regard to case, as far as both go.
bool samePrefix(std::string_view a, std::string_view b, size_t n) {
  // The copies supply the terminator that a view into a record may lack.
  return VQStrNICmpA(std::string(a).c_str(), std::string(b).c_str(), n) == 0;
}

// The sizes are compared first, so "C:\DB" does not equal "C:\DB1" although it is a prefix of it.
bool sameText(std::string_view a, std::string_view b) { return a.size() == b.size() && samePrefix(a, b, a.size()); }

// Expects a prepared name of full width. The padding passes because a space is not among the
// refused characters.
bool validNewName(const char* name) {
  char first = upper(name[0]);
  if (first < 'A' || first > 'Z') return false;
  for (size_t i = 0; i < kDbnamesNameBytes; ++i) {
    // strchr also finds the terminator of the list, so a zero byte has to be excluded separately.
    if (std::strchr(kNameRefused, name[i]) && name[i] != '\0') return false;
  }
  return true;
}

bool keyOpens(const char16_t* key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

// The number "VersionLevel" begins with, under the first product key that opens; 0.
long installedVersion() {
  // The first key that opens decides: if its level does not begin with a digit the answer is 0,
  // and the next key is not tried.
  for (size_t i = 0; i < std::size(kProductKeys); ++i) {
    if (!keyOpens(kProductKeys[i])) continue;
    char level[kDbnamesTextChars + 1] = {};
    RecmgrRegistryRead(kProductLocations[i], nullptr, "VersionLevel", nullptr, level, sizeof level);
    long version = 0;
    // Stops at the first character that is not a digit, so "14.20" gives 14. The limit keeps the
    // result below 1000000000, which fits a 32-bit long.
    for (const char* c = level; *c >= '0' && *c <= '9' && version < 100000000; ++c) version = version * 10 + (*c - '0');
    return version;
  }
  return 0;
}

}  // namespace

// Builds the key form of a name: "db1" becomes "DB1" followed by spaces up to the full width. None
// gives all spaces, and a longer name is cut.
void DbnamesPrepareName(const char* given, char (&prepared)[kDbnamesNameBytes + 1]) {
  size_t n = given ? strnlen(given, kDbnamesNameBytes) : 0;
  std::memset(prepared, ' ', kDbnamesNameBytes);
  for (size_t i = 0; i < n; ++i) prepared[i] = upper(given[i]);
  prepared[kDbnamesNameBytes] = '\0';
}

// Both sizes go in as the room available and come out as the room needed, terminators included, so
// a caller told that a buffer is too small can retry with them. The flags are set in either case.
int32_t DbnamesCopyEntry(const uint8_t* record, size_t length, uint8_t* flags, uintptr_t* dictionarySize,
                         char* dictionary, uintptr_t* dataSize, char* data) {
  // A record shorter than the full layout is laid over zeros, so the fields it lacks read as
  // empty.
  uint8_t whole[kDbnamesRecordSize] = {};
  if (length) std::memcpy(whole, record, std::min(length, sizeof whole));
  flags[0] = whole[kDbnamesBoundAt];
  flags[1] = whole[kDbnamesSecondFlagAt];
  std::string_view dictionaryText = field(whole, kDbnamesDictionaryAt, kDbnamesDictionaryBytes);
  std::string_view dataText = field(whole, kDbnamesDataAt, kDbnamesDataBytes);
  // Strictly greater, to leave room for the terminator: a text of 10 characters needs a size of
  // 11. If either text does not fit, neither is copied.
  bool fit = *dictionarySize > dictionaryText.size() && *dataSize > dataText.size();
  *dictionarySize = dictionaryText.size() + 1;
  *dataSize = dataText.size() + 1;
  if (!fit) return DbnamesFold(kDbnamesBufferTooSmall);
  std::memcpy(dictionary, dictionaryText.data(), dictionaryText.size());
  dictionary[dictionaryText.size()] = '\0';
  std::memcpy(data, dataText.data(), dataText.size());
  data[dataText.size()] = '\0';
  return 0;
}

// Refuses wildcards. If one of the version entries is of type 'T', a "\\" path must also name this
// computer.
bool DbnamesLocationAccepted(const char* directory, const uint8_t (&version)[15]) {
  if (std::strpbrk(directory, "*?")) return false;
  bool serverEngine = false;
  // The version answer is read as entries of five bytes with the type in the last, hence offsets
  // 4, 9 and 14.
  for (size_t at = 4; at < sizeof version; at += 5) serverEngine |= version[at] == 'T';
  if (!serverEngine) return true;
  if (directory[0] != '\\' || directory[1] != '\\') return true;  // a drive path lies on this computer
  std::string_view server(directory + 2);
  // "\\SRV\SHARE\DB" leaves "SRV"; without a further "\" the whole rest is the server.
  server = server.substr(0, server.find('\\'));
  return server.size() <= kHostNameChars && IsThisComputer(std::string(server).c_str());
}

CDbnames::CDbnames(const char* user, const char* password, RecordCall& call) : m_call(call) {
  if (user) std::strncpy(m_user, user, kDbnamesTextChars);
  if (password) std::strncpy(m_password, password, kDbnamesTextChars);
}

// explicit_bzero is used because a compiler may drop a plain memset on an object that is about to
// end.
CDbnames::~CDbnames() {
  Close();
  explicit_bzero(m_password, sizeof m_password);
}

// A failed call keeps the session and file object it made, and the next Open reuses them; Close or
// the destructor releases them.
int32_t CDbnames::Open(const char* server, uint8_t engineType) {
  if (!m_session) {
    if (int32_t status = CSession::Create(nullptr, nullptr, nullptr, 0, &m_session, m_call)) return status;
    // Records that the session is this object's own, which is what lets Close end it.
    m_madeSession = true;
  }
  if (!m_file) {
    try {
      m_file.reset(new CTvrnFile(m_call));
    } catch (const std::bad_alloc&) {
      return kRecmgrNoMemory;
    }
    m_file->Init(m_session->clientRecord());
  }
  char path[kDbnamesTextChars + 1] = {};
  if (int32_t status = registryPath(server, engineType, path)) return status;
  char owner[kSystemOwnerNameSize];
  RecmgrSystemOwnerName(owner);
  int32_t status;
  if (TvrnSupportsUri()) {
    status = RecmgrFileStatus(m_file->Open(kSystemDatabase, path, "", "", m_user, m_password, 0, owner));
    // A refused login is tried once more without any credentials.
    if (status == -4905 || status == -4829 || status == -4828) {
      status = RecmgrFileStatus(m_file->Open(kSystemDatabase, path, "", "", "", "", 0, owner));
    }
  } else {
    status = RecmgrFileStatus(m_file->OpenPath(nullptr, path, m_user, m_password, 0, owner));
  }
  if (status) return status;
  // Set only after a successful open, so Close does not stop a file that was never opened.
  m_open = true;
  return 0;
}

// The Windows registry is asked only when no server is given and an installed version is found.
// Otherwise, or when that yields no directory, ServerDbNamesDirectory decides. `path` is filled
// only on success.
int32_t CDbnames::registryPath(const char* server, uint8_t engineType, char (&path)[kDbnamesTextChars + 1]) {
  char directory[kDbnamesTextChars] = {};
  bool found = false;
  if (!server || !*server) {
    if (long version = installedVersion(); version > 0) {
      std::string key = "HKEY_LOCAL_MACHINE\\Software\\Velqor Software\\Database Names\\Version " +
                        std::to_string(version) + "\\Settings";
      found = RecmgrRegistryRead(key.c_str(), nullptr, "DBNamesDirectory", nullptr, directory, sizeof directory) > 0 &&
              directory[0] != '\0';
    }
  }
  if (!found) {
    int32_t size = ServerDbNamesDirectory(directory, sizeof directory, server, m_user, m_password, engineType);
    if (size <= 0 || size > int32_t(sizeof directory)) return RecmgrMapStatus(kEngineFileNotFound);
  }
  size_t length = std::strlen(directory);
  // kFileName brings its own "\", so one at the end of the directory is dropped: "C:\NAMES\"
  // becomes "C:\NAMES\dbnames.cfg".
  if (length > 0 && directory[length - 1] == '\\') directory[--length] = '\0';
  if (length + std::strlen(kFileName) + 1 > sizeof directory) return kRecmgrLocationTooLong;
  std::memcpy(path, directory, length);
  // sizeof counts the terminator, so this copy also ends the path.
  std::memcpy(path + length, kFileName, sizeof kFileName);
  return 0;
}

// May be called repeatedly or after a failed Open. The file goes first because it was initialised
// with the session's client record.
void CDbnames::Close() {
  if (m_open) m_file->Stop();
  m_open = false;
  m_file.reset();
  if (m_madeSession && m_session) m_session->EndSession();
  m_session = nullptr;
  m_madeSession = false;
}

// Steps through the records in the engine's order and leaves each in m_record. The raw engine
// status is returned, so that callers can tell the end of the file from a failure.
int32_t CDbnames::read(bool first) {
  std::memset(m_record, 0, sizeof m_record);
  int32_t status = first ? m_file->GetFirst(m_record, uint16_t(sizeof m_record), 0, 0)
                         : m_file->GetNext(m_record, uint16_t(sizeof m_record), 0, 0);
  // A record longer than the buffer is no failure here: the part that fits holds the fields this
  // class uses.
  if (status == kEngineDataBufferShort) status = 0;
  if (status == 0 && m_file->dataLength() < sizeof m_record) {
    // Zeroes what lies beyond the returned length, so a short record has empty fields rather than
    // leftover bytes.
    std::memset(m_record + m_file->dataLength(), 0, sizeof m_record - m_file->dataLength());
  }
  return status;
}

// Looks an entry up by its key. Preparing the name here makes case and missing padding irrelevant,
// and a name already prepared passes through unchanged.
int32_t CDbnames::seek(const char* name) {
  char key[kDbnamesNameBytes + 1];
  DbnamesPrepareName(name, key);
  std::memset(m_record, 0, sizeof m_record);
  int32_t status = m_file->GetEqual(m_record, uint16_t(sizeof m_record), key, uint8_t(kDbnamesNameBytes), 0, 0);
  if (status == kEngineDataBufferShort) status = 0;
  if (status == 0 && m_file->dataLength() < sizeof m_record) {
    std::memset(m_record + m_file->dataLength(), 0, sizeof m_record - m_file->dataLength());
  }
  return status;
}

int32_t CDbnames::Count(uintptr_t* count) {
  if (!m_open) return RecmgrMapStatus(kEngineNotOpen);
  uint8_t* statistics = nullptr;
  if (int32_t status = m_file->Stat(&statistics)) return RecmgrFileStatus(status);
  uint32_t records = 0;
  // The record count lies at byte 6 of the statistics; memcpy is used because that address need
  // not be aligned for a 32-bit read.
  std::memcpy(&records, statistics + 6, sizeof records);
  *count = records;
  return 0;
}

// Lists names in portions. An empty buffer starts at the first record; otherwise the name at its
// front is the last one already received. With DB1, DB2 and DB3 and room for two names, the first
// call gives DB1 and DB2 and returns 0; a second with "DB2" in front gives DB3 and the end-of-file
// status.
int32_t CDbnames::ListNames(uintptr_t* size, char* buffer) {
  if (!m_open) return RecmgrMapStatus(kEngineNotOpen);
  char start[kDbnamesNameBytes + 1];
  bool listing = *size == 0 || buffer[0] == '\0';
  if (!listing) {
    size_t n = strnlen(buffer, std::min<uintptr_t>(*size, kDbnamesNameBytes));
    for (size_t i = 0; i < n; ++i) buffer[i] = upper(buffer[i]);
    // The starting name must be saved before the buffer is cleared for the output.
    std::string given(buffer, n);
    DbnamesPrepareName(given.c_str(), start);
  }
  std::memset(buffer, 0, *size);
  uintptr_t written = 0;
  bool any = false;
  for (int32_t status = read(true);; status = read(false)) {
    if (status == kEngineEndOfFile) break;
    if (status) {
      *size = written;
      return RecmgrFileStatus(status);
    }
    any = true;
    if (!listing) {
      // The matching record itself is skipped, and the listing begins with the one after it.
      listing = sameName(m_record, start);
      continue;
    }
    // Tested only once a further record has been read, so 0 here means that more names remain,
    // while a buffer that takes the last name exactly still ends with end-of-file.
    if (*size - written < kDbnamesNameBytes) {
      *size = written;
      return 0;
    }
    std::memcpy(buffer + written, m_record, kDbnamesNameBytes);
    written += kDbnamesNameBytes;
  }
  *size = written;
  // An empty file answers 0 with size 0, even when a starting name was given.
  if (!any) return 0;
  if (!listing) return kRecmgrListingNameUnknown;
  return RecmgrMapStatus(kEngineEndOfFile);
}

int32_t CDbnames::FindEntry(const char* name, uint8_t* flags, uintptr_t* dictionarySize, char* dictionary,
                            uintptr_t* dataSize, char* data) {
  if (!m_open) return RecmgrMapStatus(kEngineNotOpen);
  int32_t status = seek(name);
  // Both engine answers mean that no entry has this name, so callers see a single status for it.
  if (status == kEngineKeyNotFound || status == kEngineEndOfFile) return DbnamesFold(kDbnamesNameNotFound);
  if (status) return RecmgrFileStatus(status);
  return DbnamesCopyEntry(m_record, sizeof m_record, flags, dictionarySize, dictionary, dataSize, data);
}

// Reads through the file from the start, since the directory is not the key, and the first match
// wins. Case is ignored but the spelling must otherwise agree: "C:\DB1\" does not find "C:\DB1".
// `name` is written only on a match.
int32_t CDbnames::FindNameByDirectory(const char* directory, char (&name)[kDbnamesNameBytes + 1]) {
  if (!m_open) return RecmgrMapStatus(kEngineNotOpen);
  for (int32_t status = read(true);; status = read(false)) {
    if (status == kEngineEndOfFile) return kRecmgrDatabaseLocationNotFound;
    if (status) return RecmgrFileStatus(status);
    if (!sameText(field(m_record, kDbnamesDictionaryAt, kDbnamesDictionaryBytes), directory)) continue;
    // Ends the name at the first blank or zero byte, which removes the padding of the stored key.
    size_t n = 0;
    while (n < kDbnamesNameBytes && m_record[n] && !std::strchr("\r\n\t ", m_record[n])) ++n;
    std::memcpy(name, m_record, n);
    name[n] = '\0';
    return 0;
  }
}

// Update is given no key, so it relies on the seek made before it. Whatever the engine's failure,
// the caller gets the same refusal.
int32_t CDbnames::rewrite() {
  return m_file->Update(m_record, uint16_t(sizeof m_record)) ? DbnamesFold(kDbnamesModifyRefused) : 0;
}

// When the engine's version cannot be read or comes back empty, the directory is refused.
bool CDbnames::locationAccepted(const char* directory) {
  uint8_t version[15] = {};
  if (m_file->Version(version, uint16_t(sizeof version)) != 0 || m_file->dataLength() == 0) return false;
  return DbnamesLocationAccepted(directory, version);
}

// Works out what is to change by comparing the arguments with the stored entry, in this order:
// name, dictionary directory, bound flag, data directories, second flag. The first difference
// found selects the branch.
int32_t CDbnames::Modify(const char* oldName, const char* newName, uintptr_t dictionaryLength,
                         const char* dictionary, uintptr_t dataLength, const char* data, const uint8_t* flags) {
  const int32_t refused = DbnamesFold(kDbnamesModifyRefused);
  if (!m_open) return RecmgrMapStatus(kEngineNotOpen);
  if (dataLength > kDbnamesDataBytes || dictionaryLength > kDbnamesTextChars) return refused;
  // The lengths are upper limits; a terminator within them ends the text earlier.
  std::string_view givenDictionary(dictionary, strnlen(dictionary, dictionaryLength));
  std::string_view givenData(data, strnlen(data, dataLength));
  // The data field ends the record: 512 characters would leave no room for the terminator.
  if (givenData.size() >= kDbnamesDataBytes) return refused;
  char oldKey[kDbnamesNameBytes + 1], newKey[kDbnamesNameBytes + 1];
  DbnamesPrepareName(oldName, oldKey);
  DbnamesPrepareName(newName, newKey);
  int32_t status = seek(oldKey);
  if (status == kEngineKeyNotFound || status == kEngineEndOfFile) return DbnamesFold(kDbnamesNameNotFound);
  if (status) return refused;
  uint8_t entry[kDbnamesRecordSize];
  // The comparisons below use this copy, because m_record is edited in place and views into it
  // would change with it.
  std::memcpy(entry, m_record, sizeof entry);
  std::string_view entryDictionary = field(entry, kDbnamesDictionaryAt, kDbnamesDictionaryBytes);
  std::string_view entryData = field(entry, kDbnamesDataAt, kDbnamesDataBytes);
  bool flagChanged = m_record[kDbnamesSecondFlagAt] != flags[1];
  // Set before the branches, so that any rewrite carries the new second flag along.
  m_record[kDbnamesSecondFlagAt] = flags[1];
  const bool bind = flags[0] == kBound;
  const bool bound = entry[kDbnamesBoundAt] == kBound;

  if (!sameName(oldKey, newKey)) {
    if (!validNewName(newKey)) return DbnamesFold(kDbnamesNameNotFound);
    // The checks run from dictionary to bound flag to data, and each has its own status, so the
    // caller learns which other change was mixed into the rename.
    if (!samePrefix(givenDictionary, entryDictionary, dictionaryLength)) return DbnamesFold(kDbnamesRenameDictionary);
    if (bind != bound) return DbnamesFold(bind ? kDbnamesRenameBound : kDbnamesRenameUnbound);
    if (!samePrefix(givenData, entryData, dataLength)) return DbnamesFold(kDbnamesRenameData);
    return refused;  // a rename needs the binding pass, which is not here yet
  }
  if (!sameText(givenDictionary, entryDictionary)) {
    // A move cannot be combined with a change of the bound flag; the status tells which way the
    // flag was to change.
    if (bind != bound) return DbnamesFold(bind ? kDbnamesMoveBound : kDbnamesMoveUnbound);
    if (givenDictionary.empty() || !locationAccepted(std::string(givenDictionary).c_str())) return refused;
    setField(m_record, kDbnamesDictionaryAt, kDbnamesDictionaryBytes, givenDictionary);
    if (!sameText(givenData, entryData)) setField(m_record, kDbnamesDataAt, kDbnamesDataBytes, givenData);
    return rewrite();
  }
  if (bind != bound) {
    if (!samePrefix(givenData, entryData, dataLength)) return DbnamesFold(bind ? kDbnamesBindData : kDbnamesUnbindData);
    return refused;  // the bound flag changes with the binding pass, which is not here yet
  }
  if (!sameText(givenData, entryData)) {
    if (givenData.empty()) return refused;
    setField(m_record, kDbnamesDataAt, kDbnamesDataBytes, givenData);
    return rewrite();
  }
  // With nothing else different, only a changed second flag causes a write; an identical entry
  // succeeds without touching the file.
  return flagChanged ? rewrite() : 0;
}
