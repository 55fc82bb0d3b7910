// vq::io::InputStreamReader: a reader that reads bytes from an input stream into a
// buffer and decodes them with a character-set decoder.
//
// Holds one reference to the stream and one to the decoder. A sequence cut by the
// end of a buffer waits at the front of the buffer for the bytes behind it; one that
// the end of the stream cuts short is one invalid part: it becomes the decoder's
// substitution (or, with substitution off, throws
// vq::text::charset::UnmappableCharacterException). A surrogate pair asked for one
// character at a time is handed out in two calls. A source read that answers 0 counts as the
// end of the stream, so a source that never delivers cannot spin the reader. After
// close every operation but close throws vq::io::IoException "stream closed". One
// thread at a time; blocks where the stream does.
#pragma once

#include <cstdint>
#include <memory>

#include "classlib/io/input_stream.h"
#include "classlib/io/reader.h"
#include "classlib/reference.h"
#include "classlib/text/charset/byte_to_char_converter.h"
#include "classlib/vqcl_api.h"

namespace vq::io {

class VQCL_API InputStreamReader : public Reader {
 public:
  // The decoder for `encodingName` (null: the default encoding) and a buffer of
  // `bufferSize` bytes, at least 6 and at least two of the decoder's longest forms.
  // vq::text::charset::UnknownEncodingException for a name no converter answers;
  // vq::ResultException E_POINTER for a null stream.
  InputStreamReader(InputStream* in, const char16_t* encodingName, int32_t bufferSize);
  ~InputStreamReader() override;

  using Reader::read;
  // Decodes until `count` characters are read, the stream ends, or characters were
  // read and the stream has none available; -1 at the end with nothing read.
  int32_t read(char16_t* buffer, int32_t count) override;
  // The bytes the stream and the buffer hold, divided by the decoder's longest
  // form, plus the characters held back for the next read.
  int32_t available() override;
  void close() override;

  // The decoder's canonical name.
  String getEncodingName() const;

 private:
  // Room for a surrogate pair or the longest substitution, with the one unit of room
  // more that a decoder may want before it writes a substitution.
  static constexpr int32_t kHeldRoom = 4;

  void checkOpen() const;
  // Decodes into the characters held back, for a caller with less room than one
  // character may take; true when that made progress.
  bool decodeIntoHeld();
  // The waiting bytes, which no more input can complete (the stream ended, or they
  // fill the whole buffer), become the substitution, held back for the caller.
  void substituteWaiting();
  // Moves the waiting bytes to the front and reads more behind them.
  void refill();

  Reference<InputStream> m_in;
  Reference<text::charset::ByteToCharConverter> m_converter;  // null once closed
  std::unique_ptr<uint8_t[]> m_bytes;
  int32_t m_size;
  int32_t m_next = 0;   // the first byte not yet decoded
  int32_t m_count = 0;  // bytes in the buffer
  bool m_sourceEnded = false;
  char16_t m_held[kHeldRoom];
  int32_t m_heldNext = 0;
  int32_t m_heldCount = 0;
};

}  // namespace vq::io
