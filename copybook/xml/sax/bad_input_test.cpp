// Bad input through the SAX layer and the Xerces reader component: null arguments at
// the component's slots and the adapters, lone surrogates, very long values and
// names, deep nesting, UTF-8 cut inside a sequence and an empty stream. Each ends in
// an error report or a result code, never a crash.
#include <gtest/gtest.h>

#include "classlib/testing/library_environment.h"
#include "copybook/testing/executor_root.h"
#include "copybook/testing/recording_handler.h"
#include "copybook/xml/sax/pcom/content_handler.h"
#include "copybook/xml/sax/pcom/error_handler.h"
#include "copybook/xml/sax/pcom/input_stream.h"
#include "core/vq_com.h"
#include "platform/saxreader/ivq_sax.h"

namespace copybook::testing {
namespace {

// The initialiser is here for its effect: it registers the library environment before the tests
// run. GoogleTest takes ownership of the object, so it is not deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

class BadInputTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each one gets its own executor root.
  ExecutorRoot m_root{{.installData = true, .messageBundle = false, .saxReader = true}};
};

TEST_F(BadInputTest, NullArgumentsAnswerEPointer) {
  vq::Reference<IVQSaxXMLReaderLexical> reader;
  // An assertion and not an expectation, because the calls below go through the reader and would
  // dereference null if creation failed.
  ASSERT_EQ(VQComCreateObject(&CLSID_VQSaxXmlReader, nullptr, &IID_IVQSaxXMLReaderLexical, reader.putVoid()), S_OK);
  int16_t flag = 0;
  IVQUnknown* value = nullptr;
  EXPECT_EQ(reader->GetFeature(nullptr, &flag), E_POINTER);
  // The name is a valid one here, so the null result pointer alone must cause the refusal. The
  // pairs of calls below separate the two arguments in the same way.
  EXPECT_EQ(reader->GetFeature(kSaxFeatureNamespaces, nullptr), E_POINTER);
  EXPECT_EQ(reader->PutFeature(nullptr, 1), E_POINTER);
  EXPECT_EQ(reader->GetProperty(nullptr, &value), E_POINTER);
  EXPECT_EQ(reader->GetProperty(kSaxPropertyNoNamespaceSchemaLocation, nullptr), E_POINTER);
  EXPECT_EQ(reader->PutProperty(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(reader->GetEntityResolver(nullptr), E_POINTER);
  EXPECT_EQ(reader->GetDTDHandler(nullptr), E_POINTER);
  EXPECT_EQ(reader->GetContentHandler(nullptr), E_POINTER);
  EXPECT_EQ(reader->GetErrorHandler(nullptr), E_POINTER);
  EXPECT_EQ(reader->Parse(nullptr), E_POINTER);
  EXPECT_EQ(reader->ParseURL(nullptr), E_POINTER);
  // A property value that is no text is refused.
  vq::Reference<vq::Object> notText(new vq::Object);
  // Not a null pointer but an object of the wrong kind, hence a different code from the calls
  // above.
  EXPECT_EQ(reader->PutProperty(kSaxPropertyNoNamespaceSchemaLocation, static_cast<vq::ComObject*>(notText.get())), E_INVALIDARG);

  // The adapters the component calls.
  vq::Reference<RecordingHandler> handler(new RecordingHandler);
  // Both adapters wrap the same recording handler, so the check at the end of the test covers
  // calls refused by either of them.
  vq::Reference<vq::xml::sax::pcom::ContentHandler> content(new vq::xml::sax::pcom::ContentHandler(handler.get()));
  EXPECT_EQ(content->StartElement(u"", u"A", u"A", nullptr), E_POINTER);
  EXPECT_EQ(content->Characters(nullptr, 3), E_POINTER);
  // The text is valid and only the length is negative, which is told apart from a null text by its
  // own code.
  EXPECT_EQ(content->Characters(u"abc", -1), E_INVALIDARG);
  vq::Reference<vq::xml::sax::pcom::ErrorHandler> errors(new vq::xml::sax::pcom::ErrorHandler(handler.get()));
  EXPECT_EQ(errors->Warning(nullptr), E_POINTER);
  EXPECT_EQ(errors->FatalError(nullptr), E_POINTER);
  vq::Reference<vq::io::testing::ScriptedInputStream> bytes(
      new vq::io::testing::ScriptedInputStream("abc", std::vector<int32_t>{3}));
  vq::Reference<vq::xml::sax::pcom::InputStream> stream(new vq::xml::sax::pcom::InputStream(bytes.get()));
  EXPECT_EQ(stream->Read(nullptr, nullptr), E_POINTER);
  int32_t count = 3;
  // The count pointer is valid this time, so the null buffer is what must be refused.
  EXPECT_EQ(stream->Read(nullptr, &count), E_POINTER);
  // A refused call must stop in the adapter; an event here would mean that bad arguments had
  // reached the handler.
  EXPECT_TRUE(handler->events.empty());
}

// Writes the byte order mark FF FE, then the low byte of each unit before the high byte. Units are
// copied without pairing surrogates, so D800 becomes 00 D8 and the lone surrogate survives into
// the document.
std::string utf16le(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

TEST_F(BadInputTest, MalformedAndOversizedDocumentsEndInAReportOrAResult) {
  struct Case {
    const char* name;
    std::string document;
    // True when the parse has to fail; false accepts either a result or a reported failure.
    bool mustFail;
  };
  const std::string longValue(10 << 20, 'v');
  const std::string longName(1 << 20, 'N');
  // 100,000 start tags and as many end tags, well past the nesting limit that the hostile input
  // test checks, so this case ends in a reported refusal.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<E>";
  for (int i = 0; i < 100000; ++i) deep += "</E>";
  const Case cases[] = {
      {"lone high surrogate in text", utf16le(u"<A>x\xD800y</A>"), true},
      {"lone low surrogate in an attribute", utf16le(u"<A b=\"\xDC00\"/>"), true},
      {"surrogate encoded in UTF-8", "<A>\xED\xA0\x80</A>", true},
      {"UTF-8 cut inside a sequence", "<A>\xE2\x82</A>", true},
      // Xerces drops a partial sequence after the root element unreported.
      {"UTF-8 cut at the end", "<A>x</A>\xE2", false},
      {"empty stream", "", true},
      {"only a declaration", "<?xml version=\"1.0\"?>", true},
      {"attribute value of 10 MiB", "<A b=\"" + longValue + "\"/>", false},
      {"element name of 1 MiB", "<" + longName + "/>", false},
      {"100,000 nested elements", deep, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new reader for each case, so that a failed parse cannot influence the next document.
    vq::Reference<vq::xml::sax::PcomReader> reader = vq::xml::sax::PcomReader::create();
    ParseOutcome outcome = parseThrough(*reader, c.document, nullptr, 65536);
    if (c.mustFail) {
      // Both are required: the exception tells the caller, and the error list shows that the
      // handler was told as well.
      EXPECT_TRUE(outcome.wasSaxException);
      EXPECT_FALSE(outcome.errors.empty());
    } else if (outcome.threw) {
      // A case that may pass can still throw, but then an error must have been reported; a silent
      // failure is not accepted.
      EXPECT_FALSE(outcome.errors.empty());
    }
  }
}

TEST_F(BadInputTest, LongValueAndNameArriveWhole) {
  vq::Reference<vq::xml::sax::PcomReader> reader = vq::xml::sax::PcomReader::create();
  const std::string longValue(10 << 20, 'v');
  ParseOutcome outcome = parseThrough(*reader, "<A b=\"" + longValue + "\"/>", nullptr, 65536);
  ASSERT_FALSE(outcome.threw);
  // One start and one end event. The assertion also guards the index below.
  ASSERT_EQ(outcome.events.size(), 2u);
  // The recorded line is the prefix of 10 units plus the value, 10 + 10,485,760 = 10,485,770. A
  // value cut short or split over several events would give another size.
  EXPECT_EQ(outcome.events[0].size(), std::u16string(u"start A b=").size() + longValue.size());
}

}  // namespace
}  // namespace copybook::testing
