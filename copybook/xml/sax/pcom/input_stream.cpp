/*
 * Lets the component pull bytes from a class-library stream.
 */
#include "copybook/xml/sax/pcom/input_stream.h"

#include "classlib/com_barrier.h"

namespace vq::xml::sax::pcom {

VQ_BEGIN_INTERFACE_MAP(InputStream)
  VQ_INTERFACE_ENTRY(IVQSaxInputStream, IID_IVQSaxInputStream)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

HRESULT InputStream::Read(uint8_t* buffer, int32_t* count) {
  // A null buffer is accepted only when no room is asked for.
  if (!count || (!buffer && *count > 0)) return E_POINTER;
  // Saved before *count is cleared, or the stream would be asked for 0 bytes. A read that throws
  // leaves the count at 0.
  const int32_t room = *count;
  *count = 0;
  return comBarrier([&] { *count = m_stream->read(reinterpret_cast<unsigned char*>(buffer), room); });
}

HRESULT InputStream::Close() {
  return comBarrier([&] { m_stream->close(); });
}

}  // namespace vq::xml::sax::pcom
