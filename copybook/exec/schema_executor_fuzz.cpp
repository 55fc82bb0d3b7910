// Fuzz entry of the executor's run: any bytes as an XML description, through the
// parse driver, the Xerces reader component with the executor's schema and the
// content handler, and, for every input that parses, on through the table builders
// against the recording fake. A parse must end with result 1 or a ParseException or
// SaxException and a message; creation with 1, or 0 and a message, and no handle used
// after its Close; anything else, a crash or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "classlib/io/byte_array_input_stream.h"
#include "copybook/exec/table_creator.h"
#include "copybook/model/variant_record_list.h"
#include "copybook/testing/fuzz_harness.h"
#include "copybook/testing/recording_exec.h"
#include "copybook/xml/sax/sax_exceptions.h"
#include "copybook/xml/schema_parser.h"

namespace {

// The data files the sample descriptions name, beside the shared machine.
struct Harness : copybook::testing::FuzzHarness {
  Harness() {
    std::filesystem::create_directories(root.drive_c() + "/data/sales");
    for (const char* name : {"CUST.DAT", "ORD.DAT", "POLICY.DAT", "TYPES.DAT"}) {
      std::ofstream(root.drive_c() + "/data/sales/" + name) << "data";
    }
  }
};

void create(const void* root, int32_t kind, const vq::String& fileName) {
  copybook::testing::RecordingExec fake;
  fake.setLocation(std::string("C:\\data\\sales"));
  vq::String message;
  int16_t result = 0;
  {
    CTableCreator creator(message, root, kind, fake.session(), fake.database(), fileName);
    result = creator.createTables();
  }
  if (result != 1 && (result != 0 || message.getLength() == 0)) __builtin_trap();
  for (const std::string& problem : fake.problems()) {
    if (problem.find("used after Close") != std::string::npos) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* harness = new Harness;
  if (!harness->ready) __builtin_trap();
  if (size > INT32_MAX) return 0;
  vq::Reference<vq::io::ByteArrayInputStream> input(new vq::io::ByteArrayInputStream(data, static_cast<int32_t>(size)));
  vq::String message;
  CSchemaParser parser(vq::String(u"C:\\fuzz.xml"), input.get());
  try {
    if (parser.parse(message) != 1) __builtin_trap();
  } catch (const vq::xml::sax::SaxException&) {
    // ParseException is one too.
    if (message.getLength() == 0) __builtin_trap();
    return 0;
  } catch (...) {
    __builtin_trap();
  }
  vq::String fileName;
  parser.getDataFileName(fileName);
  const int32_t kind = parser.getTableKind();
  const void* root = parser.getRoot();
  if (kind == 1 && root) root = &static_cast<const VariantRecordList*>(root)->getVariantRecords();
  try {
    create(root, kind, fileName);
  } catch (...) {
    __builtin_trap();
  }
  return 0;
}
