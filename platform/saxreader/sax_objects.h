// The objects that the component hands to the caller's callbacks: the attributes of a
// start tag, the document locator and the record of one warning or error.
//
// Attributes and the error record answer only during the call they are handed to:
// once detached (after the call) every operation answers E_UNEXPECTED, so a caller that
// kept one cannot reach freed Xerces memory. The locator lives for one parse and,
// when the parse ends, keeps the answers of its last event. Each is used by the parsing thread
// only.
#pragma once

#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax2/Attributes.hpp>

#include <cstdint>
#include <string>

#include "classlib/object.h"
#include "platform/saxreader/ivq_sax.h"

namespace vqsax {

class SaxAttributes : public vq::Object, public IVQSaxAttributes {
 public:
  explicit SaxAttributes(const xercesc::Attributes* attributes) : m_attributes(attributes) {}
  VQ_DECLARE_INTERFACE_MAP()

  void attach(const xercesc::Attributes* attributes) { m_attributes = attributes; }
  void detach() { m_attributes = nullptr; }

  HRESULT GetLength(int32_t* length) override;
  HRESULT GetURI(int32_t index, const char16_t** text) override;
  HRESULT GetLocalName(int32_t index, const char16_t** text) override;
  HRESULT GetQName(int32_t index, const char16_t** text) override;
  HRESULT GetType(int32_t index, const char16_t** text) override;
  HRESULT GetValue(int32_t index, const char16_t** text) override;
  HRESULT GetIndexFromName(const char16_t* uri, const char16_t* localName, int32_t* index) override;
  HRESULT GetIndexFromQName(const char16_t* qName, int32_t* index) override;
  HRESULT GetTypeFromName(const char16_t* uri, const char16_t* localName, const char16_t** text) override;
  HRESULT GetTypeFromQName(const char16_t* qName, const char16_t** text) override;
  HRESULT GetValueFromName(const char16_t* uri, const char16_t* localName, const char16_t** text) override;
  HRESULT GetValueFromQName(const char16_t* qName, const char16_t** text) override;

 private:
  template <class Get>
  HRESULT byIndex(int32_t index, const char16_t** text, Get get);
  static HRESULT answer(const char16_t* found, const char16_t** text);

  const xercesc::Attributes* m_attributes;  // not owned; null once detached
};

class SaxLocator : public vq::Object, public IVQSaxLocator {
 public:
  VQ_DECLARE_INTERFACE_MAP()

  void attach(const xercesc::Locator* locator) { m_locator = locator; }
  // What the locator answers once detached: the ids (kept once the document has
  // started, when Xerces has them) and the position at the last event. Xerces'
  // locator cannot be asked after its parse ends.
  void keepIds();
  void keepPosition();
  void detach() { m_locator = nullptr; }
  // The line and column now (0 when unknown), for the component's own errors.
  int32_t line() const;
  int32_t column() const;

  HRESULT GetPublicId(const char16_t** text) override;
  HRESULT GetSystemId(const char16_t** text) override;
  HRESULT GetLineNumber(int32_t* line) override;
  HRESULT GetColumnNumber(int32_t* column) override;

 private:
  const xercesc::Locator* m_locator = nullptr;  // not owned
  std::u16string m_publicId, m_systemId;        // the answers kept after detach
  int32_t m_line = 0, m_column = 0;
};

class SaxParseError : public vq::Object, public IVQSaxParseError {
 public:
  SaxParseError(std::u16string message, std::u16string publicId, std::u16string systemId, int32_t line,
                int32_t column)
      : m_message(std::move(message)),
        m_publicId(std::move(publicId)),
        m_systemId(std::move(systemId)),
        m_line(line),
        m_column(column) {}
  VQ_DECLARE_INTERFACE_MAP()

  void detach() { m_detached = true; }

  HRESULT GetMessage(const char16_t** text) override;
  HRESULT GetPublicId(const char16_t** text) override;
  HRESULT GetSystemId(const char16_t** text) override;
  HRESULT GetLineNumber(int32_t* line) override;
  HRESULT GetColumnNumber(int32_t* column) override;

 private:
  HRESULT text(const std::u16string& value, const char16_t** out) const;

  std::u16string m_message, m_publicId, m_systemId;
  int32_t m_line, m_column;
  bool m_detached = false;
};

// A Xerces line or column as a 32-bit number (0 for unknown, capped).
int32_t toPosition(XMLFileLoc value);

}  // namespace vqsax
