/*
 * Discards bytes without looking at pointer or count, so null never throws.
 */
#include "classlib/io/null_output_stream.h"

namespace vq::io {

NullOutputStream::~NullOutputStream() = default;

void NullOutputStream::write(const signed char*, int32_t) {}

}  // namespace vq::io
