// The SAX layer over the Xerces reader component: features and the schema location,
// events in document order with exact texts and positions, the same events from
// three encodings, errors of well-formedness and of a schema, and a handler that
// throws.
#include <gtest/gtest.h>

#include <fstream>

#include "classlib/testing/library_environment.h"
#include "copybook/testing/executor_root.h"
#include "copybook/testing/recording_handler.h"
#include "copybook/xml/sax/pcom_reader.h"
#include "platform/saxreader/ivq_sax.h"

namespace copybook::testing {
namespace {

using vq::xml::sax::PcomReader;

// The initialiser registers the environment before main runs the tests. Googletest takes ownership
// of it, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// NAME is required on both elements, SIZE must be an integer, and TABLE needs at least one FIELD
// because minOccurs defaults to 1. The schema tests rely on the first two rules.
constexpr char kSchema[] = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="TABLE">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="FIELD" maxOccurs="unbounded">
          <xs:complexType>
            <xs:attribute name="NAME" type="xs:string" use="required"/>
            <xs:attribute name="SIZE" type="xs:int"/>
          </xs:complexType>
        </xs:element>
      </xs:sequence>
      <xs:attribute name="NAME" type="xs:string" use="required"/>
    </xs:complexType>
  </xs:element>
</xs:schema>
)";

// Each test gets its own root and reader, so features set in one test do not reach the next. Tests
// that skip configure run with the reader's initial features.
class XercesReaderTest : public ::testing::Test {
 protected:
  // The fixture's members are built before SetUp, so the root is in place when the reader is
  // created.
  void SetUp() override { m_reader = PcomReader::create(); }

  // The test schema written to the root's schemas folder and set as the location.
  void useSchema() {
    // The temporary stream closes at the end of this statement, so the schema is written out
    // before a parse opens it.
    std::ofstream(m_root.schemasFolder() + "/test.xsd") << kSchema;
    configure(u"C:\\KORDB\\DATA\\schemas\\test.xsd");
  }
  void configure(const char16_t* location) {
    m_reader->setFeature(vq::String(kSaxFeatureNamespaces), true);
    m_reader->setFeature(vq::String(kSaxFeatureNamespacePrefixes), false);
    m_reader->setFeature(vq::String(kSaxFeatureValidation), true);
    m_reader->setFeature(vq::String(kSaxFeatureDynamicValidation), true);
    m_reader->setFeature(vq::String(kSaxFeatureSchemaValidation), true);
    // The local reference keeps the string alive during the call, which takes a plain pointer.
    vq::Reference<vq::String> path(new vq::String(location));
    m_reader->setProperty(vq::String(kSaxPropertyNoNamespaceSchemaLocation), path.get());
  }

