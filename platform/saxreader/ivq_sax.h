// The binary contract between the SAX XML reader component (libvqsaxreader.so) and
// its callers: the reader's interfaces, the callback interfaces it calls (entity
// resolver, DTD, content, error and lexical handlers), and the objects that cross
// with the calls (attributes, locator, error record, input source, byte and
// character streams).
//
// Pure virtual classes without virtual destructors: slot order is declaration order,
// after the three IVQUnknown slots. Texts cross as zero-terminated UTF-16 pointers
// (a null text counts as empty); a text handed to a callback or answered by a
// get operation of an object that the component passes into a callback lives only
// for that call. Character data crosses with its length. Booleans are 16-bit,
// non-zero true. Results are component-model results: negative is a failure; a
// callback's negative result stops the parse at once and becomes its result.
//
// Threads: one reader object is used by one thread at a time; separate reader
// objects may parse on separate threads at once.
#pragma once

#include <cstdint>

#include "classlib/unknown.h"
#include "platform/win32/win_types.h"

struct IVQSaxInputSource;
struct IVQSaxInputStream;
struct IVQSaxInputReader;
struct IVQSaxAttributes;
struct IVQSaxLocator;
struct IVQSaxParseError;
struct IVQCharBuffer;

// --- the callback interfaces, in the order of the adapters that serve them ---

struct IVQSaxEntityResolver : IVQUnknown {
  // *source: the input source to read instead, or null for none.
  virtual HRESULT ResolveEntity(const char16_t* publicId, const char16_t* systemId, IVQSaxInputSource** source) = 0;

 protected:
  ~IVQSaxEntityResolver() = default;
};

struct IVQSaxDTDHandler : IVQUnknown {
  virtual HRESULT NotationDecl(const char16_t* name, const char16_t* publicId, const char16_t* systemId) = 0;
  virtual HRESULT UnparsedEntityDecl(const char16_t* name, const char16_t* publicId, const char16_t* systemId,
                                     const char16_t* notationName) = 0;

 protected:
  ~IVQSaxDTDHandler() = default;
};

struct IVQSaxContentHandler : IVQUnknown {
  // The locator stays valid until EndDocument; its answers follow the parse.
  virtual HRESULT PutDocumentLocator(IVQSaxLocator* locator) = 0;
  virtual HRESULT StartDocument() = 0;
  virtual HRESULT EndDocument() = 0;
  virtual HRESULT StartPrefixMapping(const char16_t* prefix, const char16_t* uri) = 0;
  virtual HRESULT EndPrefixMapping(const char16_t* prefix) = 0;
  // The attributes live for this call only.
  virtual HRESULT StartElement(const char16_t* uri, const char16_t* localName, const char16_t* qName,
                               IVQSaxAttributes* attributes) = 0;
  virtual HRESULT EndElement(const char16_t* uri, const char16_t* localName, const char16_t* qName) = 0;
  virtual HRESULT Characters(const char16_t* characters, int32_t length) = 0;
  virtual HRESULT IgnorableWhitespace(const char16_t* characters, int32_t length) = 0;
  virtual HRESULT ProcessingInstruction(const char16_t* target, const char16_t* data) = 0;
  virtual HRESULT SkippedEntity(const char16_t* name) = 0;

 protected:
  ~IVQSaxContentHandler() = default;
};

struct IVQSaxErrorHandler : IVQUnknown {
  // The error record lives for the call only.
  virtual HRESULT Warning(IVQSaxParseError* error) = 0;
  virtual HRESULT Error(IVQSaxParseError* error) = 0;
  virtual HRESULT FatalError(IVQSaxParseError* error) = 0;

 protected:
  ~IVQSaxErrorHandler() = default;
};

