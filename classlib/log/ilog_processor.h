// vq::log::ILogProcessor: takes log entries as a logger makes them (writes them,
// forwards them, keeps them).
//
// A pure virtual interface used inside a module (no interface id: reached by a
// language-level cast), slot order is declaration order after the three IVQUnknown
// operations, no virtual destructor. The entry belongs to the caller; a processor that
// keeps it adds a reference. Thread safety and blocking are the implementer's.
#pragma once

#include "classlib/unknown.h"
#include "classlib/vqcl_api.h"

namespace vq::log {

struct ILogEntry;

struct VQCL_API ILogProcessor : IVQUnknown {
  virtual void process(const ILogEntry* entry) = 0;

 protected:
  ~ILogProcessor() = default;
};

}  // namespace vq::log
