/*
 * Recasts the other write forms as the counted signed-byte write, which dispatches virtually to
 * the derived stream.
 */
#include "classlib/io/output_stream.h"

namespace vq::io {

OutputStream::~OutputStream() = default;

void OutputStream::write(const char* data, int32_t count) { write(reinterpret_cast<const signed char*>(data), count); }

void OutputStream::write(const unsigned char* data, int32_t count) {
  write(reinterpret_cast<const signed char*>(data), count);
}

// Passes the parameter's own address, valid only until the counted write returns.
void OutputStream::write(signed char byte) { write(&byte, 1); }

void OutputStream::flush() {}

void OutputStream::close() {}

}  // namespace vq::io