struct IVQSaxLexicalHandler : IVQUnknown {
  virtual HRESULT StartDTD(const char16_t* name, const char16_t* publicId, const char16_t* systemId) = 0;
  virtual HRESULT EndDTD() = 0;
  virtual HRESULT StartEntity(const char16_t* name) = 0;
  virtual HRESULT EndEntity(const char16_t* name) = 0;
  virtual HRESULT StartCDATA() = 0;
  virtual HRESULT EndCDATA() = 0;
  virtual HRESULT Comment(const char16_t* characters, int32_t length) = 0;

 protected:
  ~IVQSaxLexicalHandler() = default;
};

// Where a document comes from. The get operations of the texts copy the text into
// the caller's buffer; the streams are answered with one reference added (null when
// none).
struct IVQSaxInputSource : IVQUnknown {
  virtual HRESULT GetPublicId(IVQCharBuffer* text) = 0;
  virtual HRESULT PutPublicId(const char16_t* text) = 0;
  virtual HRESULT GetSystemId(IVQCharBuffer* text) = 0;
  virtual HRESULT PutSystemId(const char16_t* text) = 0;
  virtual HRESULT GetEncoding(IVQCharBuffer* text) = 0;
  virtual HRESULT PutEncoding(const char16_t* text) = 0;
  virtual HRESULT GetByteStream(IVQSaxInputStream** stream) = 0;
  virtual HRESULT PutByteStream(IVQSaxInputStream* stream) = 0;
  virtual HRESULT GetCharacterStream(IVQSaxInputReader** reader) = 0;
  virtual HRESULT PutCharacterStream(IVQSaxInputReader* reader) = 0;

 protected:
  ~IVQSaxInputSource() = default;
};

struct IVQSaxInputStream : IVQUnknown {
  // In: *count the room of `buffer` in bytes; out: the bytes read, -1 at the end.
  virtual HRESULT Read(uint8_t* buffer, int32_t* count) = 0;
  virtual HRESULT Close() = 0;

 protected:
  ~IVQSaxInputStream() = default;
};

struct IVQSaxInputReader : IVQUnknown {
  // In: *count the room of `buffer` in characters; out: the characters read, -1 at the end.
  virtual HRESULT Read(char16_t* buffer, int32_t* count) = 0;
  virtual HRESULT Close() = 0;

 protected:
  ~IVQSaxInputReader() = default;
};

// The attributes of one start tag, in document order. An index outside the list
// answers E_INVALIDARG; a name that is not there answers index -1, and for a type or
// value E_INVALIDARG.
struct IVQSaxAttributes : IVQUnknown {
  virtual HRESULT GetLength(int32_t* length) = 0;
  virtual HRESULT GetURI(int32_t index, const char16_t** text) = 0;
  virtual HRESULT GetLocalName(int32_t index, const char16_t** text) = 0;
  virtual HRESULT GetQName(int32_t index, const char16_t** text) = 0;
  virtual HRESULT GetType(int32_t index, const char16_t** text) = 0;
  virtual HRESULT GetValue(int32_t index, const char16_t** text) = 0;
  virtual HRESULT GetIndexFromName(const char16_t* uri, const char16_t* localName, int32_t* index) = 0;
  virtual HRESULT GetIndexFromQName(const char16_t* qName, int32_t* index) = 0;
  virtual HRESULT GetTypeFromName(const char16_t* uri, const char16_t* localName, const char16_t** text) = 0;
  virtual HRESULT GetTypeFromQName(const char16_t* qName, const char16_t** text) = 0;
  virtual HRESULT GetValueFromName(const char16_t* uri, const char16_t* localName, const char16_t** text) = 0;
  virtual HRESULT GetValueFromQName(const char16_t* qName, const char16_t** text) = 0;

 protected:
  ~IVQSaxAttributes() = default;
};

struct IVQSaxLocator : IVQUnknown {
  virtual HRESULT GetPublicId(const char16_t** text) = 0;
  virtual HRESULT GetSystemId(const char16_t** text) = 0;
  virtual HRESULT GetLineNumber(int32_t* line) = 0;
  virtual HRESULT GetColumnNumber(int32_t* column) = 0;

 protected:
  ~IVQSaxLocator() = default;
};

