// vq::sync::Gate: a gate that stays open until closed, over one core gate handle
// (private to the process whatever the name).
//
// While open every present and later waiter passes; while closed waiters block.
// Failures throw vq::ResultException with the core's code (the try wait only
// answers false); the destructor never throws (a failing VQGateDestroy is reported on
// standard error). Thread-safe; wait and timedWait block.
#pragma once

#include <cstdint>

#include "classlib/sync/object.h"
#include "classlib/vqcl_api.h"
#include "core/vq_core.h"

namespace vq::sync {

class VQCL_API Gate : public Object {
 public:
  // `name` may be null; `flags` go to VQGateCreate unchanged. Starts closed.
  explicit Gate(const char* name = nullptr, uint32_t flags = 0);
  ~Gate() override;

  // Blocks while the gate is closed.
  virtual void wait();
  // True when the gate is open now (it stays open).
  virtual bool tryWait();
  // True when the gate is open within `milliseconds`; false on the time-out. The time
  // is handed to the core as its unsigned value (so -1 waits without limit).
  virtual bool timedWait(int32_t milliseconds);
  virtual void open();
  virtual void close();

 private:
  VQHANDLE m_handle = VQ_NO_HANDLE;  // set once by the constructor
};

}  // namespace vq::sync
