/*
 * Lets the component pull characters from a class-library reader.
 */
#include "copybook/xml/sax/pcom/input_reader.h"

#include "classlib/com_barrier.h"

namespace vq::xml::sax::pcom {

VQ_BEGIN_INTERFACE_MAP(InputReader)
  VQ_INTERFACE_ENTRY(IVQSaxInputReader, IID_IVQSaxInputReader)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

HRESULT InputReader::Read(char16_t* buffer, int32_t* count) {
  if (!count || (!buffer && *count > 0)) return E_POINTER;
  // *count carries the room in and the amount read out, so the room is saved before clearing. With
  // 512 in and 200 read, it ends as 200; if read throws, it stays 0.
  const int32_t room = *count;
  *count = 0;
  return comBarrier([&] { *count = m_reader->read(buffer, room); });
}

HRESULT InputReader::Close() {
  return comBarrier([&] { m_reader->close(); });
}

}  // namespace vq::xml::sax::pcom
