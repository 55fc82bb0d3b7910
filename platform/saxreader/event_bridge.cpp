/*
 * Passes the events of one Xerces parse to the caller's handlers and turns their failed answers
 * into a CallbackStop that ends the parse. Content, lexical and DTD events go straight to their
 * handler when there is one, with null strings replaced by empty ones. Problems take one path,
 * whether Xerces raised them or this code did: a SaxParseError record is built and deliver hands
 * it to the error handler. The limits on depth, namespaces, document types and outside resources
 * hold whichever handlers are set. The locator is shared by all of this and keeps its last
 * position before a stop.
 */
#include "platform/saxreader/event_bridge.h"

#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>

#include <algorithm>

#include "platform/saxreader/callback_stop.h"

namespace vqsax {
namespace {

// Lets the handlers receive a valid, empty string where Xerces passes null for an absent value.
const char16_t* orEmpty(const XMLCh* text) { return text ? text : u""; }
std::u16string copyOf(const XMLCh* text) { return text ? std::u16string(text) : std::u16string(); }
std::u16string depthText(int depth) {
  const std::string digits = std::to_string(depth);
  return std::u16string(digits.begin(), digits.end());
}

// 2^30 units, which fits the int32_t count the handlers take.
constexpr XMLSize_t kMaxPiece = 0x40000000;

// Far beyond any description's nesting. Xerces walks its element stack at each start
// tag, so an unbounded depth would cost time in the square of the document's length.
constexpr int kMaxDepth = 4096;

}  // namespace

EventBridge::EventBridge(Handlers handlers)
    : m_handlers(std::move(handlers)),
      m_locator(vq::Reference<SaxLocator>(new SaxLocator)),
      m_attributes(vq::Reference<SaxAttributes>(new SaxAttributes(nullptr))) {}

// A handler was given this locator and may still hold it, while the Xerces locator behind it lasts
// no longer than the parse.
EventBridge::~EventBridge() { m_locator->detach(); }

void EventBridge::check(HRESULT result) {
  // Any non-negative result lets the parse go on, S_FALSE as well as S_OK.
  if (result >= 0) return;
  // The parse ends here, and Xerces' locator with it.
  m_locator->keepPosition();
  throw CallbackStop{result};
}

void EventBridge::deliver(Severity severity, SaxParseError* record) {
  m_locator->keepPosition();
  // Set before looking for a handler, so failed() is right even when nobody listens.
  if (severity != Severity::kWarning) m_failed = true;
  // Without an error handler this returns normally, so a caller that must end the parse has to
  // throw by itself.
  if (!m_handlers.error) return;
  HRESULT result = S_OK;
  switch (severity) {
    case Severity::kWarning:
      result = m_handlers.error->Warning(record);
      break;
    case Severity::kError:
      result = m_handlers.error->Error(record);
      break;
    case Severity::kFatal:
      result = m_handlers.error->FatalError(record);
      break;
  }
  // Must come before check, which may throw and would then leave the record attached.
  record->detach();
  check(result);
}

// Builds the record from the locator's current place. An empty systemId means the locator's own is
// used. It returns if the handler accepts the report, even a fatal one.
void EventBridge::report(Severity severity, const std::u16string& message, const std::u16string& systemId) {
  const char16_t* publicId = nullptr;
  const char16_t* located = nullptr;
  m_locator->GetPublicId(&publicId);
  m_locator->GetSystemId(&located);
  // The reference keeps the record alive during deliver, which takes a plain pointer.
  vq::Reference<SaxParseError> record(new SaxParseError(message, publicId, systemId.empty() ? located : systemId,
                                                       m_locator->line(), m_locator->column()));
  deliver(severity, record.get());
}

void EventBridge::refuseDocumentType(const XMLCh* name) {
  report(Severity::kFatal, u"The document type declaration of '" + copyOf(name) +
                               u"' has an internal or external subset, which this reader does not read");
  // Reached when the handler accepted the report or there is none, and the parse then ends with
  // E_FAIL. If the handler answered with a failure, report has already thrown that result instead.
  throw CallbackStop{E_FAIL};
}

// --- ContentHandler ---

void EventBridge::setDocumentLocator(const xercesc::Locator* const locator) {
  // Attached before the handler sees it, so the handler can ask for the position from within
  // PutDocumentLocator.
  m_locator->attach(locator);
  if (m_handlers.content) check(m_handlers.content->PutDocumentLocator(m_locator.get()));
}

void EventBridge::startDocument() {
  // Done ahead of the handler test, so ids and position are kept even without a content handler,
  // for use in later reports.
  m_locator->keepIds();
  m_locator->keepPosition();
  if (m_handlers.content) check(m_handlers.content->StartDocument());
}

void EventBridge::endDocument() {
  m_locator->keepPosition();
  if (m_handlers.content) check(m_handlers.content->EndDocument());
}

void EventBridge::startPrefixMapping(const XMLCh* const prefix, const XMLCh* const uri) {
  if (m_handlers.content) check(m_handlers.content->StartPrefixMapping(orEmpty(prefix), orEmpty(uri)));
}

void EventBridge::endPrefixMapping(const XMLCh* const prefix) {
  if (m_handlers.content) check(m_handlers.content->EndPrefixMapping(orEmpty(prefix)));
}

void EventBridge::startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname,
                               const xercesc::Attributes& attrs) {
  // The root element has depth 1, so depth 4096 passes and 4097 is refused. The count stays raised
  // after a refusal, which does no harm since the parse ends there.
  if (++m_depth > kMaxDepth) {
    report(Severity::kFatal, u"An element lies at depth " + depthText(m_depth) + u"; elements nest at most " +
                                 depthText(kMaxDepth) + u" deep");
    throw CallbackStop{E_FAIL};
  }
  // A null and an empty uri both mean no namespace. This test and the depth test come before the
  // handler test, so they also apply to a parse without a content handler.
  if (uri && *uri) {
    report(Severity::kError, u"The element '" + copyOf(qname) + u"' is in the namespace '" + copyOf(uri) +
                                 u"'; the document's elements have no namespace");
    // The finding is reported as an error, not a fatal one, yet the parse stops here all the same.
    throw CallbackStop{E_FAIL};
  }
  if (!m_handlers.content) return;
  // One attribute object serves every start tag of the parse: attached for the call,
  // detached after it, so a kept one never reaches attributes that are gone.
  m_attributes->attach(&attrs);
  // The result is held back rather than checked at once, because check may throw and the
  // attributes must be detached first.
  HRESULT result = m_handlers.content->StartElement(orEmpty(uri), orEmpty(localname), orEmpty(qname), m_attributes.get());
  m_attributes->detach();
  check(result);
}

