// vq::io::OutputStreamWriter: a writer that encodes its text with a character-set
// encoder into a byte buffer and writes full buffers to an output stream.
//
// Holds one reference to the stream and one to the encoder. Bytes that do not fill
// the buffer wait in it until a later write fills it, flush, or close, which flushes
// first (so nothing written is lost) and then releases the encoder and the buffer and
// closes the stream. After close every operation but close throws
// vq::io::IoException "stream closed". Converter failures (unmappable or invalid
// characters) pass through from the encoder; a character the encoder cannot take at
// all even into an empty buffer throws vq::io::IoException, never loops. One thread
// at a time; blocks where the stream does.
#pragma once

#include <cstdint>
#include <memory>

#include "classlib/io/output_stream.h"
#include "classlib/io/writer.h"
#include "classlib/reference.h"
#include "classlib/text/charset/char_to_byte_converter.h"
#include "classlib/vqcl_api.h"

namespace vq::io {

class VQCL_API OutputStreamWriter : public Writer {
 public:
  // The encoder for `encodingName` (null: the default encoding) and a buffer of
  // `bufferSize` bytes, at least 6 and at least the encoder's longest form.
  // vq::text::charset::UnknownEncodingException for a name no converter answers;
  // vq::ResultException E_POINTER for a null stream.
  OutputStreamWriter(OutputStream* out, const char16_t* encodingName, int32_t bufferSize);
  ~OutputStreamWriter() override;

  using Writer::write;
  void write(const char16_t* text, int32_t count) override;
  // What the encoder still owes and the waiting bytes go to the stream, which is
  // then flushed.
  void flush() override;
  void close() override;

  // The encoder's canonical name.
  String getEncodingName() const;

 private:
  void checkOpen() const;
  // The waiting bytes go to the stream; the buffer is empty afterwards.
  void writeBuffered();
  // Gives up the encoder and the buffer: the writer is closed.
  void release();

  Reference<OutputStream> m_out;
  Reference<text::charset::CharToByteConverter> m_converter;  // null once closed
  std::unique_ptr<uint8_t[]> m_bytes;
  int32_t m_size;
  int32_t m_filled = 0;  // bytes waiting in the buffer
};

}  // namespace vq::io
