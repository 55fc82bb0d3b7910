/*
 * Encodes one code point at a time by letting the codec component fill a temporary byte buffer,
 * then copying the result out once its length is known to fit.
 */
#include "classlib/text/charset/ctb_com.h"

#include <cstring>

#include "classlib/text/charset/codec_component.h"
#include "classlib/util/rw_byte_buffer.h"

namespace vq::text::charset {

CTBCom::CTBCom(IVQCharCodec* codec) : m_codec(codec) {
  detail::askCodec(codec, m_name, m_maxBytesPerChar, m_maxCharsPerByte);
}

CTBCom::~CTBCom() = default;

int32_t CTBCom::encodeChar(uint32_t codePoint, uint8_t* destination, int32_t room) {
  Reference<util::RWByteBuffer> bytes(new util::RWByteBuffer(room));
  if (m_codec->encodeChar(codePoint, bytes.get()) < 0) return -1;
  const int32_t length = bytes->getLength();
  // convert treats this 0 like the -1 above: both mean no bytes for the code point.
  if (length <= 0 || length > room) return 0;
  std::memcpy(destination, bytes->getData(), static_cast<size_t>(length));
  return length;
}

}  // namespace vq::text::charset
