// PcomReader over the scripted twin of the reader component (and over no component
// at all): creation failures, a chosen failure at each table position mapped to its
// exception, the lexical interface, handlers kept and released, and the replay of
// elements, warnings and errors through the adapters.
#include "copybook/xml/sax/pcom_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "classlib/io/testing/scripted_streams.h"

#include "classlib/testing/library_environment.h"
#include "copybook/testing/executor_root.h"
#include "copybook/testing/recording_handler.h"
#include "copybook/testing/scripted_sax_reader.h"
#include "core/vq_com.h"

namespace copybook::testing {
namespace {

using vq::xml::sax::NotRecognizedException;
using vq::xml::sax::NotSupportedException;
using vq::xml::sax::PcomReader;
using vq::xml::sax::SaxException;

// Initialising this constant registers the environment before main runs the tests. GoogleTest owns
// the object from then on, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// Registers the scripted component for each test. The root is a member, so it exists before SetUp
// registers the library and is destroyed only after TearDown.
class TwinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerLibrary(kScriptedSaxReaderLibrary);
    // The script is set through a free function and not on a reader, so it is reset before and
    // after each test to keep one test's script out of the next.
    setSaxReaderScript(u"");
  }
  void TearDown() override { setSaxReaderScript(u""); }

  // The root installs no reader component of its own, which leaves the scripted one as the
  // component that create finds.
  ExecutorRoot m_root{{.installData = false, .messageBundle = false, .saxReader = false}};
};

// What left a call: the exception's kind, description and (for a SaxException that
// wraps one) the wrapped result.
struct Raised {
  // The defaults describe a call that raised nothing: kind "none" and a wrapped result of S_OK.
  std::string kind = "none";
  std::u16string description;
  HRESULT wrapped = S_OK;
};

// Runs the call and reduces whatever it throws to a Raised, so that tests can compare plain
// values. An exception that is not a vq::Exception passes through and fails the test.
template <class Call>
Raised raisedBy(Call call) {
  Raised raised;
  // Clauses are tried in order, so the special kinds come before SaxException and vq::Exception
  // comes last; a broader clause placed first would hide the narrower ones. A ParseException is
  // reported as "Sax".
  try {
    call();
  } catch (const NotSupportedException& e) {
    // The list leaves out the third member, so wrapped falls back to S_OK. The tables below expect
    // S_OK for both special kinds for this reason.
    raised = {"NotSupported", u16(e.getDescription())};
  } catch (const NotRecognizedException& e) {
    raised = {"NotRecognized", u16(e.getDescription())};
  } catch (const SaxException& e) {
    // A SaxException made from a message alone wraps nothing, so the pointer is tested before its
    // result is read.
    raised = {"Sax", u16(e.getDescription()), e.getException() ? e.getException()->getResult() : S_OK};
  } catch (const vq::Exception& e) {
    raised = {"other", u16(e.getDescription())};
  }
  return raised;
}

// Uses a plain TEST with its own root, so the scripted library is not registered and the class
// lookup itself fails. The constructor hands that result to checkSaxResult, which wraps it
// together with the load message.
TEST(PcomReaderWithoutComponent, CreationRaisesSaxExceptionWrappingTheResult) {
  ExecutorRoot root({.installData = false, .messageBundle = false, .saxReader = false});
  Raised raised = raisedBy([] { PcomReader::create(); });
  EXPECT_EQ(raised.kind, "Sax");
  EXPECT_EQ(raised.description, u"Unable to load SAX XML Reader");
  EXPECT_EQ(raised.wrapped, REGDB_E_CLASSNOTREG);
}

TEST_F(TwinTest, CreationFailuresRaiseTheirExceptions) {
  struct Case {
    const char16_t* script;
    const char* kind;
    HRESULT wrapped;
  };
  // The first two codes are the ones checkSaxResult turns into special exceptions, which wrap
  // nothing. Any other failure, here 0x8007000E, arrives as a SaxException whose wrapped result is
  // the code itself, E_OUTOFMEMORY.
  const Case cases[] = {
      {u"create 0x80004007", "NotSupported", S_OK},
      {u"create 0x80004008", "NotRecognized", S_OK},
      {u"create 0x8007000E", "Sax", E_OUTOFMEMORY},
  };
  for (const Case& c : cases) {
    setSaxReaderScript(c.script);
    Raised raised = raisedBy([] { PcomReader::create(); });
    EXPECT_EQ(raised.kind, c.kind) << c.kind;
    EXPECT_EQ(raised.description, u"Unable to load SAX XML Reader");
    EXPECT_EQ(raised.wrapped, c.wrapped);
  }
}

