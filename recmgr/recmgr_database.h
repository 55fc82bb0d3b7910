// CRecmgrDatabase: one open database, the object behind a database handle, shared by
// every open of the same plain name with the same OEM bit (open_databases.h). It
// holds the dictionary and data paths, the name, the server name, the security marker,
// the opening session's four login texts, the two internal sessions (transactions, and
// file operations such as owner changes), the catalogue collections made at open, one
// slot per dictionary file for its open record-manager file, the database-wide
// element-list slots, the collating-sequence cache, the user name, the open count, the
// catalogue counter, the dictionary format version, the OEM, DefaultDB and
// dictionary-created flags, the database handle and the database lock.
//
// Open runs the opening: it turns the caller's text into a dictionary directory and
// data directories (through the database-names registry where the text names a
// database or the engine takes URI names), opens file.ddf (creating the base
// dictionary when asked), reads the security marker and opens the other database-wide
// collections. Prepare is its first steps, for callers that know the directory.
//
// The database lock is re-entrant; callers that change a collection or a cache hold it,
// and the counter operations take it themselves. The text getters, the collating
// look-up and the slots that answer without a collection take none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/win32/critical_section.h"
#include "recmgr/dict/dictionary_files.h"
#include "recmgr/recmgr_allocated.h"
#include "recmgr/recmgr_database_interface.h"
#include "recmgr/recmgr_array.h"
#include "recmgr/record_call.h"
#include "recmgr/system_owner_name.h"

class CSession;
class CSystemInfo;
class CSystem;
class CTables;
class CTvrnFile;

// The database-wide element lists.
enum class DatabaseList : uint8_t { Tables, Users, Views, Procedures, Depend };
inline constexpr size_t kDatabaseListCount = 5;

class CRecmgrDatabase final : public IRecmgrDatabase, public RecmgrAllocated {
 public:
  static constexpr size_t kServerNameChars = 64;
  static constexpr size_t kLoginChars = 255;
  static constexpr size_t kSequenceNameChars = 255;
  static constexpr int32_t kOpenModeOem = 0x4;
  static constexpr int32_t kOpenModeCreateDictionary = 0x1000000;

  explicit CRecmgrDatabase(RecordCall& call = RecordCall::binding());
  // The collections, caches, files and sessions, in that order; the handle and the
  // compare handles of the cache end with it.
  ~CRecmgrDatabase();
  CRecmgrDatabase(const CRecmgrDatabase&) = delete;
  CRecmgrDatabase& operator=(const CRecmgrDatabase&) = delete;

  // Takes the opening session's login texts and format version (the first steps of a
  // new object).
  void TakeSession(const CSession& opening);
  // TakeSession, then the dictionary path, an empty data path, the name, the security
  // marker of an unsecured database and the two internal sessions; 0 or -1011.
  int32_t Prepare(const char* dictionaryPath, const char* name, const CSession& opening);
  // The opening of a new object (after TakeSession); 0 or the failure that ended it.
  // The OEM flag is bit 0x4 of the mode either way.
  int32_t Open(const char* server, const char* database, int32_t openMode);

  // IRecmgrDatabase.
  int32_t Close() override;
  int32_t OpenTable(IRecmgrSession* session, const char* name, intptr_t unused, int32_t openMode,
                    IRecmgrRealTable** table) override;
  int32_t OpenView(const char* name, char* text, int32_t* statementLength, void* tail, int32_t* tailLength) override;
  int32_t GetTableInfo(const char* name, uint32_t* compareHandle) override;
  int32_t GetProcedureInfo(void* cursorInformation) override;
  int32_t GetTableDefinition(const char* name, IRecmgrTableInfo** definition) override;
  int32_t GetTableList(void* cursorInformation) override;
  const char* GetDictionaryPath() override { return m_dictionaryPath.get(); }
  const char* GetName() override { return m_name.get(); }
  const char* GetDataPath() override { return m_dataPath.get(); }
  int32_t AlterTable(IRecmgrSession* session, const char* name, intptr_t unused1, int32_t unused2,
                     IRecmgrRealTable** table) override;
  int32_t CreateGroup(IRecmgrSession* session, const char* group) override;
  int32_t CreateProcedure(const char* name, const char* text) override;
  int32_t CreateTable(IRecmgrSession* session, const char* name, IRecmgrRealTable** table, int32_t unused) override;
  int32_t CreateUser(IRecmgrSession* session, const char* user, const char* password, const char* group) override;
  int32_t CreateView(const char* name, const char* text, const void* tail, int32_t tailLength) override;
  int32_t DropGroup(IRecmgrSession* session, const char* group) override;
  int32_t DeleteProcedure(const char* name) override;
  int32_t DeleteTable(IRecmgrSession* session, const char* name, int32_t flags) override;
  int32_t DeleteTrigger(IRecmgrSession* unused, const char* name) override;
  int32_t DropUser(IRecmgrSession* session, const char* user) override;
  int32_t DeleteView(const char* name) override;
  int32_t GrantRights(IRecmgrSession* session, IRecmgrRealTable* table, uint32_t column, const char* name,
                      int32_t rightKind) override;
  int32_t RevokeRights(IRecmgrSession* session, IRecmgrRealTable* table, uint32_t column, const char* name,
                       int32_t rightKind) override;
  int32_t SetSecurity(IRecmgrSession* session, const char* masterPassword) override;
  int32_t GetTableNames(char** names, uint16_t* count) override;
  const char* GetUserName() override;
  // The marker is neither empty nor the system owner name in any letters.
  bool IsSecured() override;

  // The name itself when absolute ("\" first or ":" second), else the dictionary path,
  // one "\" and the name; null without memory. Freed with RecmgrRelease.
  char* MakeDataPath(const char* name) const;

