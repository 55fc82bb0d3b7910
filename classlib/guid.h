// vq::Guid: the identifier class that is registered by name only.
//
// The class registry finds it by name, but the library keeps identifiers as plain
// GUID values: it holds nothing and has no creator. It exists so that its row of the
// class table names a type of its own. No state; nothing here blocks.
#pragma once

#include "classlib/object.h"
#include "classlib/vqcl_api.h"

namespace vq {

class VQCL_API Guid : public Object {
 public:
  ~Guid() override;
};

}  // namespace vq