// Runs 11 operations against 3 failure codes, 33 rounds in all, to show that each operation passes
// the component's result through checkSaxResult.
TEST_F(TwinTest, FailureAtEachPositionRaisesWithAnEmptyMessage) {
  vq::Reference<RecordingHandler> handler(new RecordingHandler);
  vq::Reference<vq::xml::sax::InputSource> source(new vq::xml::sax::InputSource);
  vq::Reference<vq::String> value(new vq::String(u"v"));
  const vq::String name(u"n");
  struct Case {
    // Position in the component's method table. Counting starts at 0 and IVQUnknown takes the
    // first three places, so the reader's own methods begin at 3.
    int slot;
    std::function<void(PcomReader&)> call;
  };
  // One RecordingHandler serves in all five handler roles. Row 17 stands for the lexical put,
  // which PcomReader reaches through a second interface.
  const Case cases[] = {
      {3, [&](PcomReader& r) { r.getFeature(name); }},
      {4, [&](PcomReader& r) { r.setFeature(name, true); }},
      {5, [&](PcomReader& r) { r.getProperty(name); }},
      {6, [&](PcomReader& r) { r.setProperty(name, value.get()); }},
      {7, [&](PcomReader& r) { r.setEntityResolver(handler.get()); }},
      {9, [&](PcomReader& r) { r.setDTDHandler(handler.get()); }},
      {11, [&](PcomReader& r) { r.setContentHandler(handler.get()); }},
      {13, [&](PcomReader& r) { r.setErrorHandler(handler.get()); }},
      {15, [&](PcomReader& r) { r.parse(source.get()); }},
      {16, [&](PcomReader& r) { r.parse(vq::String(u"C:\\x.xml")); }},
      {17, [&](PcomReader& r) { r.setLexicalHandler(handler.get()); }},
  };
  struct Failure {
    const char16_t* hex;
    const char* kind;
    HRESULT wrapped;
  };
  const Failure failures[] = {{u"0x80004007", "NotSupported", S_OK},
                              {u"0x80004008", "NotRecognized", S_OK},
                              {u"0x80070057", "Sax", E_INVALIDARG}};
  for (const Case& c : cases) {
    for (const Failure& f : failures) {
      SCOPED_TRACE(::testing::Message() << "slot " << c.slot << " " << f.kind);
      // For slot 3 and the first failure the script reads "fail 3 0x80004007".
      setSaxReaderScript((u"fail " + u16(vq::String::valueOf(c.slot)) + u" " + f.hex).c_str());
      // Each round makes a new reader after its script is set. Creation stands outside raisedBy,
      // so an exception from it would fail the test and not be taken for the operation's own.
      vq::Reference<PcomReader> reader = PcomReader::create();
      Raised raised = raisedBy([&] { c.call(*reader); });
      EXPECT_EQ(raised.kind, f.kind);
      EXPECT_EQ(raised.description, u"");
      EXPECT_EQ(raised.wrapped, f.wrapped);
    }
  }
}

TEST_F(TwinTest, LexicalHandlerNeedsTheLexicalInterface) {
  setSaxReaderScript(u"no-lexical");
  vq::Reference<PcomReader> reader = PcomReader::create();
  vq::Reference<RecordingHandler> handler(new RecordingHandler);
  Raised raised = raisedBy([&] { reader->setLexicalHandler(handler.get()); });
  EXPECT_EQ(raised.kind, "NotSupported");
  EXPECT_EQ(raised.description, u"lexical handling feature is not supported");
  // The refusal came before the handler was stored, so the reader still has none.
  EXPECT_EQ(reader->getLexicalHandler(), nullptr);

  // The other half of the case uses a new reader, created after the script was changed.
  setSaxReaderScript(u"");
  vq::Reference<PcomReader> lexical = PcomReader::create();
  lexical->setLexicalHandler(handler.get());
  EXPECT_EQ(lexical->getLexicalHandler(), handler.get());
}

