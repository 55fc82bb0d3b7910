/*
 * Carries out a session's work: opening databases with their logins, options, transactions with
 * savepoints, type information and comparisons. Create builds a session and EndSession shuts down
 * its parts and deletes it, so nothing may use it after that. Opening a database splits the
 * credentials, shares or opens the database, then weighs a dictionary login against the security
 * manager's. The savepoint list mirrors the levels the file engine holds: a begin asks the engine
 * and then appends, while commit and rollback take levels off the list and hand the engine the
 * identifier found there. Options set earlier choose the lock bias of a begin.
 */
#include "recmgr/session.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <new>

#include "recmgr/compare_handles.h"
#include "recmgr/dict/recmgr_table.h"
#include "recmgr/dict/types.h"
#include "recmgr/engine_capabilities.h"
#include "recmgr/file_data.h"
#include "recmgr/login_split.h"
#include "recmgr/open_databases.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/recmgr_sem.h"
#include "recmgr/status_codes.h"

namespace {

enum : int32_t { kOptionAccessMode = 2, kOptionNamed = 3, kOptionSavepointFlag = 6 };

constexpr int32_t kSavepointRoom = 10;

// Lock biases of a transaction's begin, by access mode and savepoint flag.
constexpr uint32_t kBiasShared = 1000;
// These two apply when the access mode is not shared; the savepoint flag chooses between them.
constexpr uint32_t kBiasSavepoints = 300;
constexpr uint32_t kBiasNoSavepoints = 400;

constexpr uint8_t kSequenceSignature = 0xAC;
// The weights start at this offset and are indexed by the byte itself, so the weight of "A" (65)
// is byte 74 of the sequence.
constexpr size_t kSequenceWeights = 9;

// Equal without regard to ASCII case; the names are the caller's own bytes.
bool sameName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // Unsigned and folded by hand, so the result depends neither on the locale nor on the sign of
    // char. Bytes above 127 equal only themselves.
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// A savepoint name as the list keeps it: cut to 30 characters, none becomes empty.
void listName(char* to, const char* name) {
  size_t n = name ? strnlen(name, RecmgrSavepoint::kNameChars) : 0;
  // Clears the whole field, so `to` must be as large as RecmgrSavepoint::name. The clearing also
  // supplies the terminator.
  std::memset(to, 0, sizeof RecmgrSavepoint::name);
  if (n) std::memcpy(to, name, n);
}

// A decimal or hexadecimal value of an option text, clamped to 32 bits.
int32_t optionNumber(const char* text, int base) {
  // strtoll gives 0 for a text without digits and stops at its own limits on overflow, so each
  // text yields some value.
  long long v = std::strtoll(text, nullptr, base);
  return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

locale_t cLocale() {
  // Created on first use and kept for the process, so the comparison does not change with
  // setlocale.
  static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  return c;
}

// Compares by the weights of a loaded sequence; false when `handle` names none, or one
// without the sequence signature. Apart from the byte compare, whose frame stays small.
bool compareBySequence(uint32_t handle, const unsigned char* a, const unsigned char* b, int32_t* answer) {
  // Works on a copy, so the comparison does not depend on the handle's sequence staying loaded
  // meanwhile.
  uint8_t sequence[kRecmgrSequenceBytes];
  if (!RecmgrCompareHandleCopy(handle, sequence) || sequence[0] != kSequenceSignature) return false;
  const uint8_t* weight = sequence + kSequenceWeights;
  size_t n = std::min(std::strlen(reinterpret_cast<const char*>(a)), std::strlen(reinterpret_cast<const char*>(b)));
  *answer = 0;
  // Index n is included, so the shorter text's terminator takes part by its weight: "AB" against
  // "ABC" is decided by weight[0] against the weight of "C". If those are equal, the texts count
  // as equal.
  for (size_t i = 0; i <= n && *answer == 0; ++i) {
    if (weight[a[i]] != weight[b[i]]) *answer = weight[a[i]] < weight[b[i]] ? -1 : 1;
  }
  return true;
}

// Copies at most `chars` characters and terminates.
void copyCut(char* to, const char* text, size_t chars) {
  // Unlike listName this takes no null text, and the target needs `chars` + 1 bytes.
  size_t n = strnlen(text, chars);
  std::memcpy(to, text, n);
  to[n] = '\0';
}

// Null until RecmgrSetDictionaryLogin installs a check. Atomic, because sessions may read it while
// another thread sets it.
std::atomic<RecmgrDictionaryLogin> dictionaryLogin{nullptr};

}  // namespace

CSession::LibraryLockReference::LibraryLockReference() {
  // When the constructor throws, the destructor does not run, so a release is always paired with
  // an acquire that succeeded.
  if (!RecmgrLibraryLockAcquire()) throw std::bad_alloc();
}

CSession::LibraryLockReference::~LibraryLockReference() { RecmgrLibraryLockRelease(); }

void CSession::TextRelease::operator()(char* text) const noexcept {
  // The length is found and the text wiped while the memory is still owned, since these texts
  // include the session password.
  explicit_bzero(text, std::strlen(text));
  RecmgrRelease(text);
}

CSession::Text CSession::copyText(const char* text) {
  // A null text becomes an empty copy, so the stored texts can be read without a null test.
  const char* from = text ? text : "";
  size_t n = std::strlen(from);
  Text copy(static_cast<char*>(RecmgrAllocate(n + 1)));
  std::memcpy(copy.get(), from, n + 1);
  return copy;
}

int32_t CSession::Create(const char* user, const char* password, const char* third, uint32_t sessionType,
                         CSession** session, RecordCall& call) {
  if (!session) return kRecmgrNoMemory;
  *session = nullptr;
  try {
    *session = new CSession(user, password, third, sessionType, call);
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  return 0;
}

CSession::CSession(const char* user, const char* password, const char* third, uint32_t sessionType,
                   RecordCall& call)
    : m_call(call), m_file(call), m_clientIdentifier(sessionType) {
  m_file.Init(m_clientIdentifier.record());
  try {
    // The third text is passed as the context's database. No server is known yet, so it stays
    // empty.
    m_security.reset(new CSecurityContext(user, password, third, nullptr));
  } catch (const std::bad_alloc&) {
    m_security.reset();  // the session works on without one
  }
  m_savepoints.reset(RecmgrArrayNew(kSavepointRoom, int32_t(sizeof(RecmgrSavepoint)), 0, 0));
  // The array function reports failure by null. Throwing turns it into the out-of-memory status
  // that Create answers.
  if (!m_savepoints) throw std::bad_alloc();
  m_user = copyText(user);
  m_password = copyText(password);
  m_third = copyText(third);
  m_file.Reset();  // a fresh start for the identity; its status does not matter
}

int32_t CSession::EndSession() {
  // The type catalogue was made with a pointer to this session, so it is closed while the session
  // is still whole.
  if (m_types) m_types->Close();
  m_types = nullptr;
  m_file.Stop();
  // Logs out at the security manager if one was reached. The session runs without a context when
  // its allocation failed.
  if (m_security) m_security->Release();
  explicit_bzero(m_databasePassword, sizeof m_databasePassword);
  explicit_bzero(m_loginPassword, sizeof m_loginPassword);
  // Requires a session made with new, as Create does. No member may be touched after this.
  delete this;
  return 0;
}

void RecmgrSetDictionaryLogin(RecmgrDictionaryLogin check) { dictionaryLogin.store(check); }

int32_t CSession::OpenDatabase(const char* server, const char* database, int32_t openMode, IRecmgrDatabase** out,
                               const char* user, const char* password) {
  if (out) *out = nullptr;
  // Both texts are split in the same way, into a database part and a login part. The database
  // parts serve the checks below.
  RecmgrSplitLogin(user, m_databaseUser, m_loginUser);
  RecmgrSplitLogin(password, m_databasePassword, m_loginPassword);
  char checkUser[CSecurityContext::kUserChars + 1];
  char checkPassword[CSecurityContext::kPasswordChars + 1];
  copyCut(checkUser, m_databaseUser, CSecurityContext::kUserChars);
  copyCut(checkPassword, m_databasePassword, CSecurityContext::kPasswordChars);

  CRecmgrDatabase* opened = nullptr;
  // May hand back a database that is already open, so the login checks below run for a shared one
  // too.
  int32_t status = RecmgrOpenOrShareDatabase(*this, server, database, openMode, &opened);
  if (status != 0) {
    explicit_bzero(checkPassword, sizeof checkPassword);
    return status;
  }
  // Loaded once, so the pointer tested and the pointer called are the same even if another thread
  // replaces the check.
  const RecmgrDictionaryLogin check = dictionaryLogin.load();
  // Stays 0 for an unsecured database when no check is installed, and the opening then succeeds
  // whatever the manager says.
  int32_t dictionary = 0;
  if (check) {
    dictionary = check(*opened, m_databaseUser, m_databasePassword);
  } else if (opened->IsSecured()) {
    // A check that cannot run is no login.
    explicit_bzero(checkPassword, sizeof checkPassword);
    opened->Close();
    return kRecmgrNoTableGiven;
  }
  // Starts as a failure. With no manager in play the dictionary's answer alone decides.
  int32_t login = kRecmgrSecurityComponentMissing;
  if (TvrnIsVersion850() && m_security) {
    // The server comes from the context of the database's transaction session, which need not be
    // this one. Without that context the empty text clears the server stored earlier.
    CSecurityContext* found = opened->transactionSession()->securityContext();
    login = m_security->SetCredentialsAndLogin(checkUser, checkPassword, opened->GetName(),
                                               found ? found->server() : "");
  }
  explicit_bzero(checkPassword, sizeof checkPassword);
  // Handed out only with 0: a caller that sees a failure closes nothing.
  if (dictionary != 0 && login != 0) {
    opened->Close();
    return dictionary;
  }
  opened->SetUserName(m_databaseUser);
  if (out) *out = opened;
  return 0;
}

int32_t CSession::GetTypeCatalogInfo(void* cursorInformation) {
  if (!cursorInformation) return kRecmgrNoHandleSlot;
  CTypes* types = nullptr;
  try {
    // A separate catalogue object for this call, not the one kept in m_types. If `new` itself
    // throws, the pointer is still null and the handler closes nothing.
    types = new CTypes(this);
    const uint32_t handle = types->TakeHandle();
    types->Describe(static_cast<RecmgrCursorInformation*>(cursorInformation), handle);
  } catch (const std::bad_alloc&) {
    if (types) types->Close();
    return kRecmgrNoMemory;
  }
  return 0;
}

const CTypes* CSession::types() {
  // Made on first use and kept until EndSession closes it. A failed allocation is not remembered,
  // so the next call tries again.
  if (!m_types) {
    try {
      m_types = new CTypes(this);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return m_types;
}

int32_t CSession::GetTypeInfo(void* typeInformation) {
  if (!typeInformation) return kRecmgrNoHandleSlot;
  const CTypes* catalogue = types();
  if (!catalogue) return kRecmgrNoMemory;
  return catalogue->GetTypeInfo(static_cast<RecmgrTypeInformation*>(typeInformation));
}

// --- Options.

int32_t CSession::SetOption(int32_t kind, intptr_t value, intptr_t) {
  switch (kind) {
    case kOptionAccessMode: {
      int32_t mode = int32_t(value);
      // A value that is neither mode is reported and the earlier mode stays in force.
      if (mode != kAccessModeShared && mode != kAccessModeExclusive) return kRecmgrOptionsIgnored;
      m_accessMode = mode;
      return 0;
    }
    case kOptionNamed:
      // For this kind the integer carries the address of a terminated "Name,Value" text.
      if (value) setNamedOption(reinterpret_cast<const char*>(value));
      return 0;
    case kOptionSavepointFlag:
      m_savepointFlag = int32_t(value) != 0;
      return 0;
    default:
      // Unknown kinds are accepted without effect, so the status does not tell whether an option
      // exists.
      return 0;
  }
}

void CSession::setNamedOption(const char* text) {
  // Split a copy: the caller's text may be read-only.
  size_t length = std::strlen(text);
  RecmgrBuffer copy = RecmgrMakeBuffer(length + 1);
  char* name = reinterpret_cast<char*>(copy.get());
  std::memcpy(name, text, length + 1);
  char* comma = std::strchr(name, ',');
  // A text without a comma or with an empty value changes nothing and is not reported.
  if (!comma || comma[1] == '\0' || comma[1] == ',') return;
  *comma = '\0';
  char* value = comma + 1;
  // Whatever follows a second comma is dropped: "OpenMode,-4,x" sets OpenMode from "-4".
  if (char* end = std::strchr(value, ',')) *end = '\0';

  if (sameName(name, "DefaultDir")) {
    size_t n = strnlen(value, kTextChars);
    std::memcpy(m_defaultDir, value, n);
    m_defaultDir[n] = '\0';
  } else if (sameName(name, "Legacy")) {
    m_legacy = optionNumber(value, 10) != 0;
  } else if (sameName(name, "OpenMode")) {
    int32_t mode = optionNumber(value, 10);
    // Positive values count as 0, so the stored mode is zero or negative.
    m_openMode = mode < 0 ? mode : 0;
  } else if (sameName(name, "File Version")) {
    // Read as hexadecimal and stripped of its last digit: "0950" is 0x950 and is stored as 0x95.
    m_fileVersion = uint8_t(optionNumber(value, 16) / 16);
  } else if (sameName(name, "UseBookmarks")) {
    m_useBookmarks = optionNumber(value, 10) != 0;
  } else if (sameName(name, "MSAccessCompatible")) {
    m_msAccessCompatible = optionNumber(value, 10) != 0;
  }
}

// --- Transactions and savepoints.

bool CSession::savepointAt(int32_t index, RecmgrSavepoint* level) {
  return RecmgrArrayGetAt(m_savepoints.get(), level, index) == 0;
}

int32_t CSession::BeginTransaction(const char* savepoint) {
  RecmgrSavepoint level{};
  listName(level.name, savepoint);
  // A null name skips the test, so unnamed levels can nest. An empty but non-null name is tested
  // and clashes with an unnamed level, whose listed name is empty too.
  if (savepoint) {
    RecmgrArray* list = m_savepoints.get();
    // The lock covers the whole scan, so the indexes stay in step with the list. The scan ends at
    // the first index that has no entry.
    RecmgrArrayLock(list);
    bool inUse = false;
    RecmgrSavepoint held{};
    for (int32_t i = 0; !inUse && RecmgrArrayGetAt(list, &held, i) == 0; ++i) inUse = sameName(held.name, level.name);
    RecmgrArrayUnlock(list);
    if (inUse) return kRecmgrSavepointExists;
  }
  uint32_t bias = m_accessMode == kAccessModeShared ? kBiasShared
                  : m_savepointFlag                 ? kBiasSavepoints
                                                    : kBiasNoSavepoints;
  // The engine is asked before the list changes, so a refused begin leaves no entry. The
  // identifier it is given to fill is what a later commit or rollback passes back.
  int32_t status = RecmgrFileStatus(m_file.BeginTransaction(bias, level.identifier));
  if (status != 0) return status;
  if (RecmgrArrayAppend(m_savepoints.get(), &level) != 0) {
    // The engine must hold no level that the list does not: undo the one just begun.
    m_file.AbortTransaction(level.identifier);
    return kRecmgrNoMemory;
  }
  return 0;
}

// Finds the level that a commit or rollback ends and takes it and the newer ones off the list.
// `found` tells the caller whether to pass the identifier or to end the whole transaction.
int32_t CSession::endLevels(const char* savepoint, uint8_t* identifier, bool* found) {
  char name[sizeof RecmgrSavepoint::name];
  listName(name, savepoint);
  RecmgrArray* list = m_savepoints.get();
  RecmgrArrayLock(list);
  int32_t count = RecmgrArrayCount(list);
  int32_t at = -1;
  RecmgrSavepoint level{};
  // Searches from the newest level, so among several unnamed levels the innermost is the one
  // ended.
  for (int32_t i = count - 1; i >= 0; --i) {
    if (RecmgrArrayGetAt(list, &level, i) == 0 && sameName(level.name, name)) {
      at = i;
      break;
    }
  }
  // An unknown name removes nothing. Having no name and no unnamed level is not an error but means
  // the whole transaction.
  if (at < 0 && name[0] != '\0') {
    RecmgrArrayUnlock(list);
    return kRecmgrSavepointUnknown;
  }
  *found = at >= 0;
  if (*found) std::memcpy(identifier, level.identifier, sizeof level.identifier);
  // With levels A, B and C, ending B removes C and then B and keeps A. With no level found the
  // bound is 0 and the list is emptied. Going from the end keeps the remaining indexes valid.
  for (int32_t i = count - 1; i >= std::max(at, 0); --i) RecmgrArrayRemoveAt(list, i);
  RecmgrArrayUnlock(list);
  return 0;
}

int32_t CSession::CommitTransaction(const char* savepoint) {
  uint8_t identifier[4] = {};
  bool found = false;
  if (int32_t status = endLevels(savepoint, identifier, &found); status != 0) return status;
  // A null identifier tells the engine to end the transaction as a whole, to match the emptied
  // list.
  return RecmgrFileStatus(m_file.EndTransaction(found ? identifier : nullptr));
}

int32_t CSession::RollbackTransaction(const char* savepoint) {
  uint8_t identifier[4] = {};
  bool found = false;
  if (int32_t status = endLevels(savepoint, identifier, &found); status != 0) return status;
  return RecmgrFileStatus(m_file.AbortTransaction(found ? identifier : nullptr));
}

// --- Comparisons.

int32_t CSession::StringCompare(const char* text1, int32_t mode, const char* text2, int32_t* result) {
  // Null texts count as empty. The bytes are unsigned because compareBySequence uses them as
  // indexes into the weights.
  const auto* a = reinterpret_cast<const unsigned char*>(text1 ? text1 : "");
  const auto* b = reinterpret_cast<const unsigned char*>(text2 ? text2 : "");
  int32_t answer = 0;
  if (uint32_t(mode) == kRecmgrCompareBinary) {
    // strcmp compares unsigned bytes up to the first difference or text 1's end.
    int difference = std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
    // strcmp promises just a sign, so the answer is brought to -1, 0 or 1.
    answer = difference < 0 ? -1 : difference > 0 ? 1 : 0;
  } else if (uint32_t(mode) == kRecmgrCompareNoCase) {
    // Here the library's value is passed on as it is, so callers may rely on its sign but not on
    // its size.
    answer = strcasecmp_l(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), cLocale());
  } else if (!compareBySequence(uint32_t(mode), a, b, &answer)) {
    // The caller's result stays unwritten when the mode names no usable sequence.
    return kRecmgrBadCollatingSequence;
  }
  if (result) *result = answer;
  return 0;
}

int32_t CSession::CompareValues(const RecmgrTypeDescription* description1, const RecmgrTypeDescription* description2,
                                int32_t* compatible) {
  // Every exit goes through this, so the flag and the status cannot disagree: 1 goes with status
  // 0, and 0 with a failure.
  auto answer = [&](int32_t status) {
    if (compatible) *compatible = status == 0 ? 1 : 0;
    return status;
  };
  if (!description1 || !description2) return answer(kRecmgrTypeNotCompatible);
  const RecmgrTypeDescription& x = *description1;
  const RecmgrTypeDescription& y = *description2;
  if (x.typeCode != y.typeCode) {
    // Tries both orders, so swapping the two descriptions does not change the answer.
    auto pair = [&](int32_t p, int32_t q) {
      return (x.typeCode == p && y.typeCode == q) || (x.typeCode == q && y.typeCode == p);
    };
    if (!pair(259, 3843) && !pair(260, 3844)) return answer(kRecmgrTypeNotCompatible);
  } else if (x.typeCode == 359 || x.typeCode == 3687 || x.typeCode == 4967) {
    // For these codes equal types are enough; none of the three attributes is compared.
    return answer(0);
  }
  // The order of the tests decides which failure is reported when several attributes differ: the
  // third, then the second, then the first.
  if (x.third != y.third) return answer(kRecmgrTypeThirdAttributeDiffers);
  bool bitZeroMay = x.typeCode == 1383 || x.typeCode == 1639;
  // For the two codes above a difference in bit 0 alone is accepted: 6 and 7 pass, whereas 7 and 8
  // differ in four bits and fail.
  if (x.second != y.second && !(bitZeroMay && (x.second ^ y.second) == 1)) {
    return answer(kRecmgrTypeSecondAttributeDiffers);
  }
  // Takes the low byte of the code, so 360 (0x168) gives 104 and its first attributes have to
  // match. Both codes of each mixed pair give 3 or 4, so there the first attribute is not
  // compared.
  uint8_t sqlType = uint8_t(x.typeCode);
  if ((sqlType == 9 || sqlType == 10 || sqlType == 104 || sqlType == 106) && x.first != y.first) {
    return answer(kRecmgrTypeFirstAttributeDiffers);
  }
  return answer(0);
}

int32_t CSession::CreateFileData(IRecmgrFileData** fileData) {
  // Answers the same code as a failed allocation. On any failure with a valid pointer the caller
  // reads null there.
  if (!fileData) return kRecmgrNoMemory;
  *fileData = nullptr;
  try {
    *fileData = new CFileData(*this);
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  return 0;
}
