// A 1 MiB document with schema validation through PcomReader, the adapters and the
// Xerces reader component into a handler that reads every qualified name and
// attribute value into a vq::String, against its peer: a plain Xerces SAX2 parse of
// the same bytes with the same schema (loaded for each parse, as the component
// does) into a handler that copies the same texts into std::u16string. The counter
// "ratio" is the component road's processor time over the peer's (goal: at most 1.5).
#include <benchmark/benchmark.h>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/validators/common/Grammar.hpp>

#include <time.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bundles/common/testing/bundle_libraries.h"
#include "classlib/io/testing/scripted_streams.h"
#include "classlib/vqcl_init.h"
#include "copybook/xml/sax/default_handler.h"
#include "copybook/xml/sax/input_source.h"
#include "copybook/xml/sax/pcom_reader.h"
#include "platform/saxreader/ivq_sax.h"
#include "platform/win32/testing/temp_root.h"

namespace {

constexpr char kSchema[] = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="TABLE"><xs:complexType><xs:sequence>
    <xs:element name="FIELD" maxOccurs="unbounded"><xs:complexType>
      <xs:attribute name="NAME" type="xs:string" use="required"/>
      <xs:attribute name="SIZE" type="xs:int"/>
      <xs:attribute name="SCALE" type="xs:int"/>
      <xs:attribute name="CASESENSITIVE" type="xs:string"/>
    </xs:complexType></xs:element>
  </xs:sequence><xs:attribute name="NAME" type="xs:string" use="required"/></xs:complexType></xs:element>
</xs:schema>
)";

std::string document() {
  std::string text = "<?xml version=\"1.0\"?>\n<TABLE NAME=\"CUSTOMER\">\n";
  for (int i = 0; text.size() < (1u << 20); ++i) {
    text += "  <FIELD NAME=\"FIELD_" + std::to_string(i) + "\" SIZE=\"" + std::to_string(i % 250) +
            "\" SCALE=\"2\" CASESENSITIVE=\"true\"/>\n";
  }
  return text + "</TABLE>\n";
}

struct Setting {
  Setting() : bytes(document()) {
    VQCLLibInit();
    std::filesystem::create_directories(root.drive_c() + "/schemas");
    std::ofstream(root.drive_c() + "/schemas/bench.xsd") << kSchema;
    registered = vq::bundles::testing::registerInProcess("libvqsaxreader.so") == S_OK;
    xercesc::XMLPlatformUtils::Initialize();
  }
  vqwin::testing::TempRoot root;
  std::string bytes;
  bool registered = false;
};

Setting& setting() {
  static Setting* s = new Setting;  // lives to the end: objects point into the library
  return *s;
}

class ReadingHandler : public vq::xml::sax::DefaultHandler {
 public:
  void startElement(const vq::String&, const vq::String&, const vq::String& qName,
                    const vq::xml::sax::Attributes& attributes) override {
    vq::String name = qName;
    m_characters += name.getLength();
    const int32_t count = attributes.getLength();
    for (int32_t i = 0; i < count; ++i) {
      vq::String attributeName = attributes.getQName(i);
      vq::String value = attributes.getValue(i);
      m_characters += attributeName.getLength() + value.getLength();
    }
  }
  int64_t m_characters = 0;
};

class PeerHandler : public xercesc::DefaultHandler {
 public:
  void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                    const xercesc::Attributes& attributes) override {
    std::u16string name(qname);
    m_characters += static_cast<int64_t>(name.size());
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
      std::u16string attributeName(attributes.getQName(i));
      std::u16string value(attributes.getValue(i));
      m_characters += static_cast<int64_t>(attributeName.size() + value.size());
    }
  }
  int64_t m_characters = 0;
};

void parseThroughComponent() {
  vq::Reference<vq::xml::sax::PcomReader> reader = vq::xml::sax::PcomReader::create();
  reader->setFeature(vq::String(kSaxFeatureNamespaces), true);
  reader->setFeature(vq::String(kSaxFeatureNamespacePrefixes), false);
  reader->setFeature(vq::String(kSaxFeatureValidation), true);
  reader->setFeature(vq::String(kSaxFeatureDynamicValidation), true);
  reader->setFeature(vq::String(kSaxFeatureSchemaValidation), true);
  vq::Reference<vq::String> location(new vq::String(u"C:\\schemas\\bench.xsd"));
  reader->setProperty(vq::String(kSaxPropertyNoNamespaceSchemaLocation), location.get());
  vq::Reference<ReadingHandler> handler(new ReadingHandler);
  reader->setContentHandler(handler.get());
  reader->setErrorHandler(handler.get());
  vq::Reference<vq::io::testing::ScriptedInputStream> stream(
      new vq::io::testing::ScriptedInputStream(setting().bytes, std::vector<int32_t>{65536}));
  vq::Reference<vq::xml::sax::InputSource> source(new vq::xml::sax::InputSource(stream.get()));
  reader->parse(source.get());
  benchmark::DoNotOptimize(handler->m_characters);
}

void parseWithPlainXerces() {
  std::unique_ptr<xercesc::SAX2XMLReader> reader(xercesc::XMLReaderFactory::createXMLReader());
  PeerHandler handler;
  reader->setContentHandler(&handler);
  reader->setErrorHandler(&handler);
  reader->setFeature(xercesc::XMLUni::fgSAX2CoreNameSpaces, true);
  reader->setFeature(xercesc::XMLUni::fgSAX2CoreValidation, true);
  reader->setFeature(xercesc::XMLUni::fgXercesSchema, true);
  reader->setFeature(xercesc::XMLUni::fgXercesUseCachedGrammarInParse, true);
  xercesc::MemBufInputSource schema(reinterpret_cast<const XMLByte*>(kSchema), sizeof kSchema - 1, "bench.xsd");
  reader->loadGrammar(schema, xercesc::Grammar::SchemaGrammarType, true);
  const std::string& bytes = setting().bytes;
  xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), "bench.xml");
  reader->parse(input);
  benchmark::DoNotOptimize(handler.m_characters);
}

// The thread's processor time: both roads run on this one thread, and the other
// work of a loaded machine does not count against either.
double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_PcomReaderAgainstPlainXerces(benchmark::State& state) {
  if (!setting().registered) {
    state.SkipWithError("libvqsaxreader.so could not be registered");
    return;
  }
  parseThroughComponent();  // warm both roads once
  parseWithPlainXerces();
  // The two roads alternate round by round, so a change of the machine's load or of
  // the heap's state touches both alike.
  double own = 0;
  double peer = 0;
  for (auto _ : state) {
    const double start = threadSeconds();
    parseThroughComponent();
    const double middle = threadSeconds();
    parseWithPlainXerces();
    own += middle - start;
    peer += threadSeconds() - middle;
  }
  state.counters["ratio"] = peer > 0 ? own / peer : 0;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(setting().bytes.size()));
}
BENCHMARK(BM_PcomReaderAgainstPlainXerces)->Unit(benchmark::kMillisecond);

}  // namespace
