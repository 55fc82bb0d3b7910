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

#include <string>
#include <vector>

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

 private:
  vcl::TCriticalSection* lock_ = nullptr;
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

  // The operations called, in order: "StartSession(1)", "LockSession", ...
  const std::vector<std::string>& Calls() const { return calls_; }
  int LockDepth() const { return lock_depth_; }

 private:
  bool engine_session_ = false;
  int lock_depth_ = 0;
  std::vector<std::string> calls_;
};

class TOtherFakeSession : public TFakeSession {
 public:
  using inherited = TFakeSession;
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
