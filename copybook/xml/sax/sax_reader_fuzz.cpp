// Fuzz entry of the SAX layer over the Xerces reader component: any bytes as a
// document, with the executor's features and a small schema, into a handler that
// reads every name, attribute and text. Nothing may crash or leak; refusals are
// fine.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bundles/common/testing/bundle_libraries.h"
#include "classlib/io/testing/scripted_streams.h"
#include "classlib/vqcl_init.h"
#include "copybook/xml/sax/default_handler.h"
#include "copybook/xml/sax/input_source.h"
#include "copybook/xml/sax/pcom_reader.h"
#include "platform/saxreader/ivq_sax.h"
#include "platform/win32/testing/temp_root.h"

namespace {

// Each attribute is optional and FIELD may be absent, so a bare TABLE element is valid, while a
// SIZE that is not an integer gives a schema error.
constexpr char kSchema[] = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="TABLE"><xs:complexType><xs:sequence>
    <xs:element name="FIELD" minOccurs="0" maxOccurs="unbounded"><xs:complexType>
      <xs:attribute name="NAME" type="xs:string"/><xs:attribute name="SIZE" type="xs:int"/>
    </xs:complexType></xs:element>
  </xs:sequence><xs:attribute name="NAME" type="xs:string"/></xs:complexType></xs:element>
</xs:schema>
)";

// Sums lengths, indexes and positions, so that each string handed over is measured. Its error
// callbacks return normally instead of throwing.
class TouchingHandler : public vq::xml::sax::DefaultHandler {
 public:
  void startElement(const vq::String& uri, const vq::String& localName, const vq::String& qName,
                    const vq::xml::sax::Attributes& attributes) override {
    m_total += uri.getLength() + localName.getLength() + qName.getLength();
    for (int32_t i = 0; i < attributes.getLength(); ++i) {
      m_total += attributes.getQName(i).getLength() + attributes.getValue(i).getLength();
      // Looks the attribute up again by the name just read, which exercises the search by name as
      // well as by index.
      m_total += attributes.getIndex(attributes.getQName(i));
    }
  }
  void characters(const vq::String& text) override { m_total += text.getLength(); }
  void error(const vq::xml::sax::ParseException& e) override { m_total += e.getLineNumber(); }
  void fatalError(const vq::xml::sax::ParseException& e) override { m_total += e.getColumnNumber(); }

 private:
  int64_t m_total = 0;
};

// One-time set-up: the library is initialised before the component is registered, and the schema
// is on disk before a parse names it.
struct Harness {
  Harness() {
    VQCLLibInit();
    std::filesystem::create_directories(root.drive_c() + "/schemas");
    std::ofstream(root.drive_c() + "/schemas/fuzz.xsd") << kSchema;
    ready = vq::bundles::testing::registerInProcess("libvqsaxreader.so") == S_OK;
  }
  // Members are built before the constructor body runs, so the root folder exists when the body
  // writes into it.
  vqwin::testing::TempRoot root;
  bool ready = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Made on the first input and kept for the whole run, so the schema file and the registration
  // serve later inputs too.
  static Harness* harness = new Harness;
  // Without the component no input would be tested, so a failed registration stops the run at
  // once.
  if (!harness->ready) __builtin_trap();
  // Only SaxException is caught; an exception of another type leaves the function and ends the run
  // as a finding.
  try {
    vq::Reference<vq::xml::sax::PcomReader> reader = vq::xml::sax::PcomReader::create();
    reader->setFeature(vq::String(kSaxFeatureNamespaces), true);
    reader->setFeature(vq::String(kSaxFeatureNamespacePrefixes), false);
    reader->setFeature(vq::String(kSaxFeatureValidation), true);
    reader->setFeature(vq::String(kSaxFeatureDynamicValidation), true);
    reader->setFeature(vq::String(kSaxFeatureSchemaValidation), true);
    // Every other input without the schema, so well-formed-only paths are reached too.
    if (size % 2 == 0) {
      // Names the file the harness wrote under drive_c, by its Windows path.
      vq::Reference<vq::String> location(new vq::String(u"C:\\schemas\\fuzz.xsd"));
      reader->setProperty(vq::String(kSaxPropertyNoNamespaceSchemaLocation), location.get());
    }
    vq::Reference<TouchingHandler> handler(new TouchingHandler);
    reader->setContentHandler(handler.get());
    reader->setErrorHandler(handler.get());
    // The script number runs from 1 to 97 and is never 0: an input of 200 bytes gives 200 % 97 =
    // 6, so 7.
    vq::Reference<vq::io::testing::ScriptedInputStream> stream(new vq::io::testing::ScriptedInputStream(
        std::string(reinterpret_cast<const char*>(data), size), std::vector<int32_t>{1 + static_cast<int32_t>(size % 97)}));
    vq::Reference<vq::xml::sax::InputSource> source(new vq::xml::sax::InputSource(stream.get()));
    reader->parse(source.get());
  } catch (const vq::xml::sax::SaxException&) {
    // A refused document.
  }
  return 0;
}
