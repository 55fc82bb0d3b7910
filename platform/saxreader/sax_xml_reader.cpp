/*
 * Runs one Xerces SAX2 parse for each Parse or ParseURL call and turns its outcome into a
 * component-model result. The put operations only store features, handlers and the schema
 * location; parseWith passes them on when a parse starts. Both entry points share parseWith and
 * differ in the function that makes the input source. The Xerces reader is kept from parse to
 * parse, while the event bridge and security manager live on the stack of one parse, so parseWith
 * must take their pointers out again before it returns.
 */
#include "platform/saxreader/sax_xml_reader.h"

#include <xercesc/framework/XMLGrammarPool.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/common/Grammar.hpp>
#include <xercesc/validators/DTD/DTDElementDecl.hpp>

#include <mutex>
#include <string>

#include "classlib/util/char_buffer.h"
#include "platform/saxreader/callback_stop.h"
#include "platform/saxreader/event_bridge.h"
#include "platform/saxreader/input_sources.h"

namespace vqsax {

// Entity expansions allowed in one document: the vocabulary needs none; the few
// predefined ones do not count.
constexpr XMLSize_t kEntityExpansionLimit = 16;

// The Xerces reader with its document-type announcement taken over: a document type
// that has an internal or external subset is refused before the subset is read. A
// bare <!DOCTYPE X> declares nothing and reaches the lexical handler.
class LockedDownReader : public xercesc::SAX2XMLReaderImpl {
 public:
  LockedDownReader() = default;

  // The bridge is not owned; parseWith sets it before the parse and clears it before the bridge
  // goes out of scope.
  void setBridge(EventBridge* bridge) { m_bridge = bridge; }

  void doctypeDecl(const xercesc::DTDElementDecl& elemDecl, const XMLCh* const publicId, const XMLCh* const systemId,
                   const bool hasIntSubset, const bool hasExtSubset) override {
    if (!m_bridge) return;
    // The system id is tested besides the two flags, so naming an external subset is enough for a
    // refusal: DOCTYPE X SYSTEM "x.dtd" is refused, DOCTYPE X goes on. The lines below announce
    // the document type, so this step relies on the refusal not returning.
    if (hasIntSubset || hasExtSubset || (systemId && *systemId)) m_bridge->refuseDocumentType(elemDecl.getFullName());
    // Xerces' SAX2 driver reports no lexical events for a document type; a bare one
    // has nothing between its start and its end.
    m_bridge->startDTD(elemDecl.getFullName(), publicId, systemId);
    m_bridge->endDTD();
  }

