// vlqr::backup::CLogger: the handler log's level logger, a vq::log::SyncLogger around
// one vlqr::backup::LoggerImpl, so that every thread of the module may log through
// it. Its log never raises.
//
// Holds one reference to the wrapped logger (the base's). Thread-safe: log holds
// "vq::log::SyncLogger::m_lock" for the whole call, which also guards the writer's
// column widths and the rolling stream, and blocks on the disk.
#pragma once

#include <cstdint>

#include "classlib/log/sync_logger.h"
#include "classlib/reference.h"
#include "classlib/string.h"

namespace vlqr::backup {

class LoggerImpl;

class CLogger : public vq::log::SyncLogger {
 public:
  // A logger on `basePath` + ".log" (a Windows path), rolled when it reaches the limit
  // of `limitHigh` * 2^32 + `limitLow` bytes into `generations` older files. The
  // opening's exceptions pass out.
  static vq::Reference<CLogger> create(const vq::String& basePath, uint32_t limitLow, uint32_t limitHigh,
                                       int32_t generations);
  ~CLogger() override;

  // The synchronised log; every failure is swallowed.
  void log(int32_t level, const vq::String& text) override;

 private:
  explicit CLogger(LoggerImpl* wrapped);
};

}  // namespace vlqr::backup
