// vq::io::ByteArrayOutputStream: a byte stream that collects what is written in a
// growing array of its own.
//
// Owns the array. When a write does not fit, the array grows to 5/4 of the bytes
// then held, so repeated small writes cost amortised constant time. flush and close
// do nothing. One thread at a time; nothing blocks.
#pragma once

#include <cstdint>
#include <memory>

#include "classlib/io/output_stream.h"
#include "classlib/vqcl_api.h"

namespace vq::io {

class VQCL_API ByteArrayOutputStream : public OutputStream {
 public:
  // Room for `initialCapacity` bytes (below 0: none).
  explicit ByteArrayOutputStream(int32_t initialCapacity);
  ~ByteArrayOutputStream() override;

  using OutputStream::write;
  // Appends the bytes; the standard allocation failure when more than 2^31 - 1 bytes
  // would be held.
  void write(const signed char* data, int32_t count) override;

  // The first byte of the array (null while there is no room at all); valid until
  // the next write.
  const unsigned char* getBytes() const { return m_bytes.get(); }
  // The number of bytes written.
  int32_t getCount() const { return m_count; }
  // The room of the array.
  int32_t getCapacity() const { return m_capacity; }
  // The bytes written, decoded with the default encoding.
  String toString() const override;

 private:
  std::unique_ptr<unsigned char[]> m_bytes;
  int32_t m_capacity;
  int32_t m_count = 0;
};

}  // namespace vq::io
