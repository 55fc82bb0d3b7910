// The atomic counters that are registered by name only.
//
// The class registry finds them by name, but this library has no code for them (its
// counts are std::atomic members): they hold nothing and have no creator. They exist
// so that each row of the class table names a type of its own. No state; nothing here
// blocks.
#pragma once

#include "classlib/sync/object.h"
#include "classlib/vqcl_api.h"

namespace vq::sync {

class VQCL_API Atomic : public Object {
 public:
  ~Atomic() override;
};

class VQCL_API FakeAtomic : public Object {
 public:
  ~FakeAtomic() override;
};

}  // namespace vq::sync
