/*
 * Gives every SAX callback a body that does nothing, so that a subclass overrides just the events
 * it needs. No callback keeps an argument or throws, so an event that is not overridden leaves no
 * trace and does not stop the parse.
 */
#include "copybook/xml/sax/default_handler.h"

namespace vq::xml::sax {

DefaultHandler::DefaultHandler() = default;
DefaultHandler::~DefaultHandler() = default;

// Null is the interface's answer for no replacement source.
Reference<InputSource> DefaultHandler::resolveEntity(const String&, const String&) { return nullptr; }

void DefaultHandler::notationDecl(const String&, const String&, const String&) {}
void DefaultHandler::unparsedEntityDecl(const String&, const String&, const String&, const String&) {}

void DefaultHandler::setDocumentLocator(Locator*) {}
void DefaultHandler::startDocument() {}
void DefaultHandler::endDocument() {}
void DefaultHandler::startPrefixMapping(const String&, const String&) {}
void DefaultHandler::endPrefixMapping(const String&) {}
void DefaultHandler::startElement(const String&, const String&, const String&, const Attributes&) {}
void DefaultHandler::endElement(const String&, const String&, const String&) {}
void DefaultHandler::characters(const String&) {}
void DefaultHandler::ignorableWhitespace(const String&) {}
void DefaultHandler::processingInstruction(const String&, const String&) {}
void DefaultHandler::skippedEntity(const String&) {}

// All three severities are swallowed, fatal errors included. A subclass that has to record a
// report or stop the parse from its handler must override the matching operation and throw there.
void DefaultHandler::warning(const ParseException&) {}
void DefaultHandler::error(const ParseException&) {}
void DefaultHandler::fatalError(const ParseException&) {}

void DefaultHandler::startDTD(const String&, const String&, const String&) {}
void DefaultHandler::endDTD() {}
void DefaultHandler::startEntity(const String&) {}
void DefaultHandler::endEntity(const String&) {}
void DefaultHandler::startCDATA() {}
void DefaultHandler::endCDATA() {}
void DefaultHandler::comment(const String&) {}

}  // namespace vq::xml::sax
