// vq::xml::sax::pcom::EntityResolver: IVQSaxEntityResolver over a class-library
// entity resolver, whose source comes back wrapped in pcom::InputSource. Holds one
// reference to the resolver; an exception becomes the result through the component
// barrier. Used by the parsing thread.
#pragma once

#include "classlib/object.h"
#include "classlib/reference.h"
#include "copybook/xml/sax/entity_resolver.h"
#include "platform/saxreader/ivq_sax.h"

namespace vq::xml::sax::pcom {

class EntityResolver : public Object, public IVQSaxEntityResolver {
 public:
  explicit EntityResolver(sax::EntityResolver* resolver) : m_resolver(resolver) {}
  VQ_DECLARE_INTERFACE_MAP()

  HRESULT ResolveEntity(const char16_t* publicId, const char16_t* systemId, IVQSaxInputSource** source) override;

 private:
  Reference<sax::EntityResolver> m_resolver;
};

}  // namespace vq::xml::sax::pcom
