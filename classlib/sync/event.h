// vq::sync::Event: a pulsed event over one core event handle (private to the
// process whatever the name).
//
// signal releases every thread waiting at that moment and leaves the event
// unsignalled: a signal with nobody waiting is lost. tryWait never looks at the event
// and always answers false. Failures throw vq::ResultException with the core's code;
// the destructor never throws (a failing VQEventDestroy is reported on standard
// error). Thread-safe; wait and timedWait block.
#pragma once

#include <cstdint>

#include "classlib/sync/object.h"
#include "classlib/vqcl_api.h"
#include "core/vq_core.h"

namespace vq::sync {

class VQCL_API Event : public Object {
 public:
  // `name` may be null; `flags` go to VQEventCreate unchanged. Starts unsignalled.
  explicit Event(const char* name = nullptr, uint32_t flags = 0);
  ~Event() override;

  // Blocks until the next signal.
  virtual void wait();
  // Always false: a pulsed event has no state worth testing without waiting.
  virtual bool tryWait();
  // True when signalled within `milliseconds`; false on the time-out. The time is
  // handed to the core as its unsigned value (so -1 waits without limit).
  virtual bool timedWait(int32_t milliseconds);
  virtual void signal();

 private:
  VQHANDLE m_handle = VQ_NO_HANDLE;  // set once by the constructor
};

}  // namespace vq::sync
