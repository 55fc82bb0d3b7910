/*
 * Defines the destructor out of line; neither class pointer is released there.
 */
#include "classlib/text/charset/codec_classes.h"

namespace vq::text::charset {

CodecClasses::~CodecClasses() = default;

}  // namespace vq::text::charset
