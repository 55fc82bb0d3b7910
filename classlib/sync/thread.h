// vq::exec::Thread: starts a vq::exec::IRunnable on a new core thread and lets it
// run on; there is no join.
//
// The object holds one reference on its runnable; a started thread holds a second
// until run has returned (or thrown) and the thread's entry ends. Destroying a started
// Thread detaches its core handle without waiting; a failing VQThreadDetach is
// reported on standard error, never thrown. The thread's exit code is run's answer;
// an exception out of run gives the failure code of the library's component barrier
// (a vq::Exception its result, or E_FAIL when that is not a failure; an allocation
// failure E_OUTOFMEMORY; anything else E_FAIL), and thread cancellation still
// unwinds.
//
// The module counts its live threads (getLiveCount) from start until each entry has
// released its runnable, so that the module is not unloaded while one may run.
//
// One thread starts and destroys a given Thread object (start is not guarded); the
// counts and the runnable's references are atomic. start and the destructor do not
// block; sleep does.
#pragma once

#include <cstdint>

#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/sync/runnable.h"
#include "classlib/vqcl_api.h"
#include "core/vq_core.h"

namespace vq::exec {

class VQCL_API Thread : public vq::Object {
 public:
  // Takes a reference on `runnable`; not started. vq::ResultException(E_POINTER) for
  // null.
  explicit Thread(IRunnable* runnable);
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() override;

  // A new, not started Thread on the same runnable with the same creation word;
  // vq::CloneNotSupportedException for any subclass.
  Object* clone() const override;

  // Starts run on a new thread. vq::IllegalStateException "thread already started"
  // when started before (the running thread and the handle are left alone);
  // vq::ResultException with the core's code and "thread creation failed" when the
  // core cannot make the thread.
  virtual void start();

  // Suspends the calling thread for `milliseconds` (none for 0 or less).
  static void sleep(int32_t milliseconds);

  // Threads of this module started by a Thread whose entry has not yet ended. The
  // module must not be unloaded while this is above 0.
  static int32_t getLiveCount();

  // The core thread handle (the stand-in's waitable thread handle, whose exit code can
  // be read); VQ_NO_HANDLE until started. Owned by this object.
  VQHANDLE getHandle() const { return m_handle; }
  // The thread's Linux thread id, as the core reported it; 0 until started.
  uint32_t getId() const { return m_id; }

 private:
  Thread(IRunnable* runnable, uint32_t creationFlags);

  Reference<IRunnable> m_runnable;   // never null
  uint32_t m_creationFlags = 0;      // handed to the core; 0 in the system
  VQHANDLE m_handle = VQ_NO_HANDLE;  // set once by start
  uint32_t m_id = 0;                 // set once by start
};

}  // namespace vq::exec
