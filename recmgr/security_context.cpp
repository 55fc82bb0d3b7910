/*
 * Keeps one login with the database security component and answers access checks through it. The
 * given texts are cut into fixed arrays, and the wide copies made from those arrays are what Login
 * passes to the manager, which Connect creates on demand. The handle from a successful login is
 * shared state: CheckAccess and the logout in Release pass it back. Results other than S_OK become
 * record-access codes through RecmgrMapSecurityResult. Release empties the user name, so Login
 * refuses afterwards until SetCredentialsAndLogin stores new texts.
 */
#include "recmgr/security_context.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "classlib/unknown.h"
#include "core/vq_com.h"
#include "core/vq_string.h"
#include "platform/components/dbsecurity/dbsecurity.h"
#include "recmgr/status_codes.h"

namespace {

using velqor::dbsecurity::IDbCsiManager;
using velqor::dbsecurity::IDbCsiProxyCreator;
using velqor::dbsecurity::IID_IDbCsiManager;
using velqor::dbsecurity::IID_IDbCsiManagerSecond;
using velqor::dbsecurity::IID_IDbCsiProxyCreator;
using velqor::dbsecurity::kManagerProgId;
using velqor::dbsecurity::kProxyCreatorProgId;

// The values the manager's login and check take in their unnamed positions.
constexpr int32_t kLoginKind = 2;
constexpr int32_t kCheckKind = 2;
// Or-ed into the requested mode, so a read (1) goes out as 0x801.
constexpr uint32_t kAccessOwnerCheck = 0x800;
constexpr uint32_t kAccessRead = 1;

constexpr uint32_t kFacilityFull = 0x80530000;
constexpr uint32_t kFacility = 0x00530000;
constexpr int32_t kComponentCodesFrom = 11000;
constexpr int32_t kManagerStatusBias = 4999;

// The cast down holds because Connect stores in m_manager a pointer it requested as IDbCsiManager.
IDbCsiManager* manager(IVQUnknown* unknown) { return static_cast<IDbCsiManager*>(unknown); }

// Copies at most `chars` characters of `text` (none: empty) and terminates.
void copyCut(char* to, const char* text, size_t chars) {
  // The target needs room for `chars` + 1 bytes. The text needs no terminator if it has at least
  // `chars` characters, because strnlen stops there.
  size_t n = text ? strnlen(text, chars) : 0;
  std::memcpy(to, text ? text : "", n);
  to[n] = '\0';
}

}  // namespace

char16_t* RecmgrAnsiToWide(const char* text) {
  const char* from = text ? text : "";
  // A first call without a target measures the text, so the allocation is sized in UTF-16 units
  // and not in source bytes.
  size_t units = VQAnsiToUnicode(nullptr, from, 0);
  auto* wide = static_cast<char16_t*>(RecmgrAllocate((units + 1) * sizeof(char16_t)));
  VQAnsiToUnicode(wide, from, units + 1);
  wide[units] = u'\0';
  return wide;
}

void RecmgrFreeWide(char16_t* text) {
  if (!text) return;
  // The wipe runs up to the terminator and has to come before the release. A plain memset of
  // memory about to be freed could be optimised away.
  explicit_bzero(text, std::char_traits<char16_t>::length(text) * sizeof(char16_t));
  RecmgrRelease(text);
}

int32_t RecmgrMapSecurityResult(uint32_t result, int32_t refusal) {
  uint32_t remainder = result;
  // The pattern with bit 31 is tested first because such a value also matches the shorter one,
  // which would leave bit 31 in the remainder.
  if ((remainder & kFacilityFull) == kFacilityFull) {
    remainder &= ~kFacilityFull;
  } else if ((remainder & kFacility) == kFacility) {
    remainder &= ~kFacility;
  }
  // Bit 15 marks a negative 16-bit code, which is sign-extended: 0x8053FFF6 leaves 0xFFF6 and
  // answers -10.
  if (remainder & 0x8000) return int32_t(remainder | 0xFFFF0000);
  // Held in 64 bits, since a remainder of 0x80000000 is the lowest int32_t and subtracting the
  // bias from it would overflow.
  int64_t value = int32_t(remainder);
  if (value >= kComponentCodesFrom) return kRecmgrLoginComponentFailed;
  // 0x80531389 leaves 5001, so RecmgrMapStatus gets 2. Remainders up to 4999 give 0 here, and the
  // next test decides whether that may stand.
  int32_t code = value - kManagerStatusBias > 0 ? RecmgrMapStatus(int32_t(value - kManagerStatusBias)) : 0;
  // A failure of the component model (bit 31) is never success, whatever its remainder.
  if (code == 0 && (result & 0x80000000u)) return refusal;
  return code;
}

CSecurityContext::CSecurityContext(const char* user, const char* password, const char* database,
                                   const char* server) {
  // Compared before the name is cut and with regard to case. SetCredentialsAndLogin does not
  // decide it again, so the answer holds until Release clears it.
  m_isMaster = user && std::strcmp(user, "Master") == 0;
  store(user, password, database, server);
  makeWideCopies();
}

CSecurityContext::~CSecurityContext() {
  // Harmless after an explicit Release, which leaves the manager pointers null, so there is no
  // second logout.
  Release();
  explicit_bzero(m_password, sizeof m_password);
}

