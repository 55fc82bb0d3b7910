// vq::xml::sax::InputSource: where a document comes from: public id, system id, a byte
// stream with its encoding (empty: the reader detects it), or a character stream.
// Holds one reference to each stream. One thread at a time; nothing blocks.
#pragma once

#include "classlib/io/input_stream.h"
#include "classlib/io/reader.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/string.h"

namespace vq::xml::sax {

class InputSource : public Object {
 public:
  InputSource();
  explicit InputSource(io::InputStream* byteStream);
  ~InputSource() override;

  String getPublicId() const { return m_publicId; }
  void setPublicId(const String& publicId) { m_publicId = publicId; }
  String getSystemId() const { return m_systemId; }
  void setSystemId(const String& systemId) { m_systemId = systemId; }
  Reference<io::InputStream> getByteStream() const { return m_byteStream; }
  void setByteStream(io::InputStream* byteStream) { m_byteStream = byteStream; }
  String getEncoding() const { return m_encoding; }
  void setEncoding(const String& encoding) { m_encoding = encoding; }
  Reference<io::Reader> getCharacterStream() const { return m_characterStream; }
  void setCharacterStream(io::Reader* characterStream) { m_characterStream = characterStream; }

 private:
  String m_publicId;
  String m_systemId;
  Reference<io::InputStream> m_byteStream;
  String m_encoding;
  Reference<io::Reader> m_characterStream;
};

}  // namespace vq::xml::sax
