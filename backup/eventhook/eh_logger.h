// CEHLogger: the event handler's single entry point to its log "swevent.log" in the
// backup product's log folder ("LogsPath"), rolled at 0x3200000 bytes into five older
// generations, and to the texts of the message set "VlBackupEHMsg".
//
// The log is opened lazily: init, and every other call while init has not yet
// succeeded, loads the message set, reads the log folder and opens the log; a failure
// on the way is swallowed and the next call tries again. Nothing here raises: a log
// that cannot be written stays unwritten and a text that cannot be found is empty.
//
// One instance per module (getInstance), given up by release at unload. Thread-safe: initialisations are serialised by
// "CEHLogger::m_lock"; log serialises whole entries inside vlqr::backup::CLogger and
// blocks until the entry is on the disk.
#pragma once

#include <atomic>
#include <cstdint>

#include "backup/eventhook/backup_logger.h"
#include "classlib/i18n/string_bundle.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/sync/mutex.h"

class CEHLogger : public vq::Object {
 public:
  // The levels the handler logs at.
  static constexpr int32_t kInformation = 0;
  static constexpr int32_t kError = 20;

  // The log's size limit in bytes (50 MiB) and its count of older generations.
  static constexpr uint64_t kSizeLimit = 0x3200000;
  static constexpr int32_t kGenerations = 5;

  CEHLogger();
  ~CEHLogger() override;

  // The module's instance, made on first use under "CEHLogger::m_classLock"; null
  // when it could not be made.
  static vq::Reference<CEHLogger> getInstance();
  // Drops the module's instance (module unload, and tests between cases): its log
  // closes with the last reference, and the line format's column widths start again.
  // Only while no thread logs.
  static void release();

  // Opens the log and loads the message set unless that is done already.
  void init();
  // `text` as one entry at `level` (kInformation or kError).
  void log(int32_t level, const vq::String& text);
  // The text of the message `key`, or empty.
  vq::String getText(const vq::String& key);

 private:
  // Whether the log is open, initialising first when it is not.
  bool initialized();

  vq::sync::Mutex m_lock;
  // Set once, when the logger and the bundle below are in place; they are read only
  // after it reads true and never change again.
  std::atomic<bool> m_initialized{false};
  vq::Reference<vlqr::backup::CLogger> m_logger;
  vq::Reference<vq::i18n::StringBundle> m_bundle;
};
