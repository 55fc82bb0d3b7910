// Test doubles of the stream and reader bases: a byte sink that records every write,
// flush and close; a byte source and a character source that hand out their content
// in pieces of scripted sizes, so a test decides where one read ends and the next
// begins. Single-threaded; nothing blocks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "classlib/io/input_stream.h"
#include "classlib/io/output_stream.h"
#include "classlib/io/reader.h"

namespace vq::io::testing {

class RecordingOutputStream : public OutputStream {
 public:
  using OutputStream::write;
  void write(const signed char* data, int32_t count) override {
    if (count <= 0) return;
    bytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(count));
    writes.push_back(count);
  }
  void flush() override { ++flushes; }
  void close() override { ++closes; }

  std::string bytes;
  std::vector<int32_t> writes;  // the count of each write that carried bytes
  int flushes = 0;
  int closes = 0;
};

// Hands out `content` in reads of the scripted sizes in turn (the last size repeats),
// each cut to the room the caller gives; -1 once all is read. A size of 0 makes that
// read answer 0.
template <class Base, class Unit>
class ScriptedSource : public Base {
 public:
  ScriptedSource(std::basic_string<Unit> content, std::vector<int32_t> pieces)
      : m_content(std::move(content)), m_pieces(std::move(pieces)) {}

  int32_t readUnits(Unit* buffer, int32_t count) {
    requests.push_back(count);
    if (m_position >= m_content.size()) return -1;
    int32_t piece = m_pieces[std::min(m_nextPiece, m_pieces.size() - 1)];
    ++m_nextPiece;
    size_t taken = std::min({static_cast<size_t>(piece), static_cast<size_t>(count), m_content.size() - m_position});
    std::memcpy(buffer, m_content.data() + m_position, taken * sizeof(Unit));
    m_position += taken;
    return static_cast<int32_t>(taken);
  }
  void close() override { ++closes; }

  std::vector<int32_t> requests;  // the room each read was given
  int closes = 0;

 private:
  std::basic_string<Unit> m_content;
  std::vector<int32_t> m_pieces;
  size_t m_nextPiece = 0;
  size_t m_position = 0;
};

class ScriptedInputStream : public ScriptedSource<InputStream, char> {
 public:
  using InputStream::read;
  using ScriptedSource::ScriptedSource;
  int32_t read(signed char* buffer, int32_t count) override {
    return readUnits(reinterpret_cast<char*>(buffer), count);
  }
};

class ScriptedReader : public ScriptedSource<Reader, char16_t> {
 public:
  using Reader::read;
  using ScriptedSource::ScriptedSource;
  int32_t read(char16_t* buffer, int32_t count) override { return readUnits(buffer, count); }
};

}  // namespace vq::io::testing
