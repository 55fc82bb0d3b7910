// vq::io::AlphaNumOutputStream and vq::io::AlphaNumInputStream: a base-32 text form of
// bytes over a caller's alphabet of 32 distinct symbols. The writer turns each 5 bits
// (most significant first) into one symbol written as one byte to the stream below;
// flush writes the last partial group, zero-filled, as one more symbol, so n bytes
// give ceil(8 n / 5) symbols. The reader rebuilds bytes from the symbols and yields
// whole bytes only: bits left at the end of the symbols are dropped.
//
// Each stream holds a counted reference on the stream below and a copy of the
// alphabet. Errors: vq::RangeErrorException for a null stream or an alphabet of fewer
// than 32 symbols (the reader also for repeated symbols); the reader raises
// vq::io::IoException for a symbol outside the alphabet. One thread at a time;
// blocking is the stream below's.
#pragma once

#include <cstdint>

#include "classlib/io/input_stream.h"
#include "classlib/io/output_stream.h"
#include "classlib/reference.h"
#include "classlib/vqcl_api.h"

namespace vq::io {

class VQCL_API AlphaNumOutputStream : public OutputStream {
 public:
  // `alphabet`: the 32 symbols, the one of value 0 first.
  AlphaNumOutputStream(OutputStream* stream, const char* alphabet);
  ~AlphaNumOutputStream() override;

  using OutputStream::write;
  void write(const signed char* data, int32_t count) override;
  // Writes the partial group, if any, then flushes the stream below.
  void flush() override;
  // flush, then closes the stream below.
  void close() override;

 private:
  Reference<OutputStream> m_stream;
  char m_alphabet[32];
  uint32_t m_bits = 0;    // pending bits, in the low m_pending bits
  int32_t m_pending = 0;  // 0 to 4 between calls
};

class VQCL_API AlphaNumInputStream : public InputStream {
 public:
  AlphaNumInputStream(InputStream* stream, const char* alphabet);
  ~AlphaNumInputStream() override;

  using InputStream::read;
  // Whole bytes rebuilt from the symbols; -1 once the symbols give no further byte.
  int32_t read(signed char* buffer, int32_t count) override;
  void close() override;

 private:
  // The next byte, or -1.
  int32_t next();

  Reference<InputStream> m_stream;
  int8_t m_values[256];   // symbol -> value, -1 outside the alphabet
  uint32_t m_bits = 0;
  int32_t m_pending = 0;  // 0 to 7 between calls
};

}  // namespace vq::io