void EventBridge::endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname) {
  // Xerces pairs each start with an end, also for `<a/>`, so m_depth counts open elements and
  // siblings do not add up.
  --m_depth;
  if (m_handlers.content)
    check(m_handlers.content->EndElement(orEmpty(uri), orEmpty(localname), orEmpty(qname)));
}

template <class Call>
void EventBridge::inPieces(const XMLCh* chars, XMLSize_t length, Call call) {
  // The body runs once even for length 0, so empty text such as `<!---->` still reaches the
  // handler. A length of 0x90000000 goes out as 0x40000000, 0x40000000 and 0x10000000. A failed
  // answer throws, and the remaining pieces are not sent.
  do {
    XMLSize_t piece = std::min(length, kMaxPiece);
    check(call(chars, static_cast<int32_t>(piece)));
    chars += piece;
    length -= piece;
  } while (length > 0);
}

void EventBridge::characters(const XMLCh* const chars, const XMLSize_t length) {
  // The lambda below uses the content handler without testing it, so this test has to come first.
  if (!m_handlers.content) return;
  inPieces(chars, length, [&](const XMLCh* c, int32_t n) { return m_handlers.content->Characters(c, n); });
}

void EventBridge::ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length) {
  if (!m_handlers.content) return;
  inPieces(chars, length, [&](const XMLCh* c, int32_t n) { return m_handlers.content->IgnorableWhitespace(c, n); });
}

