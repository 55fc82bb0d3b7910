// TZmiConnectionHolder: a session's admin connection to its server through the
// management interface, opened on demand with the session's server-administrator
// credentials (asking for them in the server login dialog when told to), kept while it
// is used and dropped after Timeout milliseconds without use (5000 at creation; 0:
// never). LockHandle and UnlockHandle bracket calls that must keep the connection.
//
// Handle: -2 none, -1 this computer (no connection needed; an empty ServerName, this
// computer's exact name or "localhost"), else what VlConnectServer gave. A refused
// connect raises through the session's CheckZMI and leaves no connection.
//
// The idle timer is a vcl::TTimer of the thread that read Handle, firing in its
// message pump. Not synchronised: used from the thread that owns the session.
#pragma once

#include <cstdint>

#include "components/core/dacore_api.h"
#include "platform/vcl/classes/object.h"
#include "platform/vcl/rtl/types.h"

namespace vcl {
class TTimer;
}

namespace vl {

class TVlAbsSession;

enum TZmiConnectionHolderMode : uint8_t { dchmNormalMode, dchmDesignMode };

class W64DACORE_API TZmiConnectionHolder : public vcl::TObject {
 public:
  using inherited = vcl::TObject;

  // The mode is dchmDesignMode when the session is being designed.
  void Create(TVlAbsSession* owner);
  void Destroy() override;

  // The connection, opened on demand; each read restarts the idle time.
  int32_t Handle();
  // Restarts a running idle timer; True while a connection (or -1) is held.
  bool Connected();
  bool GetConnected() { return Connected(); }
  void LockHandle();
  void UnlockHandle();
  // Drops the connection (VlDisconnect, its status ignored) and the idle timer.
  void Disconnect();

  uint32_t Timeout() const { return FTimeout; }
  void SetTimeout(uint32_t timeout);
  TZmiConnectionHolderMode ZmiConnectionHolderMode() const { return FZmiConnectionHolderMode; }
  void SetZmiConnectionHolderMode(TZmiConnectionHolderMode mode) { FZmiConnectionHolderMode = mode; }
  int32_t LockCount() const { return FLockCount; }

 private:
  int32_t Connect();
  void StartTimer();
  void FreeTimer();
  void OnTimer(vcl::TObject* sender);

  TVlAbsSession* FOwner = nullptr;
  int32_t FConnection = -2;
  vcl::TTimer* FTimer = nullptr;
  uint32_t FTimeout = 0;
  int32_t FLockCount = 0;
  TZmiConnectionHolderMode FZmiConnectionHolderMode = dchmNormalMode;
};

// This computer's name as the platform gives it, read with a buffer of 16 characters;
// a failure raises vcl::EOSError.
vcl::String ComputerName();

}  // namespace vl
