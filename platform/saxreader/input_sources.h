// Xerces input sources over the caller's streams: the bytes of an IVQSaxInputStream,
// the characters of an IVQSaxInputReader (handed to Xerces as UTF-16 in the
// machine's byte order), and the bytes of a whole file or memory block read by the
// component itself (system ids, the schema).
//
// Each holds one reference to the stream it reads. A stream's failed result stops the
// parse with that result (CallbackStop); a stream that answers a count beyond the room
// it was given is broken and stops it with E_FAIL; a stream that keeps answering 0
// bytes is taken as ended after a bounded number of tries, so it cannot hang the
// parse. Used by the parsing thread only.
#pragma once

#include <xercesc/sax/InputSource.hpp>

#include <string>

#include "classlib/reference.h"
#include "platform/saxreader/ivq_sax.h"

namespace vqsax {

class ByteStreamSource : public xercesc::InputSource {
 public:
  explicit ByteStreamSource(IVQSaxInputStream* stream) : m_stream(stream) {}
  xercesc::BinInputStream* makeStream() const override;

 private:
  vq::Reference<IVQSaxInputStream> m_stream;
};

class CharacterStreamSource : public xercesc::InputSource {
 public:
  explicit CharacterStreamSource(IVQSaxInputReader* reader);
  xercesc::BinInputStream* makeStream() const override;

 private:
  vq::Reference<IVQSaxInputReader> m_reader;
};

// Bytes the component has read itself; the source keeps them.
class BytesSource : public xercesc::InputSource {
 public:
  BytesSource(std::string bytes, const std::u16string& systemId);
  xercesc::BinInputStream* makeStream() const override;

 private:
  std::string m_bytes;
};

// The whole file at a path in Windows form, read through the class library's file
// stream (so the stand-in maps the path); the stream's exception when it cannot be
// read.
std::string readWholeFile(const char16_t* path);

}  // namespace vqsax
