/*
 * Adapts an outside codec component to the BTCMultiByte loop: construction fills the inherited
 * name and sizes, and decodeChar forwards one character at a time.
 */
#include "classlib/text/charset/btc_com.h"

#include "classlib/text/charset/codec_component.h"

namespace vq::text::charset {

BTCCom::BTCCom(IVQCharCodec* codec) : m_codec(codec) {
  detail::askCodec(codec, m_name, m_maxBytesPerChar, m_maxCharsPerByte);
}

BTCCom::~BTCCom() = default;

uint32_t BTCCom::decodeChar(const uint8_t* input, int32_t& count) {
  uint32_t codePoint = 0xFFFD;
  m_codec->decodeChar(input, &count, &codePoint);
  return codePoint;
}

}  // namespace vq::text::charset
