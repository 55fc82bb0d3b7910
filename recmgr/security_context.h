// CSecurityContext: a session's login with the outside database security manager, and
// the access checks of its open tables through that login. Without a login in force
// (no manager installed, or none logged in) every check is allowed, so a system without
// the manager works unchanged.
//
// The texts are kept as bytes (user 30, password 8, database 20 without a leading at
// sign, server 63 characters) and as wide copies for the manager. Password copies are
// zeroed when freed and never logged. Used by its session's thread; the manager's calls
// block until they answer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recmgr/recmgr_allocated.h"

struct IVQUnknown;

inline constexpr int32_t kRecmgrSecurityComponentMissing = -1101;
inline constexpr int32_t kRecmgrLoginRefused = -1903;
inline constexpr int32_t kRecmgrAccessRefused = -1810;

// A heap UTF-16 copy of `text` (none: an empty one), through the core runtime's
// conversion; free it with RecmgrFreeWide. Throws std::bad_alloc.
char16_t* RecmgrAnsiToWide(const char* text);
// Frees a copy of RecmgrAnsiToWide, zeroing it first (copies of passwords among them).
void RecmgrFreeWide(char16_t* text);

// The record-access code of a manager result other than 0 (see the .cpp); `refusal`
// stands in where a failure of the component model would otherwise map to success.
int32_t RecmgrMapSecurityResult(uint32_t result, int32_t refusal);

class CSecurityContext : public RecmgrAllocated {
 public:
  static constexpr size_t kUserChars = 30;
  static constexpr size_t kPasswordChars = 8;
  static constexpr size_t kDatabaseChars = 20;
  static constexpr size_t kServerChars = 63;

  // Missing texts count as empty; is-Master is whether `user` is exactly "Master".
  CSecurityContext(const char* user, const char* password, const char* database, const char* server);
  ~CSecurityContext();
  CSecurityContext(const CSecurityContext&) = delete;
  CSecurityContext& operator=(const CSecurityContext&) = delete;

  int32_t Connect();
  int32_t Login();
  int32_t SetCredentialsAndLogin(const char* user, const char* password, const char* database, const char* server);
  int32_t CheckAccess(int32_t objectId, int32_t itemId, uint32_t accessMode, const char* ownerName,
                      int32_t ownerGiven, int32_t tableKind);
  // Logs out and lets go of the manager; the server and the not-logged-in flag stay.
  void Release();

  bool isMaster() const { return m_isMaster; }
  bool notLoggedIn() const { return m_notLoggedIn; }
  const char* user() const { return m_user; }
  const char* database() const { return m_database; }
  const char* server() const { return m_server; }
  // The server an opening found for its database (cut to 63 characters).
  void setServer(const char* server);

 private:
  void store(const char* user, const char* password, const char* database, const char* server);
  void makeWideCopies();
  void freeWideCopies();

  char16_t* m_wideUser = nullptr;
  char16_t* m_widePassword = nullptr;
  char16_t* m_wideDatabase = nullptr;
  bool m_isMaster = false;
  bool m_notLoggedIn = true;
  char m_user[kUserChars + 1] = {};
  char m_password[kPasswordChars + 1] = {};
  char m_database[kDatabaseChars + 1] = {};
  char m_server[kServerChars + 1] = {};
  uint64_t m_loginHandle = 0;
  IVQUnknown* m_manager = nullptr;
  IVQUnknown* m_second = nullptr;
};