TEST_F(TwinTest, GetOperationsAnswerTheKeptObjectsAndAReplacedHandlerIsReleased) {
  vq::Reference<PcomReader> reader = PcomReader::create();
  vq::Reference<RecordingHandler> first(new RecordingHandler);
  vq::Reference<RecordingHandler> second(new RecordingHandler);
  // The count with only the local reference is the baseline. Comparing with it avoids fixing how
  // many references the reader and the adapters add.
  const int32_t alone = first->getRefCount();
  reader->setEntityResolver(first.get());
  reader->setDTDHandler(first.get());
  reader->setContentHandler(first.get());
  reader->setErrorHandler(first.get());
  reader->setLexicalHandler(first.get());
  EXPECT_GT(first->getRefCount(), alone);
  // A handler with several bases can have a different address for each, so every get operation is
  // compared with the base of its own role.
  EXPECT_EQ(reader->getEntityResolver(), static_cast<vq::xml::sax::EntityResolver*>(first.get()));
  EXPECT_EQ(reader->getDTDHandler(), static_cast<vq::xml::sax::DTDHandler*>(first.get()));
  EXPECT_EQ(reader->getContentHandler(), static_cast<vq::xml::sax::ContentHandler*>(first.get()));
  EXPECT_EQ(reader->getErrorHandler(), static_cast<vq::xml::sax::ErrorHandler*>(first.get()));
  EXPECT_EQ(reader->getLexicalHandler(), static_cast<vq::xml::sax::LexicalHandler*>(first.get()));

  // All five roles must be replaced before the count can fall back: one role left behind would
  // keep a reference to the first handler.
  reader->setEntityResolver(second.get());
  reader->setDTDHandler(second.get());
  reader->setContentHandler(second.get());
  reader->setErrorHandler(second.get());
  reader->setLexicalHandler(second.get());
  // Neither the reader nor the component's adapters hold the first one any longer.
  EXPECT_EQ(first->getRefCount(), alone);
  EXPECT_EQ(reader->getContentHandler(), static_cast<vq::xml::sax::ContentHandler*>(second.get()));
  // Dropping the last reference destroys the reader, which gives up its component and kept
  // handlers. The baseline taken from the first handler fits the second too, as both started with
  // one local reference.
  reader = nullptr;
  EXPECT_EQ(second->getRefCount(), alone);
}

TEST_F(TwinTest, ReplayReachesTheHandlersThroughTheAdapters) {
  // The events come from these lines. Each "at" line gives the position that the next start event
  // should report, while warnings and errors carry their own line and column.
  setSaxReaderScript(
      u"at 1 7\nstart TABLE NAME=T\nat 2 3\nwarning 2 3 a warning\nstart FIELD NAME=A SIZE=4\nchars x\u00E9\nend FIELD\n"
      u"error 5 9 an error\nend TABLE\n");
  vq::Reference<PcomReader> reader = PcomReader::create();
  vq::Reference<RecordingHandler> handler(new RecordingHandler);
  ParseOutcome outcome = parseThrough(*reader, "", nullptr, 4096, handler.get());
  EXPECT_EQ(outcome.events, (std::vector<std::u16string>{u"start TABLE NAME=T", u"start FIELD NAME=A SIZE=4",
                                                         u"chars x\u00E9", u"end FIELD", u"end TABLE"}));
  EXPECT_EQ(outcome.errors, (std::vector<std::u16string>{u"warning 2:3 a warning", u"error 5:9 an error"}));
  // Positions are recorded for the two start events only: 1:7 for TABLE and 2:3 for FIELD.
  EXPECT_EQ(handler->positions, (std::vector<std::pair<int32_t, int32_t>>{{1, 7}, {2, 3}}));
  // The error did not cut the replay short, since "end TABLE" was still delivered above, yet the
  // parse as a whole ends in an exception.
  EXPECT_TRUE(outcome.wasSaxException);
  EXPECT_EQ(outcome.wrappedResult, E_FAIL);
}

// Reads each attribute both ways and keeps the list past the call.
class TextReadingHandler : public vq::xml::sax::DefaultHandler {
 public:
  void startElement(const vq::String&, const vq::String&, const vq::String&,
                    const vq::xml::sax::Attributes& attributes) override {
    // The reference needs a non-const pointer to count. Holding it keeps the list object alive
    // after the call, so the test can read from it too late on purpose.
    kept = const_cast<vq::xml::sax::Attributes*>(&attributes);
    for (int32_t i = 0; i < attributes.getLength(); ++i) {
      // The starting text shows whether the list wrote to the holder. Both calls share one holder
      // while the first view is still in use, which works only because this adapter leaves the
      // holder alone.
      vq::String holder(u"untouched");
      const std::u16string_view name = attributes.getQNameText(i, holder);
      const std::u16string_view value = attributes.getValueText(i, holder);
      // The views are copied at once, since the characters behind them are not to be used after
      // the call.
      seen.push_back(std::u16string(name) + u"=" + std::u16string(value));
      asStrings.push_back(u16(attributes.getQName(i)) + u"=" + u16(attributes.getValue(i)));
      holders.push_back(u16(holder));
    }
    // The length is one past the last valid index. The exception is caught here, inside the
    // callback, and kept for the test to check.
    beyondEnd = raisedBy([&] {
      vq::String holder;
      attributes.getValueText(attributes.getLength(), holder);
    });
  }
  vq::Reference<vq::xml::sax::Attributes> kept;
  std::vector<std::u16string> seen, asStrings, holders;
  Raised beyondEnd;
};