// One warning or error of the parse.
struct IVQSaxParseError : IVQUnknown {
  virtual HRESULT GetMessage(const char16_t** text) = 0;
  virtual HRESULT GetPublicId(const char16_t** text) = 0;
  virtual HRESULT GetSystemId(const char16_t** text) = 0;
  virtual HRESULT GetLineNumber(int32_t* line) = 0;
  virtual HRESULT GetColumnNumber(int32_t* column) = 0;

 protected:
  ~IVQSaxParseError() = default;
};

// --- the reader ---

// A feature or property name that the reader does not know answers
// VQ_SAX_E_NOT_RECOGNIZED; one that it keeps fixed answers VQ_SAX_E_NOT_SUPPORTED
// to a set (its get answers the fixed value). A null name or out pointer answers
// E_POINTER. A parse answers 0, a callback's failure, E_OUTOFMEMORY, or E_FAIL after
// the warnings and errors of the document were reported to the error handler.
struct IVQSaxXMLReader : IVQUnknown {
  virtual HRESULT GetFeature(const char16_t* name, int16_t* value) = 0;                   // 3
  virtual HRESULT PutFeature(const char16_t* name, int16_t value) = 0;                    // 4
  // A property's value is an object whose IVQCharBuffer gives its text; the get
  // answers one such object with one reference added.
  virtual HRESULT GetProperty(const char16_t* name, IVQUnknown** value) = 0;              // 5
  virtual HRESULT PutProperty(const char16_t* name, IVQUnknown* value) = 0;               // 6
  // Handlers are held with one reference each until replaced or the reader goes;
  // null removes one. The get operations answer the held one with a reference added.
  virtual HRESULT PutEntityResolver(IVQSaxEntityResolver* resolver) = 0;                  // 7
  virtual HRESULT GetEntityResolver(IVQSaxEntityResolver** resolver) = 0;                 // 8
  virtual HRESULT PutDTDHandler(IVQSaxDTDHandler* handler) = 0;                           // 9
  virtual HRESULT GetDTDHandler(IVQSaxDTDHandler** handler) = 0;                          // 10
  virtual HRESULT PutContentHandler(IVQSaxContentHandler* handler) = 0;                   // 11
  virtual HRESULT GetContentHandler(IVQSaxContentHandler** handler) = 0;                  // 12
  virtual HRESULT PutErrorHandler(IVQSaxErrorHandler* handler) = 0;                       // 13
  virtual HRESULT GetErrorHandler(IVQSaxErrorHandler** handler) = 0;                      // 14
  virtual HRESULT Parse(IVQSaxInputSource* source) = 0;                                   // 15
  // The system id is a file path in Windows form.
  virtual HRESULT ParseURL(const char16_t* systemId) = 0;                                 // 16

 protected:
  ~IVQSaxXMLReader() = default;
};

struct IVQSaxXMLReaderLexical : IVQSaxXMLReader {
  virtual HRESULT PutLexicalHandler(IVQSaxLexicalHandler* handler) = 0;                   // 17

 protected:
  ~IVQSaxXMLReaderLexical() = default;
};

// Results of the feature and property operations.
inline constexpr HRESULT VQ_SAX_E_NOT_SUPPORTED = static_cast<HRESULT>(0x80004007);
inline constexpr HRESULT VQ_SAX_E_NOT_RECOGNIZED = static_cast<HRESULT>(0x80004008);

// {99E9D00A-0900-4C92-9867-E0473715AB34}
inline constexpr CLSID CLSID_VQSaxXmlReader = {0x99E9D00A, 0x0900, 0x4C92, {0x98, 0x67, 0xE0, 0x47, 0x37, 0x15, 0xAB, 0x34}};
// {89B82D43-4907-4C68-9CC0-7DFB932E83CD}
inline constexpr IID IID_IVQSaxXMLReader = {0x89B82D43, 0x4907, 0x4C68, {0x9C, 0xC0, 0x7D, 0xFB, 0x93, 0x2E, 0x83, 0xCD}};
// {85E52815-D8FE-494C-B457-3D9E471F38A0}
inline constexpr IID IID_IVQSaxXMLReaderLexical = {
    0x85E52815, 0xD8FE, 0x494C, {0xB4, 0x57, 0x3D, 0x9E, 0x47, 0x1F, 0x38, 0xA0}};

