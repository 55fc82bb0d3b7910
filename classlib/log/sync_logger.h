// vq::log::SyncLogger: a level logger that serialises whole log calls to a wrapped
// level logger, so that one logger may be shared by every thread of a module.
//
// Holds one reference to the wrapped logger and a mutex named
// "vq::log::SyncLogger::m_lock", held for the whole wrapped call and released also
// when it throws (the exception passes on). Thread-safe; log blocks while another
// thread logs. A null wrapped logger throws vq::ResultException E_POINTER.
#pragma once

#include <cstdint>

#include "classlib/log/ilevel_logger.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/sync/mutex.h"
#include "classlib/vqcl_api.h"

namespace vq::log {

class VQCL_API SyncLogger : public Object, public ILevelLogger {
 public:
  explicit SyncLogger(ILevelLogger* wrapped);
  ~SyncLogger() override;

  VQ_DECLARE_INTERFACE_MAP()

  void log(int32_t level, const String& text) override;

 private:
  Reference<ILevelLogger> m_wrapped;
  sync::Mutex m_lock;
};

}  // namespace vq::log
