// vq::xml::sax::pcom::Attributes: the class-library attribute list over the
// component's attributes of one start tag. Holds one reference to them; a failed
// component result raises through checkSaxResult. Valid during the startElement call
// only (the component detaches its list after it). Used by the parsing thread.
#pragma once

#include "classlib/reference.h"
#include "copybook/xml/sax/attributes.h"
#include "platform/saxreader/ivq_sax.h"

namespace vq::xml::sax::pcom {

class Attributes : public sax::Attributes {
 public:
  explicit Attributes(IVQSaxAttributes* attributes) : m_attributes(attributes) {}

  int32_t getLength() const override;
  String getURI(int32_t index) const override;
  String getLocalName(int32_t index) const override;
  String getQName(int32_t index) const override;
  String getType(int32_t index) const override;
  String getValue(int32_t index) const override;
  int32_t getIndex(const String& uri, const String& localName) const override;
  int32_t getIndex(const String& qName) const override;
  String getType(const String& uri, const String& localName) const override;
  String getType(const String& qName) const override;
  String getValue(const String& uri, const String& localName) const override;
  String getValue(const String& qName) const override;

 private:
  Reference<IVQSaxAttributes> m_attributes;
};

}  // namespace vq::xml::sax::pcom
