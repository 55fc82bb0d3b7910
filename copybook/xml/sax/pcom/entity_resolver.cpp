/*
 * Lets a class-library resolver supply the source for an external entity and hands it to the
 * component behind an adapter.
 */
#include "copybook/xml/sax/pcom/entity_resolver.h"

#include "classlib/com_barrier.h"
#include "copybook/xml/sax/pcom/input_source.h"

namespace vq::xml::sax::pcom {

VQ_BEGIN_INTERFACE_MAP(EntityResolver)
  VQ_INTERFACE_ENTRY(IVQSaxEntityResolver, IID_IVQSaxEntityResolver)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

HRESULT EntityResolver::ResolveEntity(const char16_t* publicId, const char16_t* systemId, IVQSaxInputSource** source) {
  // The out pointer is cleared first, so it stays null if the resolver throws or returns no
  // source.
  if (!source) return E_POINTER;
  *source = nullptr;
  return comBarrier([&] {
    Reference<sax::InputSource> resolved = m_resolver->resolveEntity(String(publicId), String(systemId));
    if (resolved) {
      // The adapter holds its own reference to the source; detach passes the adapter's reference
      // to the caller, who must release it.
      Reference<InputSource> adapter(new InputSource(resolved.get()));
      *source = adapter.detach();
    }
  });
}

}  // namespace vq::xml::sax::pcom
