// vq::xml::sax::EntityResolver: chooses where an outside entity is read from. The
// reader component refuses every outside resource itself, so this is asked nothing
// during a parse of the component; it is kept for the reader's get operation.
#pragma once

#include "classlib/reference.h"
#include "classlib/string.h"
#include "copybook/xml/sax/counted_handler.h"
#include "copybook/xml/sax/input_source.h"

namespace vq::xml::sax {

class EntityResolver : public CountedHandler {
 public:
  // The source to read instead, or null for none.
  virtual Reference<InputSource> resolveEntity(const String& publicId, const String& systemId) = 0;

 protected:
  ~EntityResolver() = default;
};

}  // namespace vq::xml::sax