TEST_F(TwinTest, AttributeTextsAnswerAsTheStringsOnlyDuringTheCall) {
  // The three attributes cover a character outside ASCII, a value with a sign and a value with no
  // characters.
  setSaxReaderScript(u"start FIELD NAME=A\u00E9 Offset=-12 EMPTY=\nend FIELD\n");
  vq::Reference<PcomReader> reader = PcomReader::create();
  vq::Reference<TextReadingHandler> handler(new TextReadingHandler);
  reader->setContentHandler(handler.get());
  vq::Reference<vq::io::testing::ScriptedInputStream> stream(
      new vq::io::testing::ScriptedInputStream("", std::vector<int32_t>{4096}));
  vq::Reference<vq::xml::sax::InputSource> source(new vq::xml::sax::InputSource(stream.get()));
  reader->parse(source.get());

  const std::vector<std::u16string> expected{u"NAME=A\u00E9", u"Offset=-12", u"EMPTY="};
  EXPECT_EQ(handler->seen, expected);
  EXPECT_EQ(handler->asStrings, expected);
  // The adapter answers the component's characters and leaves the holder alone.
  EXPECT_EQ(handler->holders, std::vector<std::u16string>(3, u"untouched"));
  EXPECT_EQ(handler->beyondEnd.kind, "Sax");
  EXPECT_EQ(handler->beyondEnd.wrapped, E_INVALIDARG);
  // Stops the test here if startElement never ran, because the next step uses the pointer.
  ASSERT_TRUE(handler->kept);
  // Index 0 was valid during the call, so the failure comes from reading too late and not from the
  // index. That is why the result is E_UNEXPECTED and not E_INVALIDARG.
  const Raised after = raisedBy([&] {
    vq::String holder;
    handler->kept->getQNameText(0, holder);
  });
  EXPECT_EQ(after.kind, "Sax");
  EXPECT_EQ(after.wrapped, E_UNEXPECTED);
}

// A list that only has the string forms gets texts kept in the holder.
TEST(SaxAttributes, TheDefaultTextsAreKeptInTheHolder) {
  // Overrides only the string forms, so getQNameText and getValueText run as the base class
  // defines them. The index is ignored, as the list has one entry.
  class OneAttribute : public vq::xml::sax::Attributes {
   public:
    int32_t getLength() const override { return 1; }
    vq::String getURI(int32_t) const override { return {}; }
    vq::String getLocalName(int32_t) const override { return vq::String(u"N"); }
    vq::String getQName(int32_t) const override { return vq::String(u"N"); }
    vq::String getType(int32_t) const override { return vq::String(u"CDATA"); }
    vq::String getValue(int32_t) const override { return vq::String(u"v1"); }
    int32_t getIndex(const vq::String&, const vq::String&) const override { return 0; }
    int32_t getIndex(const vq::String&) const override { return 0; }
    vq::String getType(const vq::String&, const vq::String&) const override { return {}; }
    vq::String getType(const vq::String&) const override { return {}; }
    vq::String getValue(const vq::String&, const vq::String&) const override { return {}; }
    vq::String getValue(const vq::String&) const override { return {}; }
  };
  vq::Reference<OneAttribute> list(new OneAttribute);
  // Each text gets its own holder: with a shared one the value would replace the name before the
  // last checks.
  vq::String nameHolder;
  vq::String valueHolder;
  EXPECT_EQ(list->getQNameText(0, nameHolder), u"N");
  EXPECT_EQ(list->getValueText(0, valueHolder), u"v1");
  EXPECT_EQ(u16(nameHolder), u"N");
  EXPECT_EQ(u16(valueHolder), u"v1");
}

TEST_F(TwinTest, FeaturesAndPropertyCrossAsSet) {
  vq::Reference<PcomReader> reader = PcomReader::create();
  reader->setFeature(vq::String(u"urn:f"), true);
  EXPECT_TRUE(reader->getFeature(vq::String(u"urn:f")));
  // A feature that was never set is refused, which shows that the true above came from setFeature
  // and not from a default.
  EXPECT_THROW(reader->getFeature(vq::String(u"urn:unset")), NotRecognizedException);
  vq::Reference<vq::String> value(new vq::String(u"C:\\schemas\\x.xsd"));
  reader->setProperty(vq::String(u"urn:p"), value.get());
  vq::Reference<vq::Object> back = reader->getProperty(vq::String(u"urn:p"));
  // The property comes back as a new String, so it is compared by text and not by address.
  // getProperty may answer null, hence the check first.
  ASSERT_TRUE(back);
  EXPECT_EQ(u16(back->toString()), u"C:\\schemas\\x.xsd");
}

}  // namespace
}  // namespace copybook::testing
