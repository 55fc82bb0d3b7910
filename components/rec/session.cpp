/*
 * Begins and ends sessions of the record-access library and turns its non-zero statuses into
 * exceptions. Activating a session leads to StartSession, which fires OnStartup, checks the name,
 * tries a begin without a login, asks for logins while that is refused, and sets one option.
 * Statuses go through Check, which looks in the database-names table before it raises the general
 * error. The sessions share one lock, which InitCriticalSection must have made before a session is
 * started or locked, since the pointer is used there without a test.
 */
#include "components/rec/session.h"

#include <string.h>

#include <mutex>

#include "components/core/db_errors.h"
#include "components/core/vlconst.h"
#include "components/rec/recmgr_api.h"
#include "components/rec/rec_errors.h"
#include "platform/vcl/classes/strings.h"
#include "platform/vcl/forms/login_dialog.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/format.h"

namespace vlrec {

TVlSessionList* TvnSessions = nullptr;
TVlSession* TvnSession = nullptr;

namespace {

// The package's record-access lock, made and freed by the session list.
std::recursive_mutex* record_access_lock = nullptr;

// A login that the library keeps refusing ends the start after this many dialogs, so
// that a handler that always answers cannot keep the start going for ever.
constexpr int kLoginAttempts = 3;

// Session option 6 off: the library then starts transactions the one way the package
// expects.
constexpr int32_t kTransactionStartOption = 6;

// The database-names statuses and their texts.
struct DbNamesText {
  int32_t status;
  const vcl::ResString& text;
};
// Matched by exact value, sign included. Two texts serve two statuses each: 348 with 2301, and
// 2314 with 2316.
const DbNamesText kDbNamesTexts[] = {
    {288, vl::SVlDBNamesErrorDictionaryInUse},
    {290, vl::SVlDBNamesErrorDataDictAlreadyExist},
    {348, vl::SVlDBNamesErrorCannotLocateDB},
    {878, vl::SVlDBNamesErrorReferTableDoesNotExist},
    {2300, vl::SVlDBNamesErrorNoMoreDBNamesDefined},
    {2301, vl::SVlDBNamesErrorCannotLocateDB},
    {2302, vl::SVlDBNamesErrorInvalidBufferLenght},
    {2303, vl::SVlDBNamesErrorNotUniqueName},
    {2304, vl::SVlDBNamesErrorInvalidDBType},
    {2305, vl::SVlDBNamesErrorInvalidDDFPath},
    {2306, vl::SVlDBNamesErrorCouldNotUpdateCfg},
    {2307, vl::SVlDBNamesErrorCannotOpenCfg},
    {2308, vl::SVlDBNamesErrorInvalidRIFlag},
    {2309, vl::SVlDBNamesErrorDBInUse},
    {2312, vl::SVlDBNamesErrorBoundDBCanNotShareDataFile},
    {2313, vl::SVlDBNamesErrorBoundDBCanNotShareDDFFile},
    {2314, vl::SVlDBNamesErrorCanNotCreateCfg},
    {2316, vl::SVlDBNamesErrorCanNotCreateCfg},
    {2324, vl::SVlDBNamesErrorDDFNotBound},
    {2325, vl::SVlDBNamesErrorDDFAlreadyBound},
    {2326, vl::SVlDBNamesErrorDDFNotNeedBeBound},
    {2329, vl::SVlDBNamesErrorDataFileNotBound},
    {2330, vl::SVlDBNamesErrorDataFileNotNeedBeBound},
    {2331, vl::SVlDBNamesErrorChangeDictLocationAndName},
    {2332, vl::SVlDBNamesErrorBindAndChangeName},
    {2333, vl::SVlDBNamesErrorUnbindAndChangeName},
    {2335, vl::SVlDBNamesErrorChangeDataLocationAndChangeName},
    {2336, vl::SVlDBNamesErrorChangeDictLocationAndBind},
    {2337, vl::SVlDBNamesErrorChangeDictLocationAndUnbind},
    {2341, vl::SVlDBNamesErrorBindAndChangeDataLocation},
    {2342, vl::SVlDBNamesErrorUnbindAndChangeDataLocation},
    {2343, vl::SVlDBNamesErrorGeneral},
};
static_assert(std::size(kDbNamesTexts) == 32);

// Returns null for a status outside the table, which is how CheckDbNamesStat tells the two kinds
// apart.
const vcl::ResString* DbNamesTextOf(int32_t status) {
  for (const DbNamesText& entry : kDbNamesTexts) {
    if (entry.status == status) return &entry.text;
  }
  return nullptr;
}

// The session's wait cursor around one library call, restored in every case.
class HourGlass {
 public:
  explicit HourGlass(TVlSession* session) : session_(session) { session_->SetSQLHourGlassOnScreen(); }
  ~HourGlass() { session_->RestoreFromSQLHourGlassOnScreen(); }
  HourGlass(const HourGlass&) = delete;
  HourGlass& operator=(const HourGlass&) = delete;