  // Under the lock: file.ddf's own row gets `tableId` at 93-94 and its counter plus 1
  // (wrapping) at 95-96; the new counter is remembered. The mapped status.
  int32_t BumpCatalogVersion(uint16_t tableId);
  // Under the lock: reads file.ddf's own row; a counter one above the remembered one
  // resyncs the entry of the table id stored beside it, any other change reloads the
  // whole list; the counter is remembered either way. 0 or the first failure.
  int32_t CheckCatalogVersion();
  // Under the lock: the row of that name (key 1) or id (key 0) gets an entry when the
  // list has none, and a cached entry whose row is gone leaves; 0 or the mapped status.
  int32_t SyncTableEntry(const char* name);
  int32_t SyncTableEntryById(uint16_t id);
  // The file part of GetTableInfo: reads and caches the 265-byte sequence `name`
  // names; its compare handle, or -3097 or -1011.
  int32_t LoadCollatingSequence(const char* name, uint32_t* compareHandle);
  // Under the lock: sets (a copy of, cut to 255 characters) or clears the user name.
  // Opens of several sessions share the object, so the text is never freed while it
  // lives.
  void SetUserName(const char* user);

  void Lock() { EnterCriticalSection(&m_lock); }
  void Unlock() { LeaveCriticalSection(&m_lock); }

  CTables* GetTables() const { return m_tables; }
  CSystem* GetUsers() const { return m_users; }
  CSystem* GetViews() const { return m_views; }
  CSession* transactionSession() const { return m_transactionSession; }
  CSession* fileSession() const { return m_fileSession; }
  CTvrnFile*& fileSlot(DictionaryFile file) { return m_files[static_cast<size_t>(file)]; }
  RecmgrArray*& listSlot(DatabaseList list) { return m_lists[static_cast<size_t>(list)]; }
  RecordCall& recordCall() { return m_call; }

  const char* serverName() const { return m_serverName; }
  const char* securityMarker() const { return m_securityMarker; }
  void setSecurityMarker(const char* marker);
  uint8_t formatVersion() const { return m_formatVersion; }
  void setFormatVersion(uint8_t version) { m_formatVersion = version; }
  bool defaultDb() const { return m_defaultDb; }
  bool oemFlag() const { return m_oem; }
  bool dictionaryCreated() const { return m_dictionaryCreated; }
  uint16_t catalogueCounter() const { return m_catalogueCounter; }
  void setCatalogueCounter(uint16_t counter) { m_catalogueCounter = counter; }
  const char* databaseUser() const { return m_databaseUser; }
  const char* databasePassword() const { return m_databasePassword; }
  const char* loginUser() const { return m_loginUser; }
  const char* loginPassword() const { return m_loginPassword; }
  // The registry's: the count of outstanding opens and the handle taken at the first.
  int32_t& openCount() { return m_openCount; }
  // The registry's: the uses by cursors, and whether the last open has closed while
  // some were held (the last use then frees the object).
  int32_t& useCount() { return m_useCount; }
  bool& orphaned() { return m_orphaned; }
  uint32_t handle() const { return m_handle; }
  void setHandle(uint32_t handle) { m_handle = handle; }

 private:
  struct TextRelease {
    void operator()(char* text) const noexcept { RecmgrRelease(text); }
  };
  using Text = std::unique_ptr<char, TextRelease>;
  static Text copyText(const char* text);
  int32_t setPaths(const char* dictionaryPath, const char* dataPath, const char* name);
  int32_t makeSessions();
  int32_t open(const char* server, const char* database, int32_t openMode);
  int32_t openCollections(int32_t openMode);
  int32_t readSecurityMarker();
  // Reads file.ddf's row into `row` by key `keyNumber` from `key`; the engine status.
  int32_t readCatalogueRow(uint8_t* row, void* key, uint8_t keyLength, uint8_t keyNumber);
  int32_t syncRow(int32_t status, const uint8_t* row, CSystemInfo* cached);
  int32_t reloadTableList();
  // The secured operations' test: -3062 on an unsecured database, else the answer of
  // the operation not built yet.
  int32_t securedOnly();
  // Under the cache's lock: the handle cached under `name` (any case), 0 when none.
  uint32_t cachedSequence(const char* name);
  // Removes every cached sequence's compare handle and the cache.
  void forgetSequences();

  CRITICAL_SECTION m_lock{};
  Text m_dictionaryPath;
  Text m_dataPath;
  Text m_name;
  char m_serverName[kServerNameChars + 1] = {};
  char m_securityMarker[kSystemOwnerNameSize] = {};
  char m_databaseUser[kLoginChars + 1] = {};
  char m_databasePassword[kLoginChars + 1] = {};
  char m_loginUser[kLoginChars + 1] = {};
  char m_loginPassword[kLoginChars + 1] = {};
  RecordCall& m_call;
  CSession* m_transactionSession = nullptr;
  CSession* m_fileSession = nullptr;
  CTables* m_tables = nullptr;
  CSystem* m_users = nullptr;
  CSystem* m_views = nullptr;
  CSystem* m_procedures = nullptr;
  CSystem* m_depend = nullptr;
  CTvrnFile* m_files[kDictionaryFileCount] = {};
  RecmgrArray* m_lists[kDatabaseListCount] = {};
  RecmgrArray* m_sequences = nullptr;  // collating cache: RecmgrCachedSequence entries
  char m_userName[kLoginChars + 1] = {};
  int32_t m_openCount = 0;
  int32_t m_useCount = 0;
  bool m_orphaned = false;
  uint32_t m_handle = 0;
  uint16_t m_catalogueCounter = 0;
  uint8_t m_formatVersion = 0;
  bool m_oem = false;
  bool m_defaultDb = false;
  bool m_dictionaryCreated = false;
};