  // Declared before the reader and so destroyed after it: the reader is released while its root
  // still exists.
  ExecutorRoot m_root{{.installData = true, .messageBundle = false, .saxReader = true}};
  vq::Reference<PcomReader> m_reader;
};

TEST_F(XercesReaderTest, FeaturesAndSchemaLocationReadBack) {
  struct Case {
    const char16_t* name;
    bool value;
  };
  const Case cases[] = {{kSaxFeatureNamespaces, true},
                        {kSaxFeatureNamespacePrefixes, false},
                        {kSaxFeatureValidation, true},
                        {kSaxFeatureDynamicValidation, true},
                        {kSaxFeatureSchemaValidation, true}};
  for (const Case& c : cases) {
    m_reader->setFeature(vq::String(c.name), c.value);
    EXPECT_EQ(m_reader->getFeature(vq::String(c.name)), c.value);
    // The opposite value is set too, so a getter that answers a constant cannot pass.
    m_reader->setFeature(vq::String(c.name), !c.value);
    EXPECT_EQ(m_reader->getFeature(vq::String(c.name)), !c.value);
  }
  vq::Reference<vq::String> location(new vq::String(u"C:\\KORDB\\DATA\\schemas\\copybookexec.xsd"));
  m_reader->setProperty(vq::String(kSaxPropertyNoNamespaceSchemaLocation), location.get());
  vq::Reference<vq::Object> back = m_reader->getProperty(vq::String(kSaxPropertyNoNamespaceSchemaLocation));
  // An assertion that stops the test, because the next line dereferences the object.
  ASSERT_TRUE(back);
  EXPECT_EQ(back->toString().getData(), std::u16string(u"C:\\KORDB\\DATA\\schemas\\copybookexec.xsd"));
}

TEST_F(XercesReaderTest, UnknownAndFixedNamesRaiseTheirExceptions) {
  const vq::String unknown(u"http://example.invalid/feature");
  // A name the reader knows but whose value it keeps: reading it answers false and turning it on
  // is refused, unlike the unknown name, which fails for reading as well.
  const vq::String fixed(u"http://apache.org/xml/features/nonvalidating/load-external-dtd");
  EXPECT_THROW(m_reader->setFeature(unknown, true), vq::xml::sax::NotRecognizedException);
  EXPECT_THROW(m_reader->getFeature(unknown), vq::xml::sax::NotRecognizedException);
  EXPECT_THROW(m_reader->getProperty(unknown), vq::xml::sax::NotRecognizedException);
  EXPECT_THROW(m_reader->setFeature(fixed, true), vq::xml::sax::NotSupportedException);
  EXPECT_FALSE(m_reader->getFeature(fixed));
  vq::Reference<vq::String> manager(new vq::String(u"x"));
  EXPECT_THROW(m_reader->setProperty(vq::String(u"http://apache.org/xml/properties/security-manager"), manager.get()),
               vq::xml::sax::NotSupportedException);
  // The throw itself is already asserted above; this repeat only reads the result code, so a call
  // that did not throw would have been caught there.
  try {
    m_reader->setFeature(unknown, true);
  } catch (const vq::xml::sax::NotRecognizedException& e) {
    EXPECT_EQ(e.getResult(), static_cast<HRESULT>(0x80004008));
  }
}

// U+00E9, U+20AC and U+1F600 (a surrogate pair in UTF-16).
constexpr char kDocumentUtf8[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<TABLE NAME=\"caf\xC3\xA9\">\n"
    "  <FIELD NAME=\"PRICE\" SIZE=\"8\">\xE2\x82\xAC 5</FIELD>\n"
    "  <FIELD SIZE=\"2\" NAME=\"\xF0\x9F\x98\x80\"/>\n"
    "</TABLE>\n";

// White space between elements arrives as text events of its own, and attributes keep their
// document order, so the second FIELD shows SIZE before NAME. The XML declaration and the newline
// after the root element give no event.
const std::vector<std::u16string> kDocumentEvents = {
    u"start TABLE NAME=caf\u00E9",
    u"chars \n  ",
    u"start FIELD NAME=PRICE SIZE=8",
    u"chars \u20AC 5",
    u"end FIELD",
    u"chars \n  ",
    u"start FIELD SIZE=2 NAME=\U0001F600",
    u"end FIELD",
    u"chars \n",
    u"end TABLE",
};

TEST_F(XercesReaderTest, EventsInDocumentOrderWithExactTextsAndPositions) {
  vq::Reference<RecordingHandler> handler(new RecordingHandler);
  ParseOutcome outcome = parseThrough(*m_reader, kDocumentUtf8, nullptr, 7, handler.get());
  EXPECT_FALSE(outcome.threw) << std::string(outcome.description.begin(), outcome.description.end());
  EXPECT_EQ(outcome.events, kDocumentEvents);
  EXPECT_TRUE(outcome.errors.empty());
  // The locator stands just after each start tag.
  const std::vector<std::pair<int32_t, int32_t>> positions = {{2, 20}, {3, 32}, {4, 30}};
  EXPECT_EQ(handler->positions, positions);
}

// Writes the little-endian mark and then each unit low byte first, so U+20AC becomes AC 20.
// Surrogate pairs need no special care because the text already holds them as two units.
std::string utf16WithBom(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

TEST_F(XercesReaderTest, SameEventsFromUtf16AndWindows1252) {
  // The same document as the UTF-8 one apart from its declared encoding, so the expected events
  // can be shared.
  const std::u16string text =
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<TABLE NAME=\"caf\u00E9\">\n  <FIELD NAME=\"PRICE\" "
      u"SIZE=\"8\">\u20AC 5</FIELD>\n  <FIELD SIZE=\"2\" NAME=\"\U0001F600\"/>\n</TABLE>\n";
  EXPECT_EQ(parseThrough(*m_reader, utf16WithBom(text)).events, kDocumentEvents);

  // windows-1252 has no U+1F600: that one attribute is given as a character reference.
  const std::string cp1252 =
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<TABLE NAME=\"caf\xE9\">\n  <FIELD NAME=\"PRICE\" "
      "SIZE=\"8\">\x80 5</FIELD>\n  <FIELD SIZE=\"2\" NAME=\"&#x1F600;\"/>\n</TABLE>\n";
  // Byte E9 is the accented letter and byte 80 the euro sign in this encoding. The character
  // reference expands to the same surrogate pair, so the events do not differ.
  EXPECT_EQ(parseThrough(*m_reader, cp1252).events, kDocumentEvents);
  // The encoding given with the source wins over detection.
  const std::string undeclared =
      "<TABLE NAME=\"caf\xE9\">\n  <FIELD NAME=\"PRICE\" SIZE=\"8\">\x80 5</FIELD>\n  <FIELD SIZE=\"2\" "
      "NAME=\"&#x1F600;\"/>\n</TABLE>\n";
  // With neither a declaration nor a byte order mark XML means UTF-8, where E9 followed by a quote
  // is malformed. The events can match only if the given encoding is used.
  EXPECT_EQ(parseThrough(*m_reader, undeclared, u"windows-1252").events, kDocumentEvents);
}

TEST_F(XercesReaderTest, NotWellFormedReportsAFatalErrorWithItsPosition) {
  ParseOutcome outcome = parseThrough(*m_reader, "<TABLE>\n  <FIELD>\n</TABLE>\n");
  ASSERT_EQ(outcome.errors.size(), 1u);
  // Only the kind and the line are compared; the column and the wording are left to the parser.
  EXPECT_TRUE(outcome.errors[0].starts_with(u"fatal 3:")) << std::string(outcome.errors[0].begin(), outcome.errors[0].end());
  EXPECT_TRUE(outcome.wasSaxException);
  EXPECT_EQ(outcome.wrappedResult, E_FAIL);
}

TEST_F(XercesReaderTest, SchemaViolationReportsAnErrorAndAValidDocumentNone) {
  useSchema();
  // Satisfies each rule of the schema, which shows that the errors below come from the document
  // and not from the set-up.
  ParseOutcome valid = parseThrough(*m_reader, "<TABLE NAME=\"T\"><FIELD NAME=\"A\" SIZE=\"4\"/></TABLE>");
  EXPECT_FALSE(valid.threw);
  EXPECT_TRUE(valid.errors.empty());

  ParseOutcome invalid = parseThrough(*m_reader, "<TABLE NAME=\"T\">\n<FIELD SIZE=\"four\"/></TABLE>");
  // The loop below would pass on an empty list, so this must stop the test first.
  ASSERT_FALSE(invalid.errors.empty());
  for (const std::u16string& error : invalid.errors) EXPECT_TRUE(error.starts_with(u"error 2:"));
  EXPECT_TRUE(invalid.wasSaxException);
  EXPECT_EQ(invalid.wrappedResult, E_FAIL);
}

TEST_F(XercesReaderTest, HandlerThatThrowsStopsTheParseWithItsResult) {
  vq::Reference<RecordingHandler> handler(new RecordingHandler);
  // The handler records the TABLE start and then throws, so one event is expected and nothing
  // after it. The result must come back through the reader unchanged.
  handler->throwInStart = true;
  ParseOutcome outcome = parseThrough(*m_reader, kDocumentUtf8, nullptr, 4096, handler.get());
  EXPECT_EQ(outcome.events, std::vector<std::u16string>{u"start TABLE NAME=caf\u00E9"});
  EXPECT_TRUE(outcome.wasSaxException);
  EXPECT_EQ(outcome.wrappedResult, handler->throwResult);
}

TEST_F(XercesReaderTest, LexicalEventsAndProcessingInstructions) {
  vq::Reference<RecordingHandler> handler(new RecordingHandler);
  // Comments, CDATA bounds and the DTD come through the lexical handler, which is set apart from
  // the handler given to parseThrough.
  m_reader->setLexicalHandler(handler.get());
  ParseOutcome outcome =
      parseThrough(*m_reader, "<!DOCTYPE A><A><!-- note --><![CDATA[<x>]]><?go now?></A>", nullptr, 4096, handler.get());
  // The DOCTYPE has no public or system id, so nothing follows the bars. The comment shows two
  // spaces in front because its own leading space is kept, and the CDATA text arrives as plain
  // characters.
  EXPECT_FALSE(outcome.threw);
  EXPECT_EQ(outcome.events, (std::vector<std::u16string>{u"startDTD A||", u"endDTD", u"start A", u"comment  note ",
                                                         u"startCDATA", u"chars <x>", u"endCDATA", u"pi go now",
                                                         u"end A"}));
}

TEST_F(XercesReaderTest, CharacterStreamGivesTheSameEvents) {
  // No XML declaration is needed: the source already gives characters, so there are no bytes to
  // decode.
  const std::u16string text =
      u"<TABLE NAME=\"caf\u00E9\">\n  <FIELD NAME=\"PRICE\" SIZE=\"8\">\u20AC 5</FIELD>\n  <FIELD SIZE=\"2\" "
      u"NAME=\"\U0001F600\"/>\n</TABLE>\n";
  vq::Reference<RecordingHandler> handler(new RecordingHandler);
  // The handlers are set by hand because this test builds its own source instead of going through
  // parseThrough.
  m_reader->setContentHandler(handler.get());
  m_reader->setErrorHandler(handler.get());
  vq::Reference<vq::io::testing::ScriptedReader> characters(
      new vq::io::testing::ScriptedReader(text, std::vector<int32_t>{5}));
  vq::Reference<vq::xml::sax::InputSource> source(new vq::xml::sax::InputSource);
  source->setCharacterStream(characters.get());
  m_reader->parse(source.get());
  EXPECT_EQ(handler->events, kDocumentEvents);
}

TEST_F(XercesReaderTest, ReaderIsReusedForASecondParse) {
  // Each outcome must hold its own events only, so anything the reader kept from the first parse
  // would show in the second.
  EXPECT_EQ(parseThrough(*m_reader, "<A/>").events, (std::vector<std::u16string>{u"start A", u"end A"}));
  EXPECT_EQ(parseThrough(*m_reader, "<B x=\"1\"/>").events, (std::vector<std::u16string>{u"start B x=1", u"end B"}));
}

}  // namespace
}  // namespace copybook::testing
