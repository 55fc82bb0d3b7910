// vq::exec::IRunnable: the component-style interface of work that a
// vq::exec::Thread runs on a thread of its own.
//
// A binary contract: pure virtual, slot order is declaration order (after
// QueryInterface, AddRef, Release), no virtual destructor. run should answer rather
// than throw; a thread that runs it catches whatever leaves it all the same. Thread
// safety is the implementing object's: run executes on the new thread while the
// starting thread may still hold references.
#pragma once

#include <cstdint>

#include "classlib/unknown.h"
#include "classlib/vqcl_api.h"

namespace vq::exec {

struct VQCL_API IRunnable : IVQUnknown {
  // The work; the answer becomes the thread's exit code.
  virtual int32_t run() = 0;

 protected:
  ~IRunnable() = default;
};

}  // namespace vq::exec
