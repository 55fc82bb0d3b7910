/*
 * Drives an outside COM SAX reader through the class library's Reader operations. Names, flags,
 * handlers and sources are turned into the forms the component takes, and its HRESULTs go through
 * checkSaxResult, which throws on failure. The component calls an adapter during a parse, while
 * the class-library handler behind it is kept here for the get operations. A handler has to be set
 * before parse to see the events, since parse returns only when the component's own call does.
 */
#include "copybook/xml/sax/pcom_reader.h"

#include "classlib/util/char_buffer.h"
#include "copybook/xml/sax/pcom/content_handler.h"
#include "copybook/xml/sax/pcom/dtd_handler.h"
#include "copybook/xml/sax/pcom/entity_resolver.h"
#include "copybook/xml/sax/pcom/error_handler.h"
#include "copybook/xml/sax/pcom/input_source.h"
#include "copybook/xml/sax/pcom/lexical_handler.h"
#include "copybook/xml/sax/sax_exceptions.h"
#include "core/vq_com.h"

namespace vq::xml::sax {

namespace {

// Keeps `handler`, releasing the one held before, and hands the component its adapter.
template <class Handler, class Adapter, class Interface>
void setHandler(Reference<Handler>& kept, Handler* handler, HRESULT (IVQSaxXMLReader::*put)(Interface*),
                IVQSaxXMLReader* reader) {
  // A null handler gives a null adapter, which is what the component is then passed. This local
  // reference ends with the function, so afterwards the adapter lives only by the references the
  // component took.
  Reference<Adapter> adapter(handler ? new Adapter(handler) : nullptr);
  checkSaxResult((reader->*put)(adapter.get()));
  // Stored only after the component accepted the adapter: a failed put throws above, and the get
  // operation goes on answering the earlier handler.
  kept = handler;
}

}  // namespace

Reference<PcomReader> PcomReader::create() { return Reference<PcomReader>(new PcomReader); }

PcomReader::PcomReader() {
  HRESULT result = VQComCreateObject(&CLSID_VQSaxXmlReader, nullptr, &IID_IVQSaxXMLReader, m_reader.putVoid());
  // A success code with a null pointer also counts as a failure. It is replaced by E_NOINTERFACE
  // because checkSaxResult throws only for negative results and would let a success code pass with
  // m_reader empty.
  if (result < 0 || !m_reader) checkSaxResult(result < 0 ? result : E_NOINTERFACE, String(u"Unable to load SAX XML Reader"));
}

PcomReader::~PcomReader() = default;

bool PcomReader::getFeature(const String& name) {
  int16_t value = 0;
  checkSaxResult(m_reader->GetFeature(name.getData(), &value));
  // Any nonzero flag counts as true, not just the 1 that setFeature sends.
  return value != 0;
}

void PcomReader::setFeature(const String& name, bool value) {
  checkSaxResult(m_reader->PutFeature(name.getData(), value ? 1 : 0));
}

Reference<Object> PcomReader::getProperty(const String& name) {
  Reference<IVQUnknown> value;
  checkSaxResult(m_reader->GetProperty(name.getData(), value.put()));
  // A property without a value answers null, so callers must test the result before using it.
  if (!value) return nullptr;
  Reference<IVQCharBuffer> buffer;
  checkSaxResult(value->QueryInterface(IID_IVQCharBuffer, buffer.putVoid()));
  char16_t* data = nullptr;
  checkSaxResult(buffer->GetReadLock(&data));
  // The length is read while the lock is held, and the lock is given back only once the String is
  // built from the locked characters.
  Reference<String> text(new String(data, buffer->GetLength()));
  buffer->ReleaseReadLock();
  return Reference<Object>(text.get());
}

void PcomReader::setProperty(const String& name, Object* value) {
  checkSaxResult(m_reader->PutProperty(name.getData(), value ? static_cast<IVQUnknown*>(static_cast<ComObject*>(value)) : nullptr));
}

void PcomReader::setEntityResolver(EntityResolver* resolver) {
  setHandler<EntityResolver, pcom::EntityResolver>(m_entityResolver, resolver, &IVQSaxXMLReader::PutEntityResolver,
                                                   m_reader.get());
}
EntityResolver* PcomReader::getEntityResolver() const { return m_entityResolver.get(); }

void PcomReader::setDTDHandler(DTDHandler* handler) {
  setHandler<DTDHandler, pcom::DTDHandler>(m_dtdHandler, handler, &IVQSaxXMLReader::PutDTDHandler, m_reader.get());
}
DTDHandler* PcomReader::getDTDHandler() const { return m_dtdHandler.get(); }

void PcomReader::setContentHandler(ContentHandler* handler) {
  setHandler<ContentHandler, pcom::ContentHandler>(m_contentHandler, handler, &IVQSaxXMLReader::PutContentHandler,
                                                   m_reader.get());
}
ContentHandler* PcomReader::getContentHandler() const { return m_contentHandler.get(); }

void PcomReader::setErrorHandler(ErrorHandler* handler) {
  setHandler<ErrorHandler, pcom::ErrorHandler>(m_errorHandler, handler, &IVQSaxXMLReader::PutErrorHandler,
                                               m_reader.get());
}
ErrorHandler* PcomReader::getErrorHandler() const { return m_errorHandler.get(); }

void PcomReader::setLexicalHandler(LexicalHandler* handler) {
  Reference<IVQSaxXMLReaderLexical> lexical;
  // Lexical events have an interface of their own, asked for on each call. A failed query or a
  // null pointer raises here, before any handler is changed.
  if (m_reader->QueryInterface(IID_IVQSaxXMLReaderLexical, lexical.putVoid()) < 0 || !lexical) {
    throw NotSupportedException(String(u"lexical handling feature is not supported"));
  }
  Reference<pcom::LexicalHandler> adapter(handler ? new pcom::LexicalHandler(handler) : nullptr);
  checkSaxResult(lexical->PutLexicalHandler(adapter.get()));
  m_lexicalHandler = handler;
}
LexicalHandler* PcomReader::getLexicalHandler() const { return m_lexicalHandler.get(); }

void PcomReader::parse(const String& systemId) { checkSaxResult(m_reader->ParseURL(systemId.getData())); }

void PcomReader::parse(InputSource* source) {
  // The local reference holds the adapter until Parse returns. A null source is passed on as null.
  Reference<pcom::InputSource> adapter(source ? new pcom::InputSource(source) : nullptr);
  checkSaxResult(m_reader->Parse(adapter.get()));
}

}  // namespace vq::xml::sax
