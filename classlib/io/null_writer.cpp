/*
 * Discards text without looking at pointer or count, so null never throws.
 */
#include "classlib/io/null_writer.h"

namespace vq::io {

NullWriter::~NullWriter() = default;

void NullWriter::write(const char16_t*, int32_t) {}

}  // namespace vq::io
