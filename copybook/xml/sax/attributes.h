// vq::xml::sax::Attributes: the attribute list of one start tag as a content handler
// sees it, in document order. Valid only during the startElement call that hands it
// over. Operations raise the SAX layer's exceptions; an index outside the list or a
// name that is not there raises too (getIndex answers -1 instead). One thread.
#pragma once

#include <cstdint>
#include <string_view>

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

  // The qualified name and the value of attribute `index` as characters that stay
  // valid until the startElement call that handed the list over returns, for a
  // handler that only compares or converts them: reading every attribute of every
  // tag as a string would make two strings an attribute. These defaults keep the
  // string in `holder`; a list that holds the characters itself answers them
  // directly and leaves `holder` alone. Errors as getQName and getValue.
  virtual std::u16string_view getQNameText(int32_t index, String& holder) const {
    holder = getQName(index);
    return {holder.getData(), static_cast<size_t>(holder.getLength())};
  }
  virtual std::u16string_view getValueText(int32_t index, String& holder) const {
    holder = getValue(index);
    return {holder.getData(), static_cast<size_t>(holder.getLength())};
  }
};

}  // namespace vq::xml::sax
