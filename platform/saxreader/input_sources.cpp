/*
 * Feeds Xerces from a caller's byte stream, a caller's character reader or bytes held in memory,
 * and loads whole files into memory. Each source's makeStream gives Xerces a new BinInputStream,
 * whose readBytes pulls data on demand. The two caller-backed streams bridge a difference in
 * conventions: the caller signals the end with a negative count, while Xerces takes 0 as the end.
 * A failed read leaves the parse as a CallbackStop.
 */
#include "platform/saxreader/input_sources.h"

#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/BinMemInputStream.hpp>

#include <cstring>
#include <vector>

#include "classlib/io/file_input_stream.h"
#include "classlib/result_exception.h"
#include "core/vq_file.h"
#include "platform/saxreader/callback_stop.h"

namespace vqsax {
namespace {

// Reads that answer nothing in a row before a stream counts as ended.
constexpr int kEmptyReadsAllowed = 64;

class ByteStreamInput : public xercesc::BinInputStream {
 public:
  explicit ByteStreamInput(IVQSaxInputStream* stream) : m_stream(stream) {}

  XMLFilePos curPos() const override { return m_position; }
  const XMLCh* getContentType() const override { return nullptr; }

  XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
    if (m_ended || maxToRead == 0) return 0;
    const int32_t room = maxToRead > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(maxToRead);
    for (int tries = 0; tries < kEmptyReadsAllowed; ++tries) {
      // Read takes the room and gives back the amount in the same variable, so it is reset for
      // every try.
      int32_t count = room;
      checkCallback(m_stream->Read(toFill, &count));
      // A count above the room offered cannot be true and must not be used as a length.
      if (count > room) throw CallbackStop{E_FAIL};
      if (count < 0) break;
      // An empty read is tried again, because passing its 0 on would make Xerces stop early.
      if (count > 0) {
        m_position += static_cast<XMLFilePos>(count);
        return static_cast<XMLSize_t>(count);
      }
    }
    // Remembered, so the caller's stream is not read again after its end.
    m_ended = true;
    return 0;
  }

 private:
  vq::Reference<IVQSaxInputStream> m_stream;
  XMLFilePos m_position = 0;
  bool m_ended = false;
};

class CharacterStreamInput : public xercesc::BinInputStream {
 public:
  explicit CharacterStreamInput(IVQSaxInputReader* reader) : m_reader(reader) {}

  XMLFilePos curPos() const override { return m_position; }
  const XMLCh* getContentType() const override { return nullptr; }

  XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
    XMLSize_t written = 0;
    while (written < maxToRead) {
      // refill overwrites m_pending, so it may run only once all of it is used. At the end, bytes
      // already written are still returned, and the next call gives 0.
      if (m_next == m_pending.size() && !refill()) break;
      XMLSize_t take = std::min(maxToRead - written, m_pending.size() - m_next);
      std::memcpy(toFill + written, m_pending.data() + m_next, take);
      // Xerces may ask for an odd number of bytes: after 5 of 8, the next call goes on with the
      // second byte of the third character.
      m_next += take;
      written += take;
    }
    m_position += written;
    return written;
  }

 private:
  // The next characters as bytes; false at the end.
  bool refill() {
    if (m_ended) return false;
    char16_t characters[4096];
    for (int tries = 0; tries < kEmptyReadsAllowed; ++tries) {
      int32_t count = static_cast<int32_t>(std::size(characters));
      checkCallback(m_reader->Read(characters, &count));
      if (count > static_cast<int32_t>(std::size(characters))) throw CallbackStop{E_FAIL};
      if (count < 0) break;
      if (count > 0) {
        // The range is measured in characters and copied as bytes, so 3 characters become 6 bytes.
        m_pending.assign(reinterpret_cast<const XMLByte*>(characters),
                         reinterpret_cast<const XMLByte*>(characters + count));
        m_next = 0;
        return true;
      }
    }
    m_ended = true;
    return false;
  }

  vq::Reference<IVQSaxInputReader> m_reader;
  std::vector<XMLByte> m_pending;
  size_t m_next = 0;
  XMLFilePos m_position = 0;
  bool m_ended = false;
};

}  // namespace

// The new stream reads on from wherever the caller's stream stands; nothing rewinds it.
xercesc::BinInputStream* ByteStreamSource::makeStream() const { return new ByteStreamInput(m_stream.get()); }

// An encoding set on the source takes precedence over the one in the XML declaration, so text that
// declares UTF-8 is still read as 16-bit units.
CharacterStreamSource::CharacterStreamSource(IVQSaxInputReader* reader) : m_reader(reader) {
  // The characters go to Xerces as they are in memory.
  setEncoding(u"UTF-16LE");
}

xercesc::BinInputStream* CharacterStreamSource::makeStream() const { return new CharacterStreamInput(m_reader.get()); }

BytesSource::BytesSource(std::string bytes, const std::u16string& systemId) : m_bytes(std::move(bytes)) {
  setSystemId(systemId.c_str());
}

xercesc::BinInputStream* BytesSource::makeStream() const {
  // The stream reads m_bytes in place, so this source must outlive it. Each stream starts at the
  // first byte.
  return new xercesc::BinMemInputStream(reinterpret_cast<const XMLByte*>(m_bytes.data()), m_bytes.size(),
                                        xercesc::BinMemInputStream::BufOpt_Reference);
}

std::string readWholeFile(const char16_t* path) {
  VQHANDLE handle = VQ_NO_HANDLE;
  vq::check(VQFileOpen(path, VQ_FILE_READ, 0, &handle));
  vq::Reference<vq::io::FileInputStream> file(new vq::io::FileInputStream(handle, true));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    int32_t count = file->read(buffer, static_cast<int32_t>(sizeof buffer));
    // A negative count marks the end; a count of 0 appends nothing and the loop reads on.
    if (count < 0) break;
    bytes.append(buffer, static_cast<size_t>(count));
  }
  file->close();
  return bytes;
}

}  // namespace vqsax
