/*
 * Keeps one management connection for a session and closes it when it has been idle. Handle
 * connects on first use and restarts the idle timer; when the timer fires with no lock held,
 * Disconnect drops both the connection and the timer, and the next Handle connects anew. The lock
 * count only holds off the idle timer: an explicit Disconnect or Destroy closes the connection
 * regardless.
 */
#include "components/core/zmi_connection_holder.h"

#include <algorithm>

#include "components/core/session.h"
#include "components/core/zmi.h"
#include "platform/vcl/forms/timer.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/win32/environment.h"

namespace vl {
namespace {

constexpr int32_t kNoConnection = -2;
constexpr int32_t kLocalConnection = -1;

// Restores the session's cursor on every way out.
class HourGlass {
 public:
  explicit HourGlass(TVlAbsSession* session) : session_(session) { session_->SetSQLHourGlassOnScreen(); }
  ~HourGlass() { session_->RestoreFromSQLHourGlassOnScreen(); }
  HourGlass(const HourGlass&) = delete;
  HourGlass& operator=(const HourGlass&) = delete;

 private:
  TVlAbsSession* session_;
};

}  // namespace

vcl::String ComputerName() {
  char16_t buffer[16] = {};
  // The size goes in as the capacity with the terminator and comes back as the length without it,
  // so it can be used directly for the string.
  DWORD size = 16;
  if (!GetComputerNameW(buffer, &size)) vcl::RaiseLastOSError();
  return vcl::String(buffer, size);
}

void TZmiConnectionHolder::Create(TVlAbsSession* owner) {
  inherited::Create();
  FOwner = owner;
  FConnection = kNoConnection;
  FTimeout = 5000;
  FZmiConnectionHolderMode = owner->Designing() ? dchmDesignMode : dchmNormalMode;
}

void TZmiConnectionHolder::Destroy() {
  Disconnect();
  inherited::Destroy();
}

int32_t TZmiConnectionHolder::Handle() {
  // If Connect raises, the assignment does not happen: the holder stays unconnected and the next
  // read tries again.
  if (FConnection == kNoConnection) FConnection = Connect();
  if (FTimer != nullptr) {
    // Switching the timer off and on starts its interval afresh.
    FTimer->SetEnabled(false);
    FTimer->SetEnabled(true);
  } else {
    StartTimer();
  }
  return FConnection;
}

int32_t TZmiConnectionHolder::Connect() {
  TVlAbsSession& s = *FOwner;
  HourGlass hour_glass(&s);
  const vcl::AnsiString& server = s.FServerName;
  // Exactly as the name is written: another spelling of this computer connects.
  const bool local = server.empty() || server == vcl::ToAnsi(ComputerName()) || server == "localhost";
  int32_t handle = kNoConnection;
  // For this computer the credentials are ignored and the attempt succeeds without a call to the
  // library.
  auto attempt = [&](const vcl::AnsiString& user, const vcl::AnsiString& password) -> int32_t {
    if (local) {
      handle = kLocalConnection;
      return 0;
    }
    return zmi::VlConnectServer(server.c_str(), user.c_str(), password.c_str(), &handle);
  };
  int32_t status;
  // With stored design credentials the dialog appears only after a refusal; the second attempt
  // reads the fields again to pick up what ZmiLogin left there.
  if (FZmiConnectionHolderMode == dchmDesignMode && !s.FZmiLoginPrompt) {
    status = attempt(s.FZmiUserNameDesign, s.FZmiPasswordDesign);
    if (status != 0) {
      s.ZmiLogin();
      status = attempt(s.FZmiUserNameDesign, s.FZmiPasswordDesign);
    }
  } else {
    if (s.FZmiLoginPrompt && !s.FGotLoginData) s.ZmiLogin();
    if (s.Designing()) {
      status = attempt(s.FZmiUserNameDesign, s.FZmiPasswordDesign);
    } else {
      status = attempt(s.FZmiUserName, s.FZmiPassword);
      // At run time a refused login is tried once more with empty user and password, and only that
      // second status is reported.
      if (status != 0) status = attempt("", "");
    }
  }
  // Raises on a refusal, so the flag below is set only after a successful attempt.
  s.CheckZMI("", status);
  s.FGotLoginData = true;
  return handle;
}

bool TZmiConnectionHolder::Connected() {
  if (FTimer != nullptr) {
    FTimer->SetEnabled(false);
    FTimer->SetEnabled(true);
  }
  return FConnection != kNoConnection;
}

void TZmiConnectionHolder::LockHandle() {
  ++FLockCount;
  FreeTimer();
}

void TZmiConnectionHolder::UnlockHandle() {
  // Stops at zero, so a surplus unlock cannot cancel a later lock.
  FLockCount = std::max(0, FLockCount - 1);
  // A timer may already exist here, because Handle starts one even while locked.
  if (FLockCount == 0 && FTimer == nullptr && FConnection != kNoConnection) StartTimer();
}

void TZmiConnectionHolder::Disconnect() {
  FreeTimer();
  if (FConnection == kNoConnection) return;
  const int32_t connection = FConnection;
  // Cleared before the call, so the holder counts as unconnected even if the library raises.
  FConnection = kNoConnection;
  zmi::VlDisconnect(connection);
}

void TZmiConnectionHolder::SetTimeout(uint32_t timeout) {
  FTimeout = timeout;
  if (FTimer != nullptr) FTimer->SetInterval(timeout);
}

void TZmiConnectionHolder::StartTimer() {
  if (FTimeout == 0) return;
  FTimer = vcl::New<vcl::TTimer>(nullptr);
  FTimer->SetInterval(FTimeout);
  FTimer->OnTimer = [this](vcl::TObject* sender) { OnTimer(sender); };
}

void TZmiConnectionHolder::FreeTimer() {
  if (FTimer == nullptr) return;
  FTimer->OnTimer = nullptr;
  vcl::FreeAndNil(FTimer);
}

void TZmiConnectionHolder::OnTimer(vcl::TObject*) {
  // Needed although LockHandle frees the timer: a Handle read under the lock starts a new one,
  // which may fire before the unlock.
  if (FLockCount <= 0) Disconnect();
}

}  // namespace vl
