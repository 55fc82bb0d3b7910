// vq::sync::Semaphore: a counting semaphore over one core semaphore handle (at most
// 32767 units; with the core's cross-process flag it reaches the user's other
// processes of the stand-in machine under its name).
//
// Failures throw vq::ResultException with the core's code (posting past the maximum
// too); tryWait only answers false. The destructor never throws (a failing
// VQSemaphoreDestroy is reported on standard error). Thread-safe; wait blocks.
#pragma once

#include <cstdint>

#include "classlib/sync/object.h"
#include "classlib/vqcl_api.h"
#include "core/vq_core.h"

namespace vq::sync {

class VQCL_API Semaphore : public Object {
 public:
  // `initialCount` units (it applies only when the semaphore is new); `name` may be
  // null; `flags` go to VQSemaphoreCreate unchanged.
  explicit Semaphore(int32_t initialCount = 0, const char* name = nullptr, uint32_t flags = 0);
  ~Semaphore() override;

  // Blocks until a unit is taken.
  virtual void wait();
  // True when a unit was taken at once.
  virtual bool tryWait();
  // Adds a unit.
  virtual void post();
  // The count the core reports: -1, since it cannot tell the count.
  virtual int32_t getValue();

 private:
  VQHANDLE m_handle = VQ_NO_HANDLE;  // set once by the constructor
};

}  // namespace vq::sync
