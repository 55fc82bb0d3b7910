// vq::xml::sax::pcom::Attributes: the class-library attribute list over the
// component's attributes of one start tag. The content-handler adapter keeps one
// and points it at each start tag's list for the call only (no reference: the list
// lives for the call); outside a call every operation raises a SaxException wrapping
// E_UNEXPECTED, as does a failed component result (through checkSaxResult). Used by
// the parsing thread.
#pragma once

#include "copybook/xml/sax/attributes.h"
#include "platform/saxreader/ivq_sax.h"

namespace vq::xml::sax::pcom {

class Attributes : public sax::Attributes {
 public:
  Attributes() = default;
  void attach(IVQSaxAttributes* attributes) { m_attributes = attributes; }
  void detach() { m_attributes = nullptr; }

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
  // The component's characters, which live for the call.
  std::u16string_view getQNameText(int32_t index, String& holder) const override;
  std::u16string_view getValueText(int32_t index, String& holder) const override;

 private:
  IVQSaxAttributes* list() const;

  IVQSaxAttributes* m_attributes = nullptr;  // not owned; set for one call
};

}  // namespace vq::xml::sax::pcom
