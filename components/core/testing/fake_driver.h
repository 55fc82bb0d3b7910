// A driver of the abstract session classes for the package's tests: TFakeSessionList
// (its lock a vcl::TCriticalSection, its default session made on first use and named
// "FakeDefault"), TFakeSession (every abstract operation filled: the engine session is
// a flag, LockSession and UnlockSession take the list's lock, each operation is logged)
// and TOtherFakeSession (a session class of a second driver, in the same list).
//
// FakeDriver makes the list that fake sessions join and frees it, with the sessions
// still in it, when it goes. One driver at a time; sessions belong to the test's
// thread, the list's lock may be taken from any.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "components/core/database.h"
#include "components/core/session.h"
#include "components/core/session_list.h"

namespace vcl {
class TCriticalSection;
}

namespace vl::testing {

class TFakeSessionList : public TVlAbsSessionList {
 public:
  using inherited = TVlAbsSessionList;

  void InitCriticalSection() override;
  void DestroyCriticalSection() override;
  TVlAbsSession* GetDefaultSession() override;
  TVlAbsSession* CreateSession() override;

  vcl::TCriticalSection* Lock() const { return lock_; }
  // True: GetDefaultSession answers the default session that lives, or nil.
  void SetNoDefault(bool value) { no_default_ = value; }

 private:
  vcl::TCriticalSection* lock_ = nullptr;
  bool no_default_ = false;
  TVlAbsSession* default_ = nullptr;
};

class TFakeSession : public TVlAbsSession {
 public:
  using inherited = TVlAbsSession;

  void CloseDatabaseHandle(TVlAbsDatabase* database) override;
  void GetSessionParams(vcl::TStrings* list) override;
  bool IsHandleNull() override { return !engine_session_; }
  void LockSession() override;
  void UnlockSession() override;
  bool IsValidDataSet(vcl::TComponent* component) override;
  bool IsValidDatabase(vcl::TComponent* component) override;
  TVlAbsDatabase* CreateDatabase(TVlAbsSession* owner) override;
  TVlAbsSessionList* GetSessions() override;
  TVlAbsSession* GetDefaultSession() override;
  void RealDropAlias(const vcl::String& alias_name) override;
  bool DecodeAliasParams(const vcl::AnsiString& alias_name, vcl::TStrings* params, bool is_add,
                         vcl::TStringList* decoded) override;
  void SaveAlias(const vcl::String& alias_name, vcl::TStrings* params, bool is_add) override;
  void StartSession(bool value) override;
  void AddStandardAlias(const vcl::String& alias_name, const vcl::String& path) override;
  void GetAliasNames(vcl::TStrings* list) override;
  void GetAliasParams(const vcl::AnsiString& alias_name, vcl::TStrings* list) override;
  void GetTableNames(const vcl::AnsiString& database_name, const vcl::AnsiString& pattern, bool extensions,
                     bool system_tables, vcl::TStrings* list) override;
  void GetStoredProcNames(const vcl::AnsiString& database_name, vcl::TStrings* list) override;

  // The operations called, in order: "StartSession(1)", "LockSession", ...; the
  // tests and the fake databases add their own lines.
  const std::vector<std::string>& Calls() const { return calls_; }
  void Log(std::string line) { calls_.push_back(std::move(line)); }
  void ClearCalls() { calls_.clear(); }
  int LockDepth() const { return lock_depth_; }

  // The configuration aliases: GetAliasNames lists them, GetAliasParams reads them
  // (an unknown name raises), SaveAlias writes them and RealDropAlias drops them.
  std::map<vcl::AnsiString, std::vector<vcl::String>>& Aliases() { return aliases_; }
  // SaveAlias of these names raises EDatabaseError.
  std::set<vcl::AnsiString>& FailingSaves() { return failing_saves_; }
  void SetAliasNamesFail(bool value) { alias_names_fail_ = value; }
  // What DecodeAliasParams answers (it copies the lines in any case).
  void SetDecodeAnswer(bool value) { decode_answer_ = value; }
  TAliasList* SessionAliases() const { return FSessionAliases; }
  TAliasList* ModifiedAliases() const { return FModifiedAliases; }

 private:
  bool engine_session_ = false;
  bool alias_names_fail_ = false;
  bool decode_answer_ = true;
  std::map<vcl::AnsiString, std::vector<vcl::String>> aliases_;
  std::set<vcl::AnsiString> failing_saves_;
  int lock_depth_ = 0;
  std::vector<std::string> calls_;
};

class TOtherFakeSession : public TFakeSession {
 public:
  using inherited = TFakeSession;
};

class TFakeDatabase : public TVlAbsDatabase {
 public:
  using inherited = TVlAbsDatabase;

  void EndTransaction(TTransEnd trans_end) override;
  bool IsHandleNull() override { return !handle_; }
  // The first fake session on the owner (or the owner itself), else the default one.
  TVlAbsSession* GetOwnerSession(vcl::TComponent* owner) override;
  TVlAbsSessionList* GetSessions() override;
  TVlAbsSession* GetDefaultSession() override;
  void StartTransaction() override;

  // The session's CloseDatabaseHandle.
  void DropHandle() { handle_ = false; }
  // The next `count` engine opens refuse the login.
  void RefuseLogins(int count) { refusals_ = count; }
  // The password of each engine open, in order.
  const std::vector<vcl::AnsiString>& OpenPasswords() const { return open_passwords_; }
  // As a driver that took its handle from another database: connected at once.
  void AcquireHandle() {
    FAcquiredHandle = true;
    handle_ = true;
  }

  using inherited::CheckDatabaseAlias;
  using inherited::CheckSessionName;

 protected:
  void DoConnect() override;
  void DoDisconnect() override;

 private:
  // Logs on the session when it is a fake one.
  void Log(std::string line);
  bool EngineOpen(const vcl::AnsiString& password);

  bool handle_ = false;
  int refusals_ = 0;
  std::vector<vcl::AnsiString> open_passwords_;
};

class FakeDriver {
 public:
  FakeDriver();
  ~FakeDriver();
  FakeDriver(const FakeDriver&) = delete;
  FakeDriver& operator=(const FakeDriver&) = delete;

  TFakeSessionList* Sessions() const { return list_; }

 private:
  TFakeSessionList* list_ = nullptr;
};

// The list of the FakeDriver alive.
TFakeSessionList* FakeSessions();

}  // namespace vl::testing