void CSecurityContext::store(const char* user, const char* password, const char* database, const char* server) {
  copyCut(m_user, user, kUserChars);
  copyCut(m_password, password, kPasswordChars);
  // The at sign goes before the cut, so the 20 characters are counted from the one after it.
  copyCut(m_database, database && database[0] == '@' ? database + 1 : database, kDatabaseChars);
  // A null server keeps the stored one, whereas a null user, password or database empties its
  // field.
  if (server) copyCut(m_server, server, kServerChars);
}

void CSecurityContext::setServer(const char* server) { copyCut(m_server, server ? server : "", kServerChars); }

// Overwrites the three pointers without freeing them, so an earlier set has to be freed first.
void CSecurityContext::makeWideCopies() {
  try {
    m_wideUser = RecmgrAnsiToWide(m_user);
    m_widePassword = RecmgrAnsiToWide(m_password);
    m_wideDatabase = RecmgrAnsiToWide(m_database);
  } catch (const std::bad_alloc&) {
    freeWideCopies();  // the copies made so far; a constructor that throws runs no destructor
    throw;
  }
}

void CSecurityContext::freeWideCopies() {
  RecmgrFreeWide(m_wideUser);
  RecmgrFreeWide(m_widePassword);
  RecmgrFreeWide(m_wideDatabase);
  m_wideUser = m_widePassword = m_wideDatabase = nullptr;
}

int32_t CSecurityContext::Connect() {
  // A half-made connection of an earlier try goes first.
  if (m_second) m_second->Release();
  if (m_manager) m_manager->Release();
  m_second = m_manager = nullptr;

  IDbCsiProxyCreator* proxy = nullptr;
  if (VQComCreateObjectByProgID(kProxyCreatorProgId, nullptr, &IID_IDbCsiProxyCreator, reinterpret_cast<void**>(&proxy)) !=
          S_OK ||
      !proxy) {
    return kRecmgrSecurityComponentMissing;
  }
  IVQUnknown* context = nullptr;
  proxy->CreateContext(&context);
  char16_t* server = RecmgrAnsiToWide(m_server);
  proxy->SetContextProperty(context, u"server", server);
  RecmgrFreeWide(server);
  void* made = nullptr;
  HRESULT created = proxy->CreateComponent(kManagerProgId, 0, &IID_IDbCsiManager, &made, context);
  // The context and the proxy are released before the result is examined, so neither exit below
  // has to do it.
  if (context) context->Release();
  proxy->Release();
  if (created != S_OK || !made) return kRecmgrSecurityComponentMissing;
  m_manager = static_cast<IDbCsiManager*>(made);
  void* second = nullptr;
  // A failure here leaves m_manager set and m_second null. Login tests both pointers, so its next
  // try connects again and drops this half.
  if (m_manager->QueryInterface(IID_IDbCsiManagerSecond, &second) != S_OK || !second) return kRecmgrSecurityComponentMissing;
  m_second = static_cast<IVQUnknown*>(second);
  return 0;
}

int32_t CSecurityContext::Login() {
  if (m_user[0] == '\0') return kRecmgrLoginRefused;
  if (!m_manager || !m_second) {
    int32_t status = Connect();
    if (status != 0) return status;
  }
  uint64_t handle = 0;
  HRESULT result = manager(m_manager)->Login(m_wideDatabase, m_wideUser, m_widePassword, 0, kLoginKind, 0, &handle);
  if (result == S_OK) {
    // The handle and the flag change together, and only on success.
    m_loginHandle = handle;
    m_notLoggedIn = false;
    return 0;
  }
  return RecmgrMapSecurityResult(uint32_t(result), kRecmgrLoginRefused);
}

int32_t CSecurityContext::SetCredentialsAndLogin(const char* user, const char* password, const char* database,
                                                 const char* server) {
  freeWideCopies();
  // Login reads the wide copies and not the byte arrays, so they have to be rebuilt after the new
  // texts are stored.
  store(user, password, database, server);
  makeWideCopies();
  return Login();
}

int32_t CSecurityContext::CheckAccess(int32_t objectId, int32_t itemId, uint32_t accessMode, const char* ownerName,
                                      int32_t ownerGiven, int32_t tableKind) {
  if (m_notLoggedIn || !m_manager) return 0;
  // The exemption needs a mode of exactly 1 and table kind 1 or 3. For another user's table Master
  // sends 1 for kind 1, but 0x801 for kind 2 and 0x802 for mode 2.
  bool masterReading = m_isMaster && (tableKind == 1 || tableKind == 3) && accessMode == kAccessRead;
  if (ownerName && ownerName[0] != '\0' && ownerGiven == 0 && !masterReading) accessMode |= kAccessOwnerCheck;
  HRESULT result = manager(m_manager)->CheckAccess(m_loginHandle, kCheckKind, objectId, itemId, accessMode);
  return result == S_OK ? 0 : RecmgrMapSecurityResult(uint32_t(result), kRecmgrAccessRefused);
}

void CSecurityContext::Release() {
  freeWideCopies();
  if (m_manager) {
    // The logout needs the manager alive and the handle intact, so it precedes both the release
    // and the reset.
    manager(m_manager)->Logout(m_loginHandle);
    m_manager->Release();
  }
  if (m_second) m_second->Release();
  m_manager = m_second = nullptr;
  m_loginHandle = 0;
  m_isMaster = false;
  m_user[0] = m_database[0] = '\0';
  explicit_bzero(m_password, sizeof m_password);
}
