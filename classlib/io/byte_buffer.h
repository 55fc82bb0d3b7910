// vq::io::ByteBuffer: a window of a caller's memory with a position and a limit, read
// and written in order, and its two streams: ByteBufferOutputStream writes at the
// position and raises its overflow indicator instead of writing past the limit;
// ByteBufferInputStream reads from the position up to the limit.
//
// The buffer does not own the memory, which must outlive it and its streams; a stream
// holds a counted reference on its buffer. The byte order is kept for readers of
// multi-byte values. Errors: vq::RangeErrorException for a negative capacity, a null
// memory with room, or a limit or position outside the buffer; vq::ReadOnlyException
// for a write into a read-only buffer. One thread at a time; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/io/input_stream.h"
#include "classlib/io/output_stream.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/vqcl_api.h"

namespace vq::io {

class VQCL_API ByteBuffer : public Object {
 public:
  enum ByteOrder : int32_t { kBigEndian = 0, kLittleEndian = 1 };

  // Position 0, limit = capacity.
  ByteBuffer(void* memory, int32_t capacity, ByteOrder order, bool readOnly);
  ~ByteBuffer() override;

  int32_t getCapacity() const { return m_capacity; }
  int32_t getLimit() const { return m_limit; }
  // A position beyond the new limit moves back to it.
  void setLimit(int32_t limit);
  int32_t getPosition() const { return m_position; }
  void setPosition(int32_t position);
  int32_t getRemaining() const { return m_limit - m_position; }
  ByteOrder getByteOrder() const { return m_order; }
  bool isReadOnly() const { return m_readOnly; }
  uint8_t* getData() const { return m_memory; }

  // Copies at most `count` bytes at the position and advances it; answers the count
  // copied (at most what is left before the limit).
  int32_t put(const void* bytes, int32_t count);
  int32_t get(void* bytes, int32_t count);
  // Reads `stream` into the buffer from the position until the stream ends or the
  // limit is reached; answers the bytes read.
  int32_t readFully(InputStream& stream);

 private:
  uint8_t* m_memory;
  int32_t m_capacity;
  int32_t m_limit;
  int32_t m_position = 0;
  ByteOrder m_order;
  bool m_readOnly;
};

class VQCL_API ByteBufferOutputStream : public OutputStream {
 public:
  explicit ByteBufferOutputStream(ByteBuffer* buffer);
  ~ByteBufferOutputStream() override;

  using OutputStream::write;
  // Writes what fits before the limit; when not all of it fits the overflow
  // indicator is raised (and stays raised).
  void write(const signed char* data, int32_t count) override;

  bool isOverflow() const { return m_overflow; }

 private:
  Reference<ByteBuffer> m_buffer;
  bool m_overflow = false;
};

class VQCL_API ByteBufferInputStream : public InputStream {
 public:
  explicit ByteBufferInputStream(ByteBuffer* buffer);
  ~ByteBufferInputStream() override;

  using InputStream::read;
  // The bytes copied (at most `count`), 0 for a count of 0 or less, -1 at the limit.
  int32_t read(signed char* buffer, int32_t count) override;
  int32_t available() override;

 private:
  Reference<ByteBuffer> m_buffer;
};

}  // namespace vq::io
