#include "classlib/text/charset/codec_component.h"

#include "classlib/reference.h"
#include "classlib/result_exception.h"

namespace vq::text::charset::detail {

void askCodec(IVQCharCodec* codec, String& name, int32_t& maxBytesPerChar, int32_t& maxCharsPerByte) {
  if (!codec) throw ResultException(E_POINTER);
  // A counted string of its own: the component may add and drop references on the
  // buffer it is given.
  Reference<String> buffer(new String());
  check(codec->getName(buffer.get()));
  name = *buffer;
  check(codec->getMaxBytesPerChar(&maxBytesPerChar));
  check(codec->getMaxCharsPerByte(&maxCharsPerByte));
}

}  // namespace vq::text::charset::detail
