// The executor's parse and model of a large description (about 1 MiB: a main table of
// 1,000 fields and 20 indexes, 100 OCCURS and 100 REDEFINES tables of 20 fields each)
// through the driver, the adapters, the Xerces reader component and the content
// handler, against its peer: a plain Xerces SAX2 parse of the same bytes with the
// same schema (loaded for each parse, as the component does) into a handler that does
// nothing. Counters: "ratio" is the executor's processor time over the peer's (goal:
// at most 2); "ratio_unvalidated" over a plain parse without validation. A second
// benchmark does the same for one table of 5,000 fields, where each field's name is
// checked against every field before it. Before timing, the plain validating parse
// must refuse a description that breaks the schema, so that the peer validates.
#include <benchmark/benchmark.h>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/validators/common/Grammar.hpp>

#include <time.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bundles/common/testing/bundle_libraries.h"
#include "classlib/io/byte_array_input_stream.h"
#include "classlib/vqcl_init.h"
#include "copybook/support/logger.h"
#include "copybook/testing/large_description.h"
#include "copybook/testing/executor_root.h"
#include "copybook/xml/schema_parser.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/temp_root.h"

namespace {

struct Setting {
  Setting() : large(copybook::testing::largeDescription(1000, 20, 100, 20)),
              wide(copybook::testing::largeDescription(5000, 0, 0, 0)) {
    VQCLLibInit();
    const std::string data = root.drive_c() + "/KORDB/DATA";
    std::filesystem::create_directories(data + "/schemas");
    std::filesystem::create_directories(data + "/logs");
    std::stringstream schemaText;
    schemaText << std::ifstream(std::string(VQ_COPYBOOK_DIR) + "/schemas/copybookexec.xsd").rdbuf();
    schema = schemaText.str();
    std::ofstream(data + "/schemas/copybookexec.xsd") << schema;
    ready = VQRegistrySetValue(VQ_REG_LOCAL_MACHINE, copybook::testing::kWorkgroupKey, u"InstallData", VQ_REG_TEXT,
                               copybook::testing::kInstallData, sizeof(copybook::testing::kInstallData)) == 0 &&
            vq::bundles::testing::registerInProcess(copybook::testing::kSaxReaderLibrary) == S_OK &&
            vq::bundles::testing::registerInProcess(copybook::testing::kMessageBundleLibrary) == S_OK;
    CLogger::getInstance()->setLogPath(vq::String(u"C:\\KORDB\\DATA\\logs\\copybookexec.log"));
    xercesc::XMLPlatformUtils::Initialize();
  }
  vqwin::testing::TempRoot root;
  std::string large;
  std::string wide;
  std::string schema;
  bool ready = false;
};

Setting& setting() {
  static Setting* s = new Setting;  // lives to the end: objects point into the libraries
  return *s;
}

bool parseWithExecutor(const std::string& bytes) {
  vq::Reference<vq::io::ByteArrayInputStream> input(
      new vq::io::ByteArrayInputStream(bytes.data(), static_cast<int32_t>(bytes.size())));
  vq::String message;
  CSchemaParser parser(vq::String(u"C:\\bench.xml"), input.get());
  try {
    return parser.parse(message) == 1 && parser.getRoot() != nullptr;
  } catch (...) {
    return false;
  }
}

// Counts the reader's errors and nothing else.
struct ErrorCounter : xercesc::DefaultHandler {
  void error(const xercesc::SAXParseException&) override { ++errors; }
  void fatalError(const xercesc::SAXParseException&) override { ++errors; }
  int errors = 0;
};

// The number of errors the plain parse reported.
int parseWithPlainXerces(const std::string& bytes, bool validating) {
  std::unique_ptr<xercesc::SAX2XMLReader> reader(xercesc::XMLReaderFactory::createXMLReader());
  ErrorCounter handler;
  reader->setContentHandler(&handler);
  reader->setErrorHandler(&handler);
  reader->setFeature(xercesc::XMLUni::fgSAX2CoreNameSpaces, true);
  reader->setFeature(xercesc::XMLUni::fgSAX2CoreValidation, validating);
  reader->setFeature(xercesc::XMLUni::fgXercesSchema, validating);
  if (validating) {
    // Not dynamic: Xerces does not count a grammar loaded ahead as found, so a dynamic
    // parse of a document that names no schema would validate nothing.
    reader->setFeature(xercesc::XMLUni::fgXercesDynamic, false);
    reader->setFeature(xercesc::XMLUni::fgXercesUseCachedGrammarInParse, true);
    const std::string& schema = setting().schema;
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(schema.data()), schema.size(), "copybookexec.xsd");
    reader->loadGrammar(source, xercesc::Grammar::SchemaGrammarType, true);
  }
  xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), "bench.xml");
  reader->parse(input);
  return handler.errors;
}

// The peer must check the schema: a field without its required NAME is an error.
bool peerValidates() {
  const std::string probe = "<SCHEMAEXEC><TAVRIN FILENAME=\"A\"/><MAINTABLE><TABLEDETAILS><TABLE NAME=\"T\"/>"
                            "<FIELDS><FIELD Offset=\"0\"/></FIELDS></TABLEDETAILS></MAINTABLE></SCHEMAEXEC>";
  return parseWithPlainXerces(probe, true) > 0 && parseWithPlainXerces(probe, false) == 0;
}

// The thread's processor time: all roads run on this one thread, and the other work
// of a loaded machine does not count against either.
double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void againstPlainXerces(benchmark::State& state, const std::string& bytes) {
  if (!setting().ready || !parseWithExecutor(bytes)) {
    state.SkipWithError("the executor's parse could not be set up or refused the description");
    return;
  }
  // These also warm every road once.
  if (!peerValidates() || parseWithPlainXerces(bytes, true) != 0 || parseWithPlainXerces(bytes, false) != 0) {
    state.SkipWithError("the plain parse does not validate, or refused the description");
    return;
  }
  // The roads alternate round by round, so a change of the machine's load or of the
  // heap's state touches them alike.
  double own = 0;
  double validating = 0;
  double plain = 0;
  for (auto _ : state) {
    const double start = threadSeconds();
    benchmark::DoNotOptimize(parseWithExecutor(bytes));
    const double afterOwn = threadSeconds();
    benchmark::DoNotOptimize(parseWithPlainXerces(bytes, true));
    const double afterValidating = threadSeconds();
    benchmark::DoNotOptimize(parseWithPlainXerces(bytes, false));
    own += afterOwn - start;
    validating += afterValidating - afterOwn;
    plain += threadSeconds() - afterValidating;
  }
  state.counters["ratio"] = validating > 0 ? own / validating : 0;
  state.counters["ratio_unvalidated"] = plain > 0 ? own / plain : 0;
  state.counters["executor_ms"] = 1000 * own / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_ExecutorParseOfALargeDescription(benchmark::State& state) { againstPlainXerces(state, setting().large); }
BENCHMARK(BM_ExecutorParseOfALargeDescription)->Unit(benchmark::kMillisecond);

void BM_ExecutorParseOfOneTableOf5000Fields(benchmark::State& state) { againstPlainXerces(state, setting().wide); }
BENCHMARK(BM_ExecutorParseOfOneTableOf5000Fields)->Unit(benchmark::kMillisecond);

}  // namespace
