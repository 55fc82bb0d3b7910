// vq::log::ILogger: logs a text at the logger's default level.
//
// A pure virtual interface used inside a module (no interface id: reached by a
// language-level cast), slot order is declaration order after the three IVQUnknown
// operations, no virtual destructor. Thread safety and blocking are the implementing
// logger's.
#pragma once

#include "classlib/string.h"
#include "classlib/unknown.h"
#include "classlib/vqcl_api.h"

namespace vq::log {

struct VQCL_API ILogger : IVQUnknown {
  virtual void log(const String& text) = 0;

 protected:
  ~ILogger() = default;
};

}  // namespace vq::log
