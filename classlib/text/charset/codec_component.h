// The set-up calls that both codec adapters make on a new component, in this order:
// its name, its maximum bytes per character and maximum characters per byte. Internal
// to the library; stateless. Blocks only where the component does.
#pragma once

#include <cstdint>

#include "classlib/string.h"
#include "classlib/text/charset/char_codec.h"

namespace vq::text::charset::detail {

// vq::ResultException with the component's code when a call fails.
void askCodec(IVQCharCodec* codec, String& name, int32_t& maxBytesPerChar, int32_t& maxCharsPerByte);

}  // namespace vq::text::charset::detail
