// CSession: the application's unit of work with the record-access library. It holds
// the creation texts, the options, the transaction and savepoint levels, the client
// identifier under which its engine calls run, its security context, and makes
// file-data objects. The library's own sessions are made with session type 0,
// applications' with 4.
//
// The savepoint list is a locked array (recmgr_array.h) of 36-byte entries; the engine
// call of a transaction is made outside its lock. A session is otherwise used by one
// thread at a time, and its calls block until the engine answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "recmgr/client_identifier.h"
#include "recmgr/recmgr_allocated.h"
#include "recmgr/recmgr_array.h"
#include "recmgr/recmgr_session.h"
#include "recmgr/security_context.h"
#include "recmgr/tvrn_file.h"

// One level of the savepoint list: the name (empty for the transaction itself) and the
// identifier the engine gave the level.
struct RecmgrSavepoint {
  static constexpr size_t kNameChars = 30;
  char name[32];
  uint8_t identifier[4];
};
static_assert(sizeof(RecmgrSavepoint) == 36);

class CRecmgrDatabase;
class CTypes;

// The dictionary login of an open: the users catalogue's check of the database user
// and password, 0 when it admits them. Until that catalogue is read the library has
// none, and a secured database is refused; tests put one in.
using RecmgrDictionaryLogin = int32_t (*)(CRecmgrDatabase& database, const char* user, const char* password);
void RecmgrSetDictionaryLogin(RecmgrDictionaryLogin check);

class CSession final : public IRecmgrSession, public RecmgrAllocated {
 public:
  static constexpr size_t kTextChars = 255;
  static constexpr int32_t kAccessModeShared = 2;
  static constexpr int32_t kAccessModeExclusive = 8;

  // A new session in `*session`, or -1011 and none.
  static int32_t Create(const char* user, const char* password, const char* third, uint32_t sessionType,
                        CSession** session, RecordCall& call = RecordCall::binding());

  int32_t EndSession() override;
  int32_t OpenDatabase(const char* server, const char* database, int32_t openMode, IRecmgrDatabase** out,
                       const char* user, const char* password) override;
  int32_t SetOption(int32_t kind, intptr_t value, intptr_t further) override;
  int32_t BeginTransaction(const char* savepoint) override;
  int32_t CommitTransaction(const char* savepoint) override;
  int32_t RollbackTransaction(const char* savepoint) override;
  // A new type catalogue cursor with its handle, described in the record; -1011
  // without memory.
  int32_t GetTypeCatalogInfo(void* cursorInformation) override;
  int32_t StringCompare(const char* text1, int32_t mode, const char* text2, int32_t* result) override;
  int32_t CompareValues(const RecmgrTypeDescription* description1, const RecmgrTypeDescription* description2,
                        int32_t* compatible) override;
  // The session's own type catalogue (made on first use) answers on a
  // RecmgrTypeInformation record.
  int32_t GetTypeInfo(void* typeInformation) override;
  int32_t CreateFileData(IRecmgrFileData** fileData) override;
  // The session's own type catalogue, made on first use (its "Legacy" choice then);
  // null without memory.
  const CTypes* types();

  bool legacy() const { return m_legacy; }
  int32_t openMode() const { return m_openMode; }
  uint8_t fileVersion() const { return m_fileVersion; }
  const char* defaultDir() const { return m_defaultDir; }
  bool useBookmarks() const { return m_useBookmarks; }
  bool msAccessCompatible() const { return m_msAccessCompatible; }
  bool accessCompatibility() const { return m_accessCompatibility; }
  void setAccessCompatibility() { m_accessCompatibility = true; }
  int32_t& triggerDepth() { return m_triggerDepth; }
  CSecurityContext* securityContext() { return m_security.get(); }
  const char* databaseUser() const { return m_databaseUser; }
  const char* databasePassword() const { return m_databasePassword; }
  const char* loginUser() const { return m_loginUser; }
  const char* loginPassword() const { return m_loginPassword; }
  const char* sessionUser() const { return m_user.get(); }
  const char* sessionPassword() const { return m_password.get(); }
  const char* thirdText() const { return m_third.get(); }
  bool savepointFlag() const { return m_savepointFlag; }
  int32_t accessMode() const { return m_accessMode; }
  CTvrnFile& file() { return m_file; }
  RecordCall& recordCall() { return m_call; }
  uint8_t* clientRecord() { return m_clientIdentifier.record(); }
  int32_t savepointCount() const { return RecmgrArrayCount(m_savepoints.get()); }
  // The level at `index` (0 the oldest); false past the last.
  bool savepointAt(int32_t index, RecmgrSavepoint* level);

 private:
  // A reference on the library lock for the session's life.
  struct LibraryLockReference {
    LibraryLockReference();
    ~LibraryLockReference();
  };
  struct ArrayDestroy {
    void operator()(RecmgrArray* array) const noexcept { RecmgrArrayDestroy(array); }
  };
  // A copied creation text; the password's copy is zeroed when freed.
  struct TextRelease {
    void operator()(char* text) const noexcept;
  };
  using Text = std::unique_ptr<char, TextRelease>;

  CSession(const char* user, const char* password, const char* third, uint32_t sessionType, RecordCall& call);
  ~CSession() = default;
  static Text copyText(const char* text);
  void setNamedOption(const char* text);
  // Removes the levels from the newest down to the one `savepoint` names and gives that
  // one's identifier; -4859 when a non-empty name names none.
  int32_t endLevels(const char* savepoint, uint8_t* identifier, bool* found);

  LibraryLockReference m_libraryLock;
  RecordCall& m_call;
  bool m_legacy = false;
  int32_t m_openMode = 0;
  uint8_t m_fileVersion = 0;
  char m_defaultDir[kTextChars + 1] = ".";
  bool m_useBookmarks = false;
  bool m_msAccessCompatible = true;
  bool m_accessCompatibility = false;
  int32_t m_triggerDepth = 0;
  std::unique_ptr<CSecurityContext> m_security;
  char m_databaseUser[kTextChars + 1] = {};
  char m_databasePassword[kTextChars + 1] = {};
  char m_loginUser[kTextChars + 1] = {};
  char m_loginPassword[kTextChars + 1] = {};
  Text m_user;
  Text m_password;
  Text m_third;
  bool m_savepointFlag = true;
  int32_t m_accessMode = kAccessModeShared;
  std::unique_ptr<RecmgrArray, ArrayDestroy> m_savepoints;
  CTvrnFile m_file;
  CClientIdentifier m_clientIdentifier;
  CTypes* m_types = nullptr;  // the session's own catalogue, made on first use
};
