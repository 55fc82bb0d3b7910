// SaxXmlReader: the SAX XML reader component ({99E9D00A-0900-4C92-9867-E0473715AB34}),
// IVQSaxXMLReader and its lexical extension over one Xerces-C SAX2 reader.
//
// Owns its Xerces reader, the feature values and the schema location set by the
// caller, and one reference to each handler set. Before every parse it applies the
// caller's five features and its lockdown, beyond any caller's reach: no external
// DTD, no default entity resolution, an entity resolver that refuses every resource,
// a security manager with a low entity-expansion limit, a document type with a subset
// refused as Xerces announces it, and the schema named by the location property (a
// Windows path) loaded afresh as the only grammar, so xsi: hints are ignored and
// nothing is fetched. A schema that cannot be loaded is a fatal error naming the path.
// The caller's entity resolver is kept for the get operation and never consulted.
//
// Every slot runs inside the component barrier: no C++ exception leaves it. One
// object is used by one thread at a time; separate objects parse on separate threads
// at once. A parse blocks on the caller's streams.
#pragma once

#include <memory>

#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "platform/saxreader/ivq_sax.h"

namespace vqsax {

class LockedDownReader;

class SaxXmlReader : public vq::Object, public IVQSaxXMLReaderLexical {
 public:
  // Initialises Xerces on the first object of the process (never terminated) and
  // makes this object's Xerces reader; the Xerces exception when it cannot.
  SaxXmlReader();
  ~SaxXmlReader() override;

  VQ_DECLARE_INTERFACE_MAP()

  HRESULT GetFeature(const char16_t* name, int16_t* value) override;
  HRESULT PutFeature(const char16_t* name, int16_t value) override;
  HRESULT GetProperty(const char16_t* name, IVQUnknown** value) override;
  HRESULT PutProperty(const char16_t* name, IVQUnknown* value) override;
  HRESULT PutEntityResolver(IVQSaxEntityResolver* resolver) override;
  HRESULT GetEntityResolver(IVQSaxEntityResolver** resolver) override;
  HRESULT PutDTDHandler(IVQSaxDTDHandler* handler) override;
  HRESULT GetDTDHandler(IVQSaxDTDHandler** handler) override;
  HRESULT PutContentHandler(IVQSaxContentHandler* handler) override;
  HRESULT GetContentHandler(IVQSaxContentHandler** handler) override;
  HRESULT PutErrorHandler(IVQSaxErrorHandler* handler) override;
  HRESULT GetErrorHandler(IVQSaxErrorHandler** handler) override;
  HRESULT Parse(IVQSaxInputSource* source) override;
  HRESULT ParseURL(const char16_t* systemId) override;
  HRESULT PutLexicalHandler(IVQSaxLexicalHandler* handler) override;

 private:
  struct Features {
    bool namespaces = true;
    bool namespacePrefixes = false;
    bool validation = false;
    bool dynamicValidation = false;
    bool schemaValidation = true;
  };
  // The feature's slot in m_features, or null for a name that is not one of them.
  bool* featureSlot(const char16_t* name);
  // One parse of `source` (made by `makeSource` inside the barrier, so reading a
  // system id's file counts as part of the parse).
  template <class MakeSource>
  HRESULT parseWith(MakeSource makeSource);

  std::unique_ptr<LockedDownReader> m_reader;
  Features m_features;
  vq::String m_schemaLocation;
  bool m_parsing = false;  // a parse started from inside a callback answers E_UNEXPECTED
  vq::Reference<IVQSaxEntityResolver> m_entityResolver;
  vq::Reference<IVQSaxDTDHandler> m_dtdHandler;
  vq::Reference<IVQSaxContentHandler> m_contentHandler;
  vq::Reference<IVQSaxErrorHandler> m_errorHandler;
  vq::Reference<IVQSaxLexicalHandler> m_lexicalHandler;
};

}  // namespace vqsax
