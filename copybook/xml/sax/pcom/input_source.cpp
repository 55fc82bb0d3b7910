/*
 * Presents a class-library input source to the component. Texts are copied out through the
 * component's buffer lock and written back as new Strings, while streams go out behind adapters
 * made afresh on each request. Setters change the wrapped source itself, so its other holders see
 * the new values.
 */
#include "copybook/xml/sax/pcom/input_source.h"

#include <cstring>

#include "classlib/com_barrier.h"
#include "classlib/util/char_buffer.h"
#include "copybook/xml/sax/pcom/input_reader.h"
#include "copybook/xml/sax/pcom/input_stream.h"

namespace vq::xml::sax::pcom {

VQ_BEGIN_INTERFACE_MAP(InputSource)
  VQ_INTERFACE_ENTRY(IVQSaxInputSource, IID_IVQSaxInputSource)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

namespace {

// Copies a text into the component's buffer between GetWriteLock and ReleaseWriteLock, which must
// stay paired.
HRESULT copyInto(IVQCharBuffer* buffer, const String& text) {
  if (!buffer) return E_POINTER;
  const int32_t length = text.getLength();
  char16_t* data = nullptr;
  // If the lock fails there is nothing to release, and data must not be written to.
  if (HRESULT result = buffer->GetWriteLock(length, &data); result < 0) return result;
  // The size is in bytes: 5 characters copy 10. An empty text skips the copy, so data is not
  // touched, but the lock is still released with length 0.
  if (length > 0) std::memcpy(data, text.getData(), static_cast<size_t>(length) * sizeof(char16_t));
  return buffer->ReleaseWriteLock(length);
}

}  // namespace

HRESULT InputSource::GetPublicId(IVQCharBuffer* text) {
  // The String returned by the getter lives until copyInto returns, so its characters stay valid
  // throughout the copy.
  return comBarrier([&] { return copyInto(text, m_source->getPublicId()); });
}
HRESULT InputSource::PutPublicId(const char16_t* text) {
  return comBarrier([&] { m_source->setPublicId(String(text)); });
}
HRESULT InputSource::GetSystemId(IVQCharBuffer* text) {
  return comBarrier([&] { return copyInto(text, m_source->getSystemId()); });
}
HRESULT InputSource::PutSystemId(const char16_t* text) {
  return comBarrier([&] { m_source->setSystemId(String(text)); });
}
HRESULT InputSource::GetEncoding(IVQCharBuffer* text) {
  return comBarrier([&] { return copyInto(text, m_source->getEncoding()); });
}
HRESULT InputSource::PutEncoding(const char16_t* text) {
  return comBarrier([&] { m_source->setEncoding(String(text)); });
}

HRESULT InputSource::GetByteStream(IVQSaxInputStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  // A source without a byte stream leaves *stream null. Otherwise the new adapter holds a
  // reference to the stream, and detach gives the adapter's own reference to the caller to
  // release.
  return comBarrier([&] {
    if (Reference<io::InputStream> bytes = m_source->getByteStream()) {
      *stream = Reference<InputStream>(new InputStream(bytes.get())).detach();
    }
  });
}

HRESULT InputSource::GetCharacterStream(IVQSaxInputReader** reader) {
  if (!reader) return E_POINTER;
  *reader = nullptr;
  // Works as GetByteStream does: null when no character stream is set, else a new adapter the
  // caller must release.
  return comBarrier([&] {
    if (Reference<io::Reader> characters = m_source->getCharacterStream()) {
      *reader = Reference<InputReader>(new InputReader(characters.get())).detach();
    }
  });
}

// A component stream has no class-library object to hand the source; only the
// source's own streams cross, so these answer E_NOTIMPL.
HRESULT InputSource::PutByteStream(IVQSaxInputStream*) { return E_NOTIMPL; }
HRESULT InputSource::PutCharacterStream(IVQSaxInputReader*) { return E_NOTIMPL; }

}  // namespace vq::xml::sax::pcom