 private:
  EventBridge* m_bridge = nullptr;  // the parse's bridge, set for its length
};

namespace {

void initialiseXercesOnce() {
  // Readers may be constructed on several threads, and Xerces must not be initialised
  // concurrently. With call_once one thread does it while the others wait.
  static std::once_flag once;
  std::call_once(once, [] { xercesc::XMLPlatformUtils::Initialize(); });
}

// Features the component keeps fixed, with their values.
struct FixedFeature {
  const char16_t* name;
  bool value;
};
// This table only feeds the answers of GetFeature and PutFeature. The parser itself is configured
// in parseWith, so changing a value here does not change a parse.
constexpr FixedFeature kFixedFeatures[] = {
    {u"http://xml.org/sax/features/external-general-entities", false},
    {u"http://xml.org/sax/features/external-parameter-entities", false},
    {u"http://apache.org/xml/features/nonvalidating/load-external-dtd", false},
    {u"http://apache.org/xml/features/disable-default-entity-resolution", true},
    {u"http://apache.org/xml/features/validation/schema/load-schema", false},
    {u"http://apache.org/xml/features/validation/use-cachedGrammarInParse", true},
};
// Only the names are kept. With no value to answer, both the get and the put of these report
// VQ_SAX_E_NOT_SUPPORTED.
constexpr const char16_t* kFixedProperties[] = {
    u"http://apache.org/xml/properties/security-manager",
    u"http://apache.org/xml/properties/schema/external-schemaLocation",
    u"http://apache.org/xml/properties/entity-resolver",
};

// Compares contents, exactly and with case. Neither pointer may be null, which is why the public
// operations check the name first.
bool same(const char16_t* a, const char16_t* b) { return std::u16string_view(a) == std::u16string_view(b); }

const FixedFeature* fixedFeature(const char16_t* name) {
  for (const FixedFeature& feature : kFixedFeatures) {
    if (same(feature.name, name)) return &feature;
  }
  return nullptr;
}

bool fixedProperty(const char16_t* name) {
  for (const char16_t* property : kFixedProperties) {
    if (same(property, name)) return true;
  }
  return false;
}

template <class Interface>
HRESULT putHandler(vq::Reference<Interface>& slot, Interface* handler) {
  slot = handler;
  return S_OK;
}

template <class Interface>
HRESULT getHandler(const vq::Reference<Interface>& slot, Interface** handler) {
  if (!handler) return E_POINTER;
  *handler = slot.get();
  // The caller receives its own reference and must release it. An empty slot answers null with
  // S_OK.
  if (*handler) (*handler)->AddRef();
  return S_OK;
}

// Reads one text of the input source through a member pointer. A failed get leaves through
// checkCallback, so the parse ends with the source's own result instead of going on with an empty
// text.
std::u16string textOf(IVQSaxInputSource* source, HRESULT (IVQSaxInputSource::*get)(IVQCharBuffer*)) {
  vq::String text;
  checkCallback((source->*get)(&text));
  return std::u16string(text.getData(), static_cast<size_t>(text.getLength()));
}

}  // namespace

SaxXmlReader::SaxXmlReader() {
  // Xerces must be initialised before any of its objects is built, so the reader is made in the
  // body and not in the initialiser list.
  initialiseXercesOnce();
  m_reader = std::make_unique<LockedDownReader>();
}

// Defined here because LockedDownReader is complete only in this file, and destroying the held
// reader needs the complete type.
SaxXmlReader::~SaxXmlReader() = default;

VQ_BEGIN_INTERFACE_MAP(SaxXmlReader)
  VQ_INTERFACE_ENTRY(IVQSaxXMLReader, IID_IVQSaxXMLReader)
  VQ_INTERFACE_ENTRY(IVQSaxXMLReaderLexical, IID_IVQSaxXMLReaderLexical)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

bool* SaxXmlReader::featureSlot(const char16_t* name) {
  // The pointer leads into m_features, so one lookup serves both get and put; null means the name
  // is not a settable feature.
  if (same(name, kSaxFeatureNamespaces)) return &m_features.namespaces;
  if (same(name, kSaxFeatureNamespacePrefixes)) return &m_features.namespacePrefixes;
  if (same(name, kSaxFeatureValidation)) return &m_features.validation;
  if (same(name, kSaxFeatureDynamicValidation)) return &m_features.dynamicValidation;
  if (same(name, kSaxFeatureSchemaValidation)) return &m_features.schemaValidation;
  return nullptr;
}

HRESULT SaxXmlReader::GetFeature(const char16_t* name, int16_t* value) {
  if (!name || !value) return E_POINTER;
  *value = 0;
  // Settable features are looked up first, then the fixed ones. For example, load-external-dtd
  // answers 0 and disable-default-entity-resolution answers 1.
  if (const bool* slot = featureSlot(name)) {
    *value = *slot ? 1 : 0;
    return S_OK;
  }
  if (const FixedFeature* fixed = fixedFeature(name)) {
    *value = fixed->value ? 1 : 0;
    return S_OK;
  }
  return VQ_SAX_E_NOT_RECOGNIZED;
}

HRESULT SaxXmlReader::PutFeature(const char16_t* name, int16_t value) {
  if (!name) return E_POINTER;
  // Only the stored flag changes. Xerces sees it when the next parse starts, so a put from inside
  // a callback does not affect the running one.
  if (bool* slot = featureSlot(name)) {
    *slot = value != 0;
    return S_OK;
  }
  return fixedFeature(name) ? VQ_SAX_E_NOT_SUPPORTED : VQ_SAX_E_NOT_RECOGNIZED;
}

HRESULT SaxXmlReader::GetProperty(const char16_t* name, IVQUnknown** value) {
  if (!name || !value) return E_POINTER;
  *value = nullptr;
  if (same(name, kSaxPropertyNoNamespaceSchemaLocation)) {
    return vq::comBarrier([&] {
      // The text is a new object holding the current location. detach passes its one reference to
      // the caller.
      vq::Reference<vq::String> text(new vq::String(m_schemaLocation));
      *value = static_cast<IVQUnknown*>(static_cast<vq::ComObject*>(text.detach()));
    });
  }
  return fixedProperty(name) ? VQ_SAX_E_NOT_SUPPORTED : VQ_SAX_E_NOT_RECOGNIZED;
}

HRESULT SaxXmlReader::PutProperty(const char16_t* name, IVQUnknown* value) {
  if (!name) return E_POINTER;
  if (!same(name, kSaxPropertyNoNamespaceSchemaLocation)) {
    return fixedProperty(name) ? VQ_SAX_E_NOT_SUPPORTED : VQ_SAX_E_NOT_RECOGNIZED;
  }
  // A null value clears the location, so the next parse loads no schema.
  if (!value) {
    m_schemaLocation = vq::String();
    return S_OK;
  }
  return vq::comBarrier([&]() -> HRESULT {
    vq::Reference<IVQCharBuffer> buffer;
    // An object that cannot give its text is a wrong argument, whatever result its QueryInterface
    // had.
    if (HRESULT result = value->QueryInterface(IID_IVQCharBuffer, buffer.putVoid()); result < 0) return E_INVALIDARG;
    char16_t* data = nullptr;
    if (HRESULT result = buffer->GetReadLock(&data); result < 0) return result;
    // The text is built while the read lock is held, because the data pointer is only good until
    // the release.
    vq::String text(data, buffer->GetLength());
    buffer->ReleaseReadLock();
    // Assigned last, so a put that failed on the way leaves the earlier location in place.
    m_schemaLocation = text;
    return S_OK;
  });
}

HRESULT SaxXmlReader::PutEntityResolver(IVQSaxEntityResolver* resolver) { return putHandler(m_entityResolver, resolver); }
HRESULT SaxXmlReader::GetEntityResolver(IVQSaxEntityResolver** resolver) { return getHandler(m_entityResolver, resolver); }
HRESULT SaxXmlReader::PutDTDHandler(IVQSaxDTDHandler* handler) { return putHandler(m_dtdHandler, handler); }
HRESULT SaxXmlReader::GetDTDHandler(IVQSaxDTDHandler** handler) { return getHandler(m_dtdHandler, handler); }
HRESULT SaxXmlReader::PutContentHandler(IVQSaxContentHandler* handler) { return putHandler(m_contentHandler, handler); }
HRESULT SaxXmlReader::GetContentHandler(IVQSaxContentHandler** handler) { return getHandler(m_contentHandler, handler); }
HRESULT SaxXmlReader::PutErrorHandler(IVQSaxErrorHandler* handler) { return putHandler(m_errorHandler, handler); }
HRESULT SaxXmlReader::GetErrorHandler(IVQSaxErrorHandler** handler) { return getHandler(m_errorHandler, handler); }
HRESULT SaxXmlReader::PutLexicalHandler(IVQSaxLexicalHandler* handler) { return putHandler(m_lexicalHandler, handler); }

// Runs a parse in a fixed order: configure Xerces, load the schema, make the source, parse, then
// clean up. makeSource is called inside the barrier and may fail by exception or by answering
// null.
template <class MakeSource>
HRESULT SaxXmlReader::parseWith(MakeSource makeSource) {
  // Refuses a parse started from a callback of this same reader, which would replace the bridge
  // under the running parse. It is a plain flag, not a lock between threads.
  if (m_parsing) return E_UNEXPECTED;
  m_parsing = true;
  EventBridge bridge(Handlers{m_contentHandler, m_errorHandler, m_lexicalHandler, m_dtdHandler});
  xercesc::SecurityManager security;
  security.setEntityExpansionLimit(kEntityExpansionLimit);
  LockedDownReader& reader = *m_reader;
  HRESULT result = saxBarrier([&]() -> HRESULT {
    using xercesc::XMLUni;
    reader.setContentHandler(&bridge);
    reader.setErrorHandler(&bridge);
    reader.setLexicalHandler(&bridge);
    reader.setDTDHandler(&bridge);
    reader.setXMLEntityResolver(&bridge);
    reader.setEntityResolver(nullptr);
    reader.setBridge(&bridge);
    reader.setFeature(XMLUni::fgSAX2CoreNameSpaces, m_features.namespaces);
    reader.setFeature(XMLUni::fgSAX2CoreNameSpacePrefixes, m_features.namespacePrefixes);
    reader.setFeature(XMLUni::fgSAX2CoreValidation, m_features.validation);
    // Dynamic validation validates a document whose grammar is found; the schema set
    // by property is always found, and Xerces would not count a grammar loaded ahead
    // as found, so with one the document is always validated.
    const bool schemaSet = m_schemaLocation.getLength() > 0;
    reader.setFeature(XMLUni::fgXercesDynamic, m_features.dynamicValidation && !schemaSet);
    reader.setFeature(XMLUni::fgXercesSchema, m_features.schemaValidation);
    reader.setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    reader.setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    reader.setFeature(XMLUni::fgXercesLoadSchema, false);
    reader.setFeature(XMLUni::fgXercesCacheGrammarFromParse, false);
    reader.setFeature(XMLUni::fgXercesUseCachedGrammarInParse, true);
    reader.setProperty(XMLUni::fgXercesSecurityManager, &security);
    // The Xerces reader outlives the parse, so grammars loaded for an earlier one are dropped
    // before this parse loads its own.
    reader.resetCachedGrammarPool();

    if (schemaSet) {
      const std::u16string path(m_schemaLocation.getData(), static_cast<size_t>(m_schemaLocation.getLength()));
      std::string schema;
      bool read = true;
      try {
        // A file that cannot be read is noted and reported below, together with a schema that
        // Xerces rejects, so both end in the same fatal error.
        schema = readWholeFile(path.c_str());
      } catch (const vq::Exception&) {
        read = false;
      }
      xercesc::Grammar* grammar = nullptr;
      if (read) {
        BytesSource schemaSource(std::move(schema), path);
        // The last argument puts the grammar into the cache. The parse finds it there because the
        // use-cached-grammar feature was switched on above.
        grammar = reader.loadGrammar(schemaSource, xercesc::Grammar::SchemaGrammarType, true);
      }
      // Xerces may hand back a grammar although errors were reported while loading it, so the
      // bridge is asked as well.
      if (!grammar || bridge.failed()) {
        bridge.report(EventBridge::Severity::kFatal, u"Unable to load the XML schema '" + path + u"'", path);
        return E_FAIL;
      }
    }
    // The source is made only after the schema has loaded, so a bad schema ends the call before
    // the caller's streams are asked for.
    std::unique_ptr<xercesc::InputSource> source = makeSource(bridge);
    // makeSource has already reported the reason when it answers null, so nothing is reported
    // here.
    if (!source) return E_FAIL;
    reader.parse(*source);
    // Xerces can return normally after reporting errors in the document; the bridge's record turns
    // that into E_FAIL.
    return bridge.failed() ? E_FAIL : S_OK;
  });
  // Whatever happened, Xerces keeps no pointer into this parse.
  reader.setBridge(nullptr);
  reader.setContentHandler(nullptr);
  reader.setErrorHandler(nullptr);
  reader.setLexicalHandler(nullptr);
  reader.setDTDHandler(nullptr);
  reader.setXMLEntityResolver(nullptr);
  // The security manager is a local object here, so the reader must not keep its address for the
  // next parse.
  reader.setProperty(xercesc::XMLUni::fgXercesSecurityManager, static_cast<void*>(nullptr));
  m_parsing = false;
  return result;
}

HRESULT SaxXmlReader::Parse(IVQSaxInputSource* source) {
  if (!source) return E_POINTER;
  // Chooses where the document comes from: the byte stream first, then the character stream, then
  // the file named by the system id. With both a byte stream and a system id, the id only names
  // the document and no file is opened.
  return parseWith([&](EventBridge& bridge) -> std::unique_ptr<xercesc::InputSource> {
    const std::u16string publicId = textOf(source, &IVQSaxInputSource::GetPublicId);
    const std::u16string systemId = textOf(source, &IVQSaxInputSource::GetSystemId);
    const std::u16string encoding = textOf(source, &IVQSaxInputSource::GetEncoding);
    std::unique_ptr<xercesc::InputSource> made;
    vq::Reference<IVQSaxInputStream> bytes;
    vq::Reference<IVQSaxInputReader> characters;
    checkCallback(source->GetByteStream(bytes.put()));
    if (bytes) {
      // The source holds its own reference, so the local one may go when this function returns.
      made = std::make_unique<ByteStreamSource>(bytes.get());
      if (!encoding.empty()) made->setEncoding(encoding.c_str());
    } else if (checkCallback(source->GetCharacterStream(characters.put())), characters) {
      // The encoding is not applied here, because the characters already cross as UTF-16.
      made = std::make_unique<CharacterStreamSource>(characters.get());
    } else if (!systemId.empty()) {
      std::string document;
      try {
        document = readWholeFile(systemId.c_str());
      } catch (const vq::Exception&) {
        // Reported before answering null, since parseWith adds no message of its own.
        bridge.report(EventBridge::Severity::kFatal, u"Unable to read the document '" + systemId + u"'", systemId);
        return nullptr;
      }
      made = std::make_unique<BytesSource>(std::move(document), systemId);
      if (!encoding.empty()) made->setEncoding(encoding.c_str());
    } else {
      bridge.report(EventBridge::Severity::kFatal, u"The input source names no document");
      return nullptr;
    }
    // Set only when present, so errors and the locator can name the document even if it came from
    // a stream.
    if (!systemId.empty()) made->setSystemId(systemId.c_str());
    if (!publicId.empty()) made->setPublicId(publicId.c_str());
    return made;
  });
}

// The short way in for a file: no public id and no encoding are given, so Xerces works the
// encoding out from the document itself.
HRESULT SaxXmlReader::ParseURL(const char16_t* systemId) {
  if (!systemId) return E_POINTER;
  return parseWith([&](EventBridge& bridge) -> std::unique_ptr<xercesc::InputSource> {
    std::string document;
    try {
      document = readWholeFile(systemId);
    } catch (const vq::Exception&) {
      bridge.report(EventBridge::Severity::kFatal, u"Unable to read the document '" + std::u16string(systemId) + u"'",
                    systemId);
      // Null makes parseWith answer E_FAIL without starting the parse.
      return nullptr;
    }
    return std::make_unique<BytesSource>(std::move(document), systemId);
  });
}

}  // namespace vqsax
