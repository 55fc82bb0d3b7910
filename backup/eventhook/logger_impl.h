// vlqr::backup::LoggerImpl: the logger "vlqr.backup.Logger" of the handler log. It
// writes each entry through a vlqr::backup::TxtLogWriter over a vq::io::OutputStreamWriter
// (default encoding, 2048 bytes) over a vlqr::backup::RollingFileOutputStream on
// base path + ".log", with the fields "thread", "timestamp", "level" and "text", and
// adds "levelName" for the four known levels.
//
// Owns its writer chain through its processor. Takes no lock: it is used through
// vlqr::backup::CLogger, which serialises the calls. log blocks on the disk; the
// failures of the stream, the writer and the format pass out.
#pragma once

#include <cstdint>

#include "classlib/log/ilog_entry.h"
#include "classlib/log/logger.h"
#include "classlib/string.h"

namespace vlqr::backup {

class LoggerImpl : public vq::log::Logger {
 public:
  // The level names, by level code.
  static constexpr int32_t kInformation = 0;
  static constexpr int32_t kWarning = 10;
  static constexpr int32_t kError = 20;
  static constexpr int32_t kDebug = -10;

  // Opens the log (rolling it when full); the opening's exceptions pass out.
  LoggerImpl(const vq::String& basePath, int64_t sizeLimit, int32_t generations);
  ~LoggerImpl() override;

  // "levelName" "INFO", "WARN", "ERR" or "DBG" for the levels 0, 10, 20 and -10; none
  // for any other level.
  void prepareEntry(vq::log::ILogEntry* entry) override;
};

}  // namespace vlqr::backup
