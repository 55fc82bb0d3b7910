// Base of every object a stand-in HANDLE stands for (files, find searches, events,
// semaphores, threads, processes, registry keys).
//
// Objects are shared: the handle table holds one reference per handle and a call
// in progress holds its own, so closing a handle while another thread waits on it
// never frees the object under the waiter. Thread-safe as each subclass says.
#pragma once

#include "platform/win32/win_types.h"

namespace vqwin {

class KernelObject {
 public:
  virtual ~KernelObject() = default;

  // Waits until the object is signalled or `milliseconds` pass (INFINITE: no limit).
  // Returns WAIT_OBJECT_0, WAIT_ABANDONED or WAIT_TIMEOUT; WAIT_FAILED with the last
  // error set when the object cannot be waited for. May block.
  virtual DWORD wait(DWORD milliseconds);
};

}  // namespace vqwin
