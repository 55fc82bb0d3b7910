// CController: the one controller behind the backup API's exports. It turns each
// command into a backup command request to the engine (operation 42, then operation
// 28 with the same buffers), maps the engine's status and the event handler's reply
// to a VlBackupStatus, and keeps the handler's log directory once it has been read.
//
// One process-wide instance, made on first use and referenced by the library until
// it is unloaded. Thread-safe: each command builds its request on its own stack and
// the binding serialises its own bookkeeping; the cached directory is guarded by
// `logDirLock`. Commands block until the engine has answered both requests; the
// directory calls block on the registry. Commands and directory calls throw nothing.
#pragma once

#include <cstdint>

#include "backup/api/vcde_interface.h"
#include "backup/api/vlbackup_api.h"
#include "backup/eventhook/backup_command.h"
#include "classlib/object.h"
#include "classlib/string.h"
#include "classlib/sync/mutex.h"

class CController : public vq::Object {
 public:
  // A controller that sends its commands through `engine`, which must outlive it.
  explicit CController(VcdeInterface& engine);
  ~CController() override;

  // The process-wide controller, made on first use (concurrent first calls get the
  // same one); null when it cannot be made, and the next call tries again.
  static CController* getInstance();

  VlBackupStatus setOn();
  VlBackupStatus setOff();
  VlBackupStatus getStatus();

  // The log directory ("LogsPath") in the default 8-bit encoding or in UTF-16, read
  // once it is there and then kept; null while it cannot be read. The text stays valid
  // as long as the controller.
  const char* getLogDir();
  const char16_t* getLogDirW();

 private:
  VlBackupStatus sendCommand(BackupCommand command);
  // Reads the directory into `logDir` while it is empty; under `logDirLock`.
  bool readLogDir();

  VcdeInterface& m_engine;
  vq::sync::Mutex logDirLock;
  vq::String logDir;  // guarded by logDirLock; never changed once non-empty
};
