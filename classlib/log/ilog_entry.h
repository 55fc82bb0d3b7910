// vq::log::ILogEntry: a log entry as a set of named fields, each a class-library
// object.
//
// A pure virtual interface used inside a module (no interface id: reached by a
// language-level cast; other modules use vq::log::pcom::ILogEntry), slot order is
// declaration order after the three IVQUnknown operations, no virtual destructor.
// Values and collections handed out are counted references the caller owns. Thread
// safety is the implementer's; nothing blocks.
#pragma once

#include "classlib/collections/typed_collections.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/unknown.h"
#include "classlib/vqcl_api.h"

namespace vq::log {

struct VQCL_API ILogEntry : IVQUnknown {
  // Sets the field `name` to `value`; a later value replaces an earlier one.
  virtual void setField(const String& name, Object* value) = 0;
  // The value of the field `name`.
  virtual Reference<Object> getField(const String& name) const = 0;
  virtual bool hasField(const String& name) const = 0;
  // The names of the fields.
  virtual Reference<collections::Set<String>> getFieldNames() const = 0;

 protected:
  ~ILogEntry() = default;
};

}  // namespace vq::log