// Identifiers of the other interfaces, fixed here once: {6A1C5E30-2B7D-4E19-8F40-xxxxxxxxxx0N}.
inline constexpr IID IID_IVQSaxEntityResolver = {0x6A1C5E30, 0x2B7D, 0x4E19, {0x8F, 0x40, 0x5D, 0x2A, 0x91, 0xC3, 0x7B, 0x01}};
inline constexpr IID IID_IVQSaxDTDHandler = {0x6A1C5E30, 0x2B7D, 0x4E19, {0x8F, 0x40, 0x5D, 0x2A, 0x91, 0xC3, 0x7B, 0x02}};
inline constexpr IID IID_IVQSaxContentHandler = {0x6A1C5E30, 0x2B7D, 0x4E19, {0x8F, 0x40, 0x5D, 0x2A, 0x91, 0xC3, 0x7B, 0x03}};
inline constexpr IID IID_IVQSaxErrorHandler = {0x6A1C5E30, 0x2B7D, 0x4E19, {0x8F, 0x40, 0x5D, 0x2A, 0x91, 0xC3, 0x7B, 0x04}};
inline constexpr IID IID_IVQSaxLexicalHandler = {0x6A1C5E30, 0x2B7D, 0x4E19, {0x8F, 0x40, 0x5D, 0x2A, 0x91, 0xC3, 0x7B, 0x05}};
inline constexpr IID IID_IVQSaxInputSource = {0x6A1C5E30, 0x2B7D, 0x4E19, {0x8F, 0x40, 0x5D, 0x2A, 0x91, 0xC3, 0x7B, 0x06}};
inline constexpr IID IID_IVQSaxInputStream = {0x6A1C5E30, 0x2B7D, 0x4E19, {0x8F, 0x40, 0x5D, 0x2A, 0x91, 0xC3, 0x7B, 0x07}};
inline constexpr IID IID_IVQSaxInputReader = {0x6A1C5E30, 0x2B7D, 0x4E19, {0x8F, 0x40, 0x5D, 0x2A, 0x91, 0xC3, 0x7B, 0x08}};
inline constexpr IID IID_IVQSaxAttributes = {0x6A1C5E30, 0x2B7D, 0x4E19, {0x8F, 0x40, 0x5D, 0x2A, 0x91, 0xC3, 0x7B, 0x09}};
inline constexpr IID IID_IVQSaxLocator = {0x6A1C5E30, 0x2B7D, 0x4E19, {0x8F, 0x40, 0x5D, 0x2A, 0x91, 0xC3, 0x7B, 0x0A}};
inline constexpr IID IID_IVQSaxParseError = {0x6A1C5E30, 0x2B7D, 0x4E19, {0x8F, 0x40, 0x5D, 0x2A, 0x91, 0xC3, 0x7B, 0x0B}};

// The names the reader knows.
inline constexpr char16_t kSaxFeatureNamespaces[] = u"http://xml.org/sax/features/namespaces";
inline constexpr char16_t kSaxFeatureNamespacePrefixes[] = u"http://xml.org/sax/features/namespace-prefixes";
inline constexpr char16_t kSaxFeatureValidation[] = u"http://xml.org/sax/features/validation";
inline constexpr char16_t kSaxFeatureDynamicValidation[] = u"http://apache.org/xml/features/validation/dynamic";
inline constexpr char16_t kSaxFeatureSchemaValidation[] = u"http://apache.org/xml/features/validation/schema";
inline constexpr char16_t kSaxPropertyNoNamespaceSchemaLocation[] =
    u"http://apache.org/xml/properties/schema/external-noNamespaceSchemaLocation";
