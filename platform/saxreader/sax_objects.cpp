/*
 * Answers the caller's questions about a parse from Xerces data or from copies of it. Attribute
 * queries go straight to the attached Xerces list and hand out its own pointers, with byIndex and
 * answer holding the checks shared by the text queries. The locator asks Xerces while attached and
 * its kept copies afterwards, so keepIds and keepPosition must run before detach. The error record
 * owns its texts from the start and only checks whether it was detached. Out values are reset
 * before a detached object is refused, so a failed call leaves no stale answer.
 */
#include "platform/saxreader/sax_objects.h"

#include <limits>

namespace vqsax {

// Caps instead of letting the cast wrap: 2147483648 becomes 2147483647, not a negative line
// number. Smaller values, 0 included, pass unchanged.
int32_t toPosition(XMLFileLoc value) {
  constexpr XMLFileLoc kMax = static_cast<XMLFileLoc>(std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(value > kMax ? kMax : value);
}

// --- SaxAttributes ---

VQ_BEGIN_INTERFACE_MAP(SaxAttributes)
  VQ_INTERFACE_ENTRY(IVQSaxAttributes, IID_IVQSaxAttributes)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

HRESULT SaxAttributes::answer(const char16_t* found, const char16_t** text) {
  // Xerces answers null for an attribute that is not in the list. The out value is left alone here
  // because the callers have already set it to null.
  if (!found) return E_INVALIDARG;
  *text = found;
  return S_OK;
}

// The lookup `get` runs only after the checks for a detached list and a bad index, so the lambdas
// passed in may use m_attributes without testing it.
template <class Get>
HRESULT SaxAttributes::byIndex(int32_t index, const char16_t** text, Get get) {
  if (!text) return E_POINTER;
  *text = nullptr;
  if (!m_attributes) return E_UNEXPECTED;
  // The sign is tested before the cast to the unsigned Xerces size. With 3 attributes, 0 to 2 are
  // accepted, while -1 and 3 answer E_INVALIDARG.
  if (index < 0 || static_cast<XMLSize_t>(index) >= m_attributes->getLength()) return E_INVALIDARG;
  return answer(get(static_cast<XMLSize_t>(index)), text);
}

HRESULT SaxAttributes::GetLength(int32_t* length) {
  if (!length) return E_POINTER;
  *length = 0;
  if (!m_attributes) return E_UNEXPECTED;
  *length = static_cast<int32_t>(m_attributes->getLength());
  return S_OK;
}

HRESULT SaxAttributes::GetURI(int32_t index, const char16_t** text) {
  return byIndex(index, text, [&](XMLSize_t i) { return m_attributes->getURI(i); });
}
HRESULT SaxAttributes::GetLocalName(int32_t index, const char16_t** text) {
  return byIndex(index, text, [&](XMLSize_t i) { return m_attributes->getLocalName(i); });
}
HRESULT SaxAttributes::GetQName(int32_t index, const char16_t** text) {
  return byIndex(index, text, [&](XMLSize_t i) { return m_attributes->getQName(i); });
}
HRESULT SaxAttributes::GetType(int32_t index, const char16_t** text) {
  return byIndex(index, text, [&](XMLSize_t i) { return m_attributes->getType(i); });
}
HRESULT SaxAttributes::GetValue(int32_t index, const char16_t** text) {
  return byIndex(index, text, [&](XMLSize_t i) { return m_attributes->getValue(i); });
}

// A name that is not found is no failure here: Xerces answers -1, which is passed on with S_OK.
// The type and value lookups by name answer E_INVALIDARG instead.
HRESULT SaxAttributes::GetIndexFromName(const char16_t* uri, const char16_t* localName, int32_t* index) {
  if (!uri || !localName || !index) return E_POINTER;
  *index = -1;
  if (!m_attributes) return E_UNEXPECTED;
  *index = m_attributes->getIndex(uri, localName);
  return S_OK;
}

HRESULT SaxAttributes::GetIndexFromQName(const char16_t* qName, int32_t* index) {
  if (!qName || !index) return E_POINTER;
  *index = -1;
  if (!m_attributes) return E_UNEXPECTED;
  *index = m_attributes->getIndex(qName);
  return S_OK;
}

HRESULT SaxAttributes::GetTypeFromName(const char16_t* uri, const char16_t* localName, const char16_t** text) {
  if (!uri || !localName || !text) return E_POINTER;
  *text = nullptr;
  if (!m_attributes) return E_UNEXPECTED;
  // The text belongs to Xerces and is not copied, so the caller must copy what it wants to keep
  // beyond the callback.
  return answer(m_attributes->getType(uri, localName), text);
}

HRESULT SaxAttributes::GetTypeFromQName(const char16_t* qName, const char16_t** text) {
  if (!qName || !text) return E_POINTER;
  *text = nullptr;
  if (!m_attributes) return E_UNEXPECTED;
  return answer(m_attributes->getType(qName), text);
}

HRESULT SaxAttributes::GetValueFromName(const char16_t* uri, const char16_t* localName, const char16_t** text) {
  if (!uri || !localName || !text) return E_POINTER;
  *text = nullptr;
  if (!m_attributes) return E_UNEXPECTED;
  return answer(m_attributes->getValue(uri, localName), text);
}

HRESULT SaxAttributes::GetValueFromQName(const char16_t* qName, const char16_t** text) {
  if (!qName || !text) return E_POINTER;
  *text = nullptr;
  if (!m_attributes) return E_UNEXPECTED;
  return answer(m_attributes->getValue(qName), text);
}

// --- SaxLocator ---

VQ_BEGIN_INTERFACE_MAP(SaxLocator)
  VQ_INTERFACE_ENTRY(IVQSaxLocator, IID_IVQSaxLocator)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

namespace {
// Xerces may answer null for an absent id, and a string must not be built from a null pointer.
std::u16string copyOf(const XMLCh* text) { return text ? std::u16string(text) : std::u16string(); }
}  // namespace

void SaxLocator::keepIds() {
  // Once detached, the earlier copies stay as they are instead of being overwritten with empty
  // ones.
  if (!m_locator) return;
  m_publicId = copyOf(m_locator->getPublicId());
  m_systemId = copyOf(m_locator->getSystemId());
}

void SaxLocator::keepPosition() {
  if (!m_locator) return;
  m_line = toPosition(m_locator->getLineNumber());
  m_column = toPosition(m_locator->getColumnNumber());
}

int32_t SaxLocator::line() const { return m_locator ? toPosition(m_locator->getLineNumber()) : m_line; }
int32_t SaxLocator::column() const { return m_locator ? toPosition(m_locator->getColumnNumber()) : m_column; }

HRESULT SaxLocator::GetPublicId(const char16_t** text) {
  if (!text) return E_POINTER;
  // The pointer comes from Xerces while attached and from the kept string afterwards. A null id is
  // turned into an empty text, so a successful call never hands out null.
  const XMLCh* live = m_locator ? m_locator->getPublicId() : m_publicId.c_str();
  *text = live ? live : u"";
  return S_OK;
}

HRESULT SaxLocator::GetSystemId(const char16_t** text) {
  if (!text) return E_POINTER;
  const XMLCh* live = m_locator ? m_locator->getSystemId() : m_systemId.c_str();
  *text = live ? live : u"";
  return S_OK;
}

HRESULT SaxLocator::GetLineNumber(int32_t* value) {
  if (!value) return E_POINTER;
  *value = line();
  return S_OK;
}

HRESULT SaxLocator::GetColumnNumber(int32_t* value) {
  if (!value) return E_POINTER;
  *value = column();
  return S_OK;
}

// --- SaxParseError ---

VQ_BEGIN_INTERFACE_MAP(SaxParseError)
  VQ_INTERFACE_ENTRY(IVQSaxParseError, IID_IVQSaxParseError)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

HRESULT SaxParseError::text(const std::u16string& value, const char16_t** out) const {
  // The pointer handed out points into the record's own string, so it lasts no longer than the
  // record. After detach the strings still exist, but new questions are refused.
  if (!out) return E_POINTER;
  *out = nullptr;
  if (m_detached) return E_UNEXPECTED;
  *out = value.c_str();
  return S_OK;
}

HRESULT SaxParseError::GetMessage(const char16_t** out) { return text(m_message, out); }
HRESULT SaxParseError::GetPublicId(const char16_t** out) { return text(m_publicId, out); }
HRESULT SaxParseError::GetSystemId(const char16_t** out) { return text(m_systemId, out); }

HRESULT SaxParseError::GetLineNumber(int32_t* line) {
  if (!line) return E_POINTER;
  *line = 0;
  // The line is reset to 0 first, so a refused call reads as an unknown position.
  if (m_detached) return E_UNEXPECTED;
  *line = m_line;
  return S_OK;
}

HRESULT SaxParseError::GetColumnNumber(int32_t* column) {
  if (!column) return E_POINTER;
  *column = 0;
  if (m_detached) return E_UNEXPECTED;
  *column = m_column;
  return S_OK;
}

}  // namespace vqsax
