// vq::sync::FakeMutex: a lock that locks nothing, for where an interface asks for a
// lock and none is wanted.
//
// acquire and release do nothing; tryAcquire always answers true, also while another
// caller "holds" it. No handle, no state: thread-safe, never blocks.
#pragma once

#include "classlib/sync/lock_object.h"
#include "classlib/vqcl_api.h"

namespace vq::sync {

class VQCL_API FakeMutex : public LockObject {
 public:
  FakeMutex() = default;
  ~FakeMutex() override;

  void acquire() override;
  bool tryAcquire() override;
  void release() override;
};

}  // namespace vq::sync