void EventBridge::processingInstruction(const XMLCh* const target, const XMLCh* const data) {
  if (m_handlers.content) check(m_handlers.content->ProcessingInstruction(orEmpty(target), orEmpty(data)));
}

void EventBridge::skippedEntity(const XMLCh* const name) {
  if (m_handlers.content) check(m_handlers.content->SkippedEntity(orEmpty(name)));
}

// --- ErrorHandler ---

namespace {
// The place comes from the exception, not from the locator, since Xerces records there where the
// problem lies. The texts are copied, so the record does not depend on the exception's strings.
vq::Reference<SaxParseError> recordOf(const xercesc::SAXParseException& exc) {
  return vq::Reference<SaxParseError>(new SaxParseError(copyOf(exc.getMessage()), copyOf(exc.getPublicId()),
                                                       copyOf(exc.getSystemId()), toPosition(exc.getLineNumber()),
                                                       toPosition(exc.getColumnNumber())));
}
}  // namespace

// The temporary reference lives until the end of the whole statement, so the record outlasts the
// deliver call.
void EventBridge::warning(const xercesc::SAXParseException& exc) { deliver(Severity::kWarning, recordOf(exc).get()); }
// When the handler accepts the error, control returns to Xerces and the parse may run on; failed()
// then tells that it went wrong.
void EventBridge::error(const xercesc::SAXParseException& exc) { deliver(Severity::kError, recordOf(exc).get()); }
void EventBridge::fatalError(const xercesc::SAXParseException& exc) { deliver(Severity::kFatal, recordOf(exc).get()); }

// --- LexicalHandler ---

void EventBridge::comment(const XMLCh* const chars, const XMLSize_t length) {
  if (!m_handlers.lexical) return;
  inPieces(chars, length, [&](const XMLCh* c, int32_t n) { return m_handlers.lexical->Comment(c, n); });
}

void EventBridge::startCDATA() {
  if (m_handlers.lexical) check(m_handlers.lexical->StartCDATA());
}

void EventBridge::endCDATA() {
  if (m_handlers.lexical) check(m_handlers.lexical->EndCDATA());
}

void EventBridge::startDTD(const XMLCh* const name, const XMLCh* const publicId, const XMLCh* const systemId) {
  // Merely passes the announcement on; refusing a subset is the work of refuseDocumentType.
  if (m_handlers.lexical) check(m_handlers.lexical->StartDTD(orEmpty(name), orEmpty(publicId), orEmpty(systemId)));
}

void EventBridge::endDTD() {
  if (m_handlers.lexical) check(m_handlers.lexical->EndDTD());
}

void EventBridge::startEntity(const XMLCh* const name) {
  if (m_handlers.lexical) check(m_handlers.lexical->StartEntity(orEmpty(name)));
}

void EventBridge::endEntity(const XMLCh* const name) {
  if (m_handlers.lexical) check(m_handlers.lexical->EndEntity(orEmpty(name)));
}

// --- DTDHandler ---

void EventBridge::notationDecl(const XMLCh* const name, const XMLCh* const publicId, const XMLCh* const systemId) {
  // A notation may be declared with just one of its two ids, and the absent one arrives at the
  // handler as an empty string.
  if (m_handlers.dtd) check(m_handlers.dtd->NotationDecl(orEmpty(name), orEmpty(publicId), orEmpty(systemId)));
}

void EventBridge::unparsedEntityDecl(const XMLCh* const name, const XMLCh* const publicId, const XMLCh* const systemId,
                                     const XMLCh* const notationName) {
  if (m_handlers.dtd)
    check(
        m_handlers.dtd->UnparsedEntityDecl(orEmpty(name), orEmpty(publicId), orEmpty(systemId), orEmpty(notationName)));
}

// --- XMLEntityResolver ---

xercesc::InputSource* EventBridge::resolveEntity(xercesc::XMLResourceIdentifier* resource) {
  report(Severity::kFatal, u"The reader reads no outside resource: '" + copyOf(resource->getSystemId()) + u"' refused");
  // Returning null would not refuse anything: Xerces takes it as a request to open the resource by
  // itself. So this throws even if the handler accepted the report.
  throw CallbackStop{E_FAIL};
}

}  // namespace vqsax
