// Test helpers of the SAX layer: a DefaultHandler that records every event as one
// line of text (adjacent character data joined), optionally throwing from
// startElement; and a parse of bytes through a PcomReader that gathers the events,
// the errors and the exception that left the parse. Single-threaded.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "classlib/io/testing/scripted_streams.h"
#include "classlib/result_exception.h"
#include "copybook/xml/sax/default_handler.h"
#include "copybook/xml/sax/input_source.h"
#include "copybook/xml/sax/pcom_reader.h"
#include "copybook/xml/sax/sax_exceptions.h"

namespace copybook::testing {

inline std::u16string u16(const vq::String& text) {
  return std::u16string(text.getData(), static_cast<size_t>(text.getLength()));
}

class RecordingHandler : public vq::xml::sax::DefaultHandler {
 public:
  void setDocumentLocator(vq::xml::sax::Locator* locator) override { m_locator = locator; }
  void startElement(const vq::String& uri, const vq::String& localName, const vq::String& qName,
                    const vq::xml::sax::Attributes& attributes) override {
    std::u16string line = u"start " + u16(qName);
    for (int32_t i = 0; i < attributes.getLength(); ++i) {
      line += u" " + u16(attributes.getQName(i)) + u"=" + u16(attributes.getValue(i));
    }
    if (m_locator) positions.push_back({m_locator->getLineNumber(), m_locator->getColumnNumber()});
    add(line);
    if (throwInStart) throw vq::ResultException(throwResult);
  }
  void endElement(const vq::String&, const vq::String&, const vq::String& qName) override {
    add(u"end " + u16(qName));
  }
  void characters(const vq::String& text) override {
    if (!events.empty() && events.back().starts_with(u"chars ")) {
      events.back() += u16(text);
    } else {
      add(u"chars " + u16(text));
    }
  }
  void ignorableWhitespace(const vq::String& text) override { add(u"ignorable " + u16(text)); }
  void processingInstruction(const vq::String& target, const vq::String& data) override {
    add(u"pi " + u16(target) + u" " + u16(data));
  }
  void startDTD(const vq::String& name, const vq::String& publicId, const vq::String& systemId) override {
    add(u"startDTD " + u16(name) + u"|" + u16(publicId) + u"|" + u16(systemId));
  }
  void endDTD() override { add(u"endDTD"); }
  void startCDATA() override { add(u"startCDATA"); }
  void endCDATA() override { add(u"endCDATA"); }
  void comment(const vq::String& text) override { add(u"comment " + u16(text)); }
  void warning(const vq::xml::sax::ParseException& e) override { report(u"warning", e); }
  void error(const vq::xml::sax::ParseException& e) override { report(u"error", e); }
  void fatalError(const vq::xml::sax::ParseException& e) override { report(u"fatal", e); }

  // Events only (no error lines).
  std::vector<std::u16string> events;
  // "<kind> <line>:<column> <message>", and the system ids of the reports.
  std::vector<std::u16string> errors;
  std::vector<std::pair<int32_t, int32_t>> positions;  // line and column at each start tag
  bool throwInStart = false;
  HRESULT throwResult = static_cast<HRESULT>(0x80041234);

 private:
  void add(std::u16string line) { events.push_back(std::move(line)); }
  void report(const char16_t* kind, const vq::xml::sax::ParseException& e) {
    errors.push_back(std::u16string(kind) + u" " + u16(vq::String::valueOf(e.getLineNumber())) + u":" +
                     u16(vq::String::valueOf(e.getColumnNumber())) + u" " + u16(e.getMessage()));
  }

  vq::Reference<vq::xml::sax::Locator> m_locator;
};

struct ParseOutcome {
  std::vector<std::u16string> events;
  std::vector<std::u16string> errors;
  // The exception that left the parse: its description and result, when any.
  bool threw = false;
  bool wasSaxException = false;
  std::u16string description;
  HRESULT result = S_OK;
  HRESULT wrappedResult = S_OK;
};

inline void noteException(ParseOutcome& outcome, const vq::Exception& e) {
  outcome.threw = true;
  outcome.description = u16(e.getDescription());
  outcome.result = e.getResult();
}

// `bytes` parsed through `reader` with a fresh RecordingHandler as content and error
// handler, handed out in pieces of `piece` bytes.
inline ParseOutcome parseThrough(vq::xml::sax::PcomReader& reader, const std::string& bytes,
                                 const char16_t* encoding = nullptr, int32_t piece = 4096,
                                 RecordingHandler* handler = nullptr) {
  vq::Reference<RecordingHandler> own(handler ? handler : new RecordingHandler);
  reader.setContentHandler(own.get());
  reader.setErrorHandler(own.get());
  vq::Reference<vq::io::testing::ScriptedInputStream> stream(
      new vq::io::testing::ScriptedInputStream(bytes, std::vector<int32_t>{piece}));
  vq::Reference<vq::xml::sax::InputSource> source(new vq::xml::sax::InputSource(stream.get()));
  if (encoding) source->setEncoding(vq::String(encoding));
  ParseOutcome outcome;
  try {
    reader.parse(source.get());
  } catch (const vq::xml::sax::SaxException& e) {
    noteException(outcome, e);
    outcome.wasSaxException = true;
    if (e.getException()) outcome.wrappedResult = e.getException()->getResult();
  } catch (const vq::Exception& e) {
    noteException(outcome, e);
  }
  outcome.events = own->events;
  outcome.errors = own->errors;
  return outcome;
}

}  // namespace copybook::testing
