// vq::xml::sax::Attributes: the attribute list of one start tag as a content handler
// sees it, in document order. Valid only during the startElement call that hands it
// over. Operations raise the SAX layer's exceptions; an index outside the list or a
// name that is not there raises too (getIndex answers -1 instead). One thread.
#pragma once

#include <cstdint>

#include "classlib/object.h"
#include "classlib/string.h"

namespace vq::xml::sax {

class Attributes : public Object {
 public:
  virtual int32_t getLength() const = 0;
  virtual String getURI(int32_t index) const = 0;
  virtual String getLocalName(int32_t index) const = 0;
  virtual String getQName(int32_t index) const = 0;
  virtual String getType(int32_t index) const = 0;
  virtual String getValue(int32_t index) const = 0;
  virtual int32_t getIndex(const String& uri, const String& localName) const = 0;
  virtual int32_t getIndex(const String& qName) const = 0;
  virtual String getType(const String& uri, const String& localName) const = 0;
  virtual String getType(const String& qName) const = 0;
  virtual String getValue(const String& uri, const String& localName) const = 0;
  virtual String getValue(const String& qName) const = 0;
};

}  // namespace vq::xml::sax
