// vq::xml::sax::pcom::Locator: the class-library locator over the component's.
// Holds one reference to it; a failed component result raises through
// checkSaxResult. Used by the parsing thread.
#pragma once

#include "classlib/reference.h"
#include "copybook/xml/sax/locator.h"
#include "platform/saxreader/ivq_sax.h"

namespace vq::xml::sax::pcom {

class Locator : public sax::Locator {
 public:
  explicit Locator(IVQSaxLocator* locator) : m_locator(locator) {}

  String getPublicId() const override;
  String getSystemId() const override;
  int32_t getLineNumber() const override;
  int32_t getColumnNumber() const override;

 private:
  Reference<IVQSaxLocator> m_locator;
};

}  // namespace vq::xml::sax::pcom
