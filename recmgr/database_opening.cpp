// The opening of a new database object: the dictionary and data paths from the
// caller's text, the tables catalogue (the base dictionary where asked), the security
// marker, the other database-wide collections and the server of the transaction
// session's login.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "recmgr/database_location.h"
#include "recmgr/dbnames.h"
#include "recmgr/dict/base_dictionary.h"
#include "recmgr/dict/tables.h"
#include "recmgr/engine_capabilities.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/server_locations.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"
#include "recmgr/tvrn_file.h"

namespace {

constexpr size_t kDictionaryRoom = 256;
constexpr size_t kDataRoom = 512;
constexpr int32_t kFileNotFound = -4987;
constexpr char kDefaultDbName[] = "DefaultDB";

// The working paths and what the classification gave.
struct Opening {
  DatabaseTextClass location;
  std::string serverText;
  std::string serverName;
  std::string name;
  std::string dictionary;
  std::string data;
  uint8_t engineType = kEngineTypeAsk;
  bool defaultDb = false;
};

// `text` in an area of `room` bytes for the helpers that write into one.
std::unique_ptr<char[]> area(const std::string& text, size_t room) {
  std::unique_ptr<char[]> out(new char[room]());
  std::memcpy(out.get(), text.data(), std::min(text.size(), room - 1));
  return out;
}

// Everything before the first "\" replaced by the prefix (a text without one stays).
void putPrefix(std::string& path, const std::string& prefix) {
  if (size_t slash = path.find('\\'); slash != std::string::npos) path = prefix + path.substr(slash);
}

// Reshapes `path` (an area of `room` bytes) for the server's engine; 0 or the failure.
int32_t normalise(std::string& path, size_t room, const std::string& name, const std::string& server,
                  const CRecmgrDatabase& db, uint8_t engineType) {
  std::unique_ptr<char[]> shaped = area(path, room);
  int32_t status = ServerNormalisePath(name.c_str(), server.c_str(), db.loginUser(), db.loginPassword(), shaped.get(),
                                       room, engineType);
  if (status == 0) path = shaped.get();
  return status;
}

// The entry's dictionary directory and data directories by its name.
int32_t fetchEntry(CDbnames& names, const std::string& name, Opening& o) {
  uint8_t flags[2] = {};
  uintptr_t dictionarySize = kDictionaryRoom, dataSize = kDataRoom;
  std::unique_ptr<char[]> dictionary(new char[kDictionaryRoom]());
  std::unique_ptr<char[]> data(new char[kDataRoom]());
  int32_t status = names.FindEntry(name.c_str(), flags, &dictionarySize, dictionary.get(), &dataSize, data.get());
  if (status != 0) return status;
  o.dictionary = dictionary.get();
  o.data = data.get();
  return 0;
}

// A path under URI naming: the registry's name for its dictionary directory, or
// "DefaultDB"; then the location prefix in front of both paths.
int32_t matchPath(CRecmgrDatabase& db, Opening& o) {
  if (!o.location.pathServer.empty()) o.serverName = o.location.pathServer;
  CDbnames names(db.loginUser(), db.loginPassword(), db.recordCall());
  char found[kDbnamesNameBytes + 1] = {};
  int32_t status = names.Open(o.serverText.c_str(), kEngineTypeAsk);
  if (status == 0) {
    status = names.FindNameByDirectory(o.dictionary.c_str(), found);
    if (status == kRecmgrDatabaseLocationNotFound) {
      std::unique_ptr<char[]> converted = area(o.dictionary, kDictionaryRoom);
      bool retry;
      if (o.dictionary.starts_with("\\\\")) {
        retry = TvrnUncToDrive(o.dictionary.c_str(), converted.get(), kDictionaryRoom) == 1;
      } else {
        retry = ServerNormalisePath(o.location.text.c_str(), o.serverName.c_str(), db.loginUser(),
                                    db.loginPassword(), converted.get(), kDictionaryRoom, o.engineType) == 0;
      }
      if (retry) status = names.FindNameByDirectory(converted.get(), found);
    }
    if (status == 0) {
      o.name = found;
      status = fetchEntry(names, o.name, o);
    }
  } else if (status == kFileNotFound) {
    // No registry file yet: it knows no path.
    status = kRecmgrDatabaseLocationNotFound;
  }
  if (status == kRecmgrDatabaseLocationNotFound) {
    o.name = kDefaultDbName;
    o.defaultDb = true;
    status = 0;
  }
  if (status != 0) return status;
  if (!o.data.starts_with("\\\\")) putPrefix(o.data, o.location.prefix);
  if (o.defaultDb || o.data.starts_with("\\\\"))
    o.dictionary = o.location.text;
  else
    putPrefix(o.dictionary, o.location.prefix);
  return 0;
}

// A database name: its engine type, its entry in the server's registry, its
// dictionary directory shaped for that engine.
int32_t fetchNamed(CRecmgrDatabase& db, Opening& o) {
  char padded[kDbnamesNameBytes + 1] = {};
  std::memcpy(padded, o.location.text.data(), std::min(o.location.text.size(), kDbnamesNameBytes));
  CTvrnFile::PadRight(padded, kDbnamesNameBytes);
  // The probe holds a text, so that no dictionary directory is fetched.
  std::unique_ptr<char[]> probe = area(o.dictionary.empty() ? std::string(" ") : o.dictionary, kDictionaryRoom);
  if (ServerDatabaseInfo(padded, o.serverText.c_str(), "", "", probe.get(), kDictionaryRoom, &o.engineType) != 0 &&
      ServerDatabaseInfo(padded, o.serverText.c_str(), db.loginUser(), db.loginPassword(), probe.get(),
                         kDictionaryRoom, &o.engineType) != 0) {
    o.engineType = kEngineTypeAsk;
  }
  CDbnames names(db.loginUser(), db.loginPassword(), db.recordCall());
  if (int32_t status = names.Open(o.serverText.c_str(), o.engineType)) return status;
  if (int32_t status = fetchEntry(names, o.location.text, o)) return status;
  return normalise(o.dictionary, kDictionaryRoom, padded, o.serverText, db, o.engineType);
}

}  // namespace

