// CRecmgrDatabase: one open database. This holds its dictionary state: the dictionary
// and data paths, the name, the server name, the security marker, the opening
// session's four login texts, the two internal sessions (transactions, and file
// operations such as owner changes), one slot per dictionary file for its open
// record-manager file, the database-wide element-list slots, the dictionary format
// version, the DefaultDB flag, the catalogue counter and the database lock.
//
// Prepare sets the path, name and sessions (the opening itself comes later);
// MakeDataPath joins a name to the dictionary path, BumpCatalogVersion raises the
// catalogue change counter in file.ddf's own row.
//
// The database lock is re-entrant; callers that change a collection or a cache hold it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/critical_section.h"
#include "recmgr/dict/dictionary_files.h"
#include "recmgr/recmgr_allocated.h"
#include "recmgr/recmgr_array.h"
#include "recmgr/record_call.h"
#include "recmgr/system_owner_name.h"

class CSession;
class CTvrnFile;

// The database-wide element lists.
enum class DatabaseList : uint8_t { Tables, Users, Views, Procedures, Depend };
inline constexpr size_t kDatabaseListCount = 5;

class CRecmgrDatabase final : public RecmgrAllocated {
 public:
  static constexpr size_t kServerNameChars = 64;
  static constexpr size_t kLoginChars = 255;

  explicit CRecmgrDatabase(RecordCall& call = RecordCall::binding());
  ~CRecmgrDatabase();
  CRecmgrDatabase(const CRecmgrDatabase&) = delete;
  CRecmgrDatabase& operator=(const CRecmgrDatabase&) = delete;

  // Takes the dictionary path, the name and the opening session's login texts and
  // format version, the security marker of an unsecured database, and makes the two
  // internal sessions; 0 or -1011.
  int32_t Prepare(const char* dictionaryPath, const char* name, const CSession& opening);

  const char* GetDictionaryPath() const { return m_dictionaryPath.get(); }
  const char* GetName() const { return m_name.get(); }
  const char* GetDataPath() const { return m_dataPath.get(); }

  // The name itself when absolute ("\" first or ":" second), else the dictionary path,
  // one "\" and the name; null without memory. Freed with RecmgrRelease.
  char* MakeDataPath(const char* name) const;

  // Under the lock: file.ddf's own row gets `tableId` at 93-94 and its counter plus 1
  // (wrapping) at 95-96; the new counter is remembered. The mapped status.
  int32_t BumpCatalogVersion(uint16_t tableId);

  void Lock() { EnterCriticalSection(&m_lock); }
  void Unlock() { LeaveCriticalSection(&m_lock); }

  CSession* transactionSession() const { return m_transactionSession; }
  CSession* fileSession() const { return m_fileSession; }
  CTvrnFile*& fileSlot(DictionaryFile file) { return m_files[static_cast<size_t>(file)]; }
  RecmgrArray*& listSlot(DatabaseList list) { return m_lists[static_cast<size_t>(list)]; }
  RecordCall& recordCall() { return m_call; }

  const char* securityMarker() const { return m_securityMarker; }
  void setSecurityMarker(const char* marker);
  uint8_t formatVersion() const { return m_formatVersion; }
  void setFormatVersion(uint8_t version) { m_formatVersion = version; }
  bool defaultDb() const { return m_defaultDb; }
  uint16_t catalogueCounter() const { return m_catalogueCounter; }
  void setCatalogueCounter(uint16_t counter) { m_catalogueCounter = counter; }
  const char* databaseUser() const { return m_databaseUser; }
  const char* databasePassword() const { return m_databasePassword; }
  const char* loginUser() const { return m_loginUser; }
  const char* loginPassword() const { return m_loginPassword; }

 private:
  struct TextRelease {
    void operator()(char* text) const noexcept { RecmgrRelease(text); }
  };
  using Text = std::unique_ptr<char, TextRelease>;
  static Text copyText(const char* text);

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
  CTvrnFile* m_files[kDictionaryFileCount] = {};
  RecmgrArray* m_lists[kDatabaseListCount] = {};
  uint16_t m_catalogueCounter = 0;
  uint8_t m_formatVersion = 0;
  bool m_defaultDb = false;
};