 private:
  TVlSession* session_;
};

// explicit_bzero is used because a compiler may drop a plain memset on a buffer that is not read
// again. The element size makes it fit both string kinds: six 16-bit characters are 12 bytes.
template <class Text>
void Wipe(Text& text) {
  if (!text.empty()) explicit_bzero(text.data(), text.size() * sizeof(text[0]));
  text.clear();
}

}  // namespace

void TVlSessionList::InitCriticalSection() {
  if (record_access_lock == nullptr) record_access_lock = new std::recursive_mutex;
}

// No session may hold the lock here. Resetting the pointer lets a later InitCriticalSection make a
// new lock.
void TVlSessionList::DestroyCriticalSection() {
  delete record_access_lock;
  record_access_lock = nullptr;
}

vl::TVlAbsSession* TVlSessionList::GetDefaultSession() { return TvnSession; }

vl::TVlAbsSession* TVlSessionList::CreateSession() { return vcl::New<TVlSession>(nullptr); }

void TVlSession::Create(vcl::TComponent* owner) {
  inherited::Create(owner);
  // 0 stands for "no library session"; Handle, IsHandleNull and the stop branch of StartSession
  // test for it.
  FHandle = 0;
  SetZmiUserName("");
  SetZmiPassword("");
}

void TVlSession::Destroy() {
  inherited::Destroy();
  Wipe(FPassword);
}

int32_t TVlSession::Handle() {
  if (FHandle == 0) SetActive(true);
  return FHandle;
}

void TVlSession::SetPassword(const vcl::AnsiString& password) {
  // Wiped before the assignment, which could otherwise release the old buffer with the password
  // still in it. The argument must not be FPassword itself, or it would be emptied before the
  // copy.
  Wipe(FPassword);
  FPassword = password;
}

void TVlSession::Check(int32_t status) { CheckWithOwner(status, this); }

void TVlSession::CheckWithOwner(int32_t status, vcl::TComponent* owner) {
  // With false, a status outside the table comes back here: 2301 raises in this call, while -1011
  // goes on to the general error below.
  CheckDbNamesStat("", status, false);
  if (status != 0) throw EVlRecmgrEngineError(owner, status, FHandle, 0);
}

void TVlSession::CheckDbNamesStat(const vcl::AnsiString& alias_name, int32_t status, bool raise_on_unknown) {
  if (status == 0) return;
  vcl::String message;
  if (const vcl::ResString* text = DbNamesTextOf(status)) {
    message = vcl::LoadResString(*text);
  } else if (raise_on_unknown) {
    message = vcl::Format(vcl::LoadResString(vl::SVlDBNamesError), {status});
  } else {
    return;
  }
  if (!alias_name.empty()) message += vcl::LoadResString(vl::SVlAliasSuffix) + vcl::FromAnsi(alias_name);
  // The right side is evaluated first, so maybePeriod sees the text with its alias suffix but
  // without the details that moreErrInfo adds.
  message += vl::maybePeriod(message) + moreErrInfo(status, this);
  throw vl::EVlDbAdminEngineError(this, vl::dbmeLocal, uint32_t(status), message);
}

void TVlSession::GetSessionParams(vcl::TStrings* list) {
  list->BeginUpdate();
  try {
    list->Clear();
    list->Add(u"INTEGRITY=TRUE");
  } catch (...) {
    list->EndUpdate();
    throw;
  }
  list->EndUpdate();
}

void TVlSession::LockSession() {
  // Only the outermost call takes the mutex; nested calls just raise the count.
  if (FLockCount == 0) record_access_lock->lock();
  ++FLockCount;
}

void TVlSession::UnlockSession() {
  // An unlock without its lock leaves the count alone: it must not free a lock that
  // this session does not hold.
  if (FLockCount <= 0) return;
  // Must run on the thread that locked, as a recursive mutex requires. Going from 2 to 1 keeps the
  // mutex, going from 1 to 0 frees it.
  if (--FLockCount == 0) record_access_lock->unlock();
}

vl::TVlAbsSessionList* TVlSession::GetSessions() { return TvnSessions; }

vl::TVlAbsSession* TVlSession::GetDefaultSession() { return TvnSession; }

void TVlSession::StartSession(bool value) {
  inherited::StartSession(value);
  // Being recursive, the lock lets a thread inside LockSession start a session. It stays held
  // while OnStartup and the login dialog run, so other threads that need it wait for the user's
  // answer.
  std::lock_guard held(*record_access_lock);
  RecmgrCalls& api = RecmgrApi();
  if (!value) {
    if (FHandle != 0) {
      HourGlass hour_glass(this);
      api.RovaEndSession(uint32_t(FHandle));  // stopping never raises for the answer
      FHandle = 0;
    }
    return;
  }
  // Fires before the name is read, so a handler can still supply one.
  if (OnStartup.Assigned()) OnStartup(this);
  if (SessionName().empty()) vl::VlDatabaseError(this, vl::SSessionNameMissing);
  FConfigMode = {vl::cfmVirtual, vl::cfmPersistent, vl::cfmSession};
  int32_t status;
  {
    // The inner block restores the cursor before the loop can show a dialog.
    HourGlass hour_glass(this);
    status = api.RovaBeginSession(&FHandle, "", "", "");
  }
  // A library that refuses every begin gets four of them: the one above and one after each of
  // three dialogs.
  for (int attempt = 0; status != 0 && attempt < kLoginAttempts; ++attempt) {
    vcl::String user_name = vcl::FromAnsi(FUserName);
    vcl::String password = vcl::FromAnsi(FPassword);
    const bool entered = vcl::LoginDialog(vcl::FromAnsi(SessionName()), user_name, password);
    if (entered) {
      FUserName = vcl::ToAnsi(user_name);
      SetPassword(vcl::ToAnsi(password));
    }
    // Comes before the break so that a cancelled dialog's password is zeroed too.
    Wipe(password);
    // The status still holds the last refusal, which Check raises below.
    if (!entered) break;
    HourGlass hour_glass(this);
    status = api.RovaBeginSession(&FHandle, FUserName.c_str(), FPassword.c_str(), "");
  }
  if (status != 0) {
    FHandle = 0;  // no session: the option is not set without one
    Check(status);
  }
  // A failure here raises but leaves FHandle set, so a later stop still ends the library session.
  Check(api.RovaSetSessionOption(uint32_t(FHandle), kTransactionStartOption, 0, 0));
}

}  // namespace vlrec