int32_t CRecmgrDatabase::Open(const char* server, const char* database, int32_t openMode) {
  int32_t status;
  try {
    status = open(server, database, openMode);
  } catch (const std::bad_alloc&) {
    status = kRecmgrNoMemory;
  }
  m_oem = (openMode & kOpenModeOem) != 0;
  return status;
}

int32_t CRecmgrDatabase::open(const char* server, const char* database, int32_t openMode) {
  Opening o;
  o.location = RecmgrClassifyDatabaseText(database, server);
  o.serverText = server ? server : "";
  o.serverName = o.location.server;
  o.name = o.location.name;
  o.dictionary = o.location.text;
  switch (o.location.kind) {
    case DatabaseTextKind::kLocalPath:
      o.data = o.dictionary;
      break;
    case DatabaseTextKind::kPath:
      o.data = o.location.text;
      if (TvrnSupportsUri())
        if (int32_t status = matchPath(*this, o)) return status;
      break;
    case DatabaseTextKind::kName:
      if (int32_t status = fetchNamed(*this, o)) return status;
      break;
  }
  if (!IsThisComputer(o.serverName.c_str()))
    if (int32_t status = normalise(o.data, kDataRoom, o.name, o.serverName, *this, o.engineType)) return status;
  m_defaultDb = o.defaultDb;
  std::strncpy(m_serverName, o.serverName.c_str(), kServerNameChars);
  if (int32_t status = setPaths(o.dictionary.c_str(), o.data.c_str(), o.name.c_str())) return status;
  if (int32_t status = makeSessions()) return status;
  if (int32_t status = openCollections(openMode)) return status;

  // The transaction session's login names the server the database lives on.
  std::string loginServer = o.serverName;
  if (loginServer.empty()) {
    char uncServer[kServerNameChars + 1] = {};
    if (TvrnUncServer(o.location.text.c_str(), uncServer, sizeof uncServer) == 1) loginServer = uncServer;
  }
  if (CSecurityContext* context = m_transactionSession->securityContext()) context->setServer(loginServer.c_str());
  return 0;
}

int32_t CRecmgrDatabase::openCollections(int32_t openMode) {
  m_tables = new CTables(this);
  int32_t status = m_tables->Open();
  if (status == kFileNotFound && (openMode & kOpenModeCreateDictionary)) {
    RecmgrSystemOwnerName(m_securityMarker);
    status = RecmgrCreateBaseDictionary(*this);
    if (status == 0) status = m_tables->Open();
    if (status != 0) return status;
    m_dictionaryCreated = true;
  }
  if (status != 0) return status;
  if (int32_t marked = readSecurityMarker()) return marked;

  struct Collection {
    CSystem** member;
    int32_t kind;
    DatabaseList list;
    DictionaryFile file;
    const char* name;
  };
  const Collection collections[] = {
      {&m_users, kRecmgrKindUsers, DatabaseList::Users, DictionaryFile::User, "user.ddf"},
      {&m_views, 0, DatabaseList::Views, DictionaryFile::View, "view.ddf"},
      {&m_procedures, kRecmgrKindProcedures, DatabaseList::Procedures, DictionaryFile::Proc, "proc.ddf"},
      {&m_depend, kRecmgrKindDependencies, DatabaseList::Depend, DictionaryFile::Depend, "depend.ddf"},
  };
  for (const Collection& c : collections) {
    *c.member = new CSystem(c.kind, this, &listSlot(c.list), &fileSlot(c.file));
    status = (*c.member)->OpenDdf(c.name);
    if (status != 0 && status != kFileNotFound) return status;
  }
  return 0;
}

int32_t CRecmgrDatabase::readSecurityMarker() {
  char* path = MakeDataPath("file.ddf");
  if (!path) return kRecmgrNoMemory;
  char owner[kSystemOwnerNameSize] = {};
  const int32_t status = RecmgrFileStatus(m_fileSession->file().QueryFile(path, owner, nullptr));
  RecmgrRelease(path);
  if (status != 0) return status;
  owner[kSystemOwnerNameSize - 1] = '\0';
  setSecurityMarker(owner);
  return 0;
}
