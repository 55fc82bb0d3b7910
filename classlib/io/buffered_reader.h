// vq::io::BufferedReader: a reader that reads ahead from another reader into a
// character buffer, reads lines, and supports mark and reset.
//
// Holds one reference to the source reader and owns the buffer (which grows to the
// read-ahead limit of a mark when that is larger). readLine ends a line at a line
// feed, a carriage return, or a carriage return followed by a line feed, also when
// the two arrive in different reads of the source. After close every operation but
// close throws vq::io::IoException "stream closed". One thread at a time; blocks
// where the source does.
#pragma once

#include <cstdint>
#include <memory>

#include "classlib/io/reader.h"
#include "classlib/reference.h"
#include "classlib/vqcl_api.h"

namespace vq {
class String;
}

namespace vq::io {

class VQCL_API BufferedReader : public Reader {
 public:
  // A buffer of `bufferSize` characters, at least 16. vq::ResultException E_POINTER
  // for a null source.
  BufferedReader(Reader* in, int32_t bufferSize);
  ~BufferedReader() override;

  using Reader::read;
  int32_t read() override;
  // Buffered characters first; a request of at least the buffer's size without a
  // mark reads straight into the caller's array.
  int32_t read(char16_t* buffer, int32_t count) override;
  // Answers the number skipped: fewer than `count` only at the end of the input; 0
  // for a count of 0 or less.
  int32_t skip(int32_t count) override;
  // The source's available plus the characters buffered.
  int32_t available() override;
  void close() override;
  // true.
  bool markSupported() override;
  // Marks the next character; reset comes back to it while at most `readAheadLimit`
  // characters were read past it.
  void mark(int32_t readAheadLimit) override;
  // Back to the mark: vq::io::IoException "stream not marked" without one, "mark
  // invalid" once more than the limit was read past it.
  void reset() override;

  // The next line without its terminator into `line`: answers its length (0 for an
  // empty line), or -1 at the end of the input with nothing read.
  virtual int32_t readLine(String& line);

 private:
  static constexpr int32_t kNoMark = -1;
  static constexpr int32_t kMarkInvalid = -2;

  void checkOpen() const;
  // Reads more from the source behind the characters a mark keeps.
  void fill();

  Reference<Reader> m_in;
  std::unique_ptr<char16_t[]> m_buffer;  // null once closed
  int32_t m_capacity;
  int32_t m_next = 0;   // the next character to hand out
  int32_t m_count = 0;  // characters in the buffer
  int32_t m_readAheadLimit = 0;
  int32_t m_mark = kNoMark;  // index of the marked character, or kNoMark, kMarkInvalid
};

}  // namespace vq::io
