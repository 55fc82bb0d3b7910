// vq::sync::Object: the common base of the library's synchronisation classes
// (locks, events, gates, semaphores), each of which owns exactly one core handle.
//
// Adds nothing to vq::Object: it only lets a caller tell a synchronisation object
// from other objects. Thread-safe (no state); nothing here blocks.
#pragma once

#include "classlib/object.h"
#include "classlib/vqcl_api.h"

namespace vq::sync {

class VQCL_API Object : public vq::Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ~Object() override;
};

}  // namespace vq::sync
