/*
 * Builds the handler's logger in create, and in log forwards to the locked base while keeping
 * failures from the caller.
 */
#include "backup/eventhook/backup_logger.h"

#include <cxxabi.h>

#include "backup/eventhook/logger_impl.h"

namespace vlqr::backup {

CLogger::CLogger(LoggerImpl* wrapped) : SyncLogger(wrapped) {}

CLogger::~CLogger() = default;

vq::Reference<CLogger> CLogger::create(const vq::String& basePath, uint32_t limitLow, uint32_t limitHigh,
                                       int32_t generations) {
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
  const int64_t limit = static_cast<int64_t>((static_cast<uint64_t>(limitHigh) << 32) | limitLow);
  vq::Reference<LoggerImpl> wrapped(new LoggerImpl(basePath, limit, generations));
  return vq::Reference<CLogger>(new CLogger(wrapped.get()));
}

void CLogger::log(int32_t level, const vq::String& text) {
  try {
    SyncLogger::log(level, text);
  } catch (abi::__forced_unwind&) {
    // Thread cancellation unwinds through this type, and glibc aborts the process if a handler
    // swallows it.
    throw;
  } catch (...) {
  }
}

}  // namespace vlqr::backup
