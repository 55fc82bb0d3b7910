// Fuzz entry of the executor's parse: any bytes as an XML description, through the
// parse driver, the Xerces reader component with the executor's schema, and the
// content handler. Every input must end with result 1 (its model walked whole) or
// with a ParseException or SaxException and a non-empty message; anything else, a
// crash or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "classlib/io/byte_array_input_stream.h"
#include "copybook/model/parent_table.h"
#include "copybook/model/variant_record_list.h"
#include "copybook/testing/fuzz_harness.h"
#include "copybook/xml/sax/sax_exceptions.h"
#include "copybook/xml/schema_parser.h"

namespace {

int64_t walk(const CSchemaTable& table) {
  int64_t total = table.getName().getLength();
  for (int32_t i = 0; i < table.getFields().getSize(); ++i) total += table.getFields().get(i)->getName().getLength();
  return total;
}

int64_t walk(const CParentTable& table) {
  int64_t total = walk(static_cast<const CSchemaTable&>(table));
  for (int32_t i = 0; i < table.getChildTables().getSize(); ++i) total += walk(*table.getChildTables().get(i));
  for (int32_t i = 0; i < table.getIndexes().getSize(); ++i) {
    total += table.getIndexes().get(i)->getSegments().getSize();
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* harness = new copybook::testing::FuzzHarness;
  if (!harness->ready) __builtin_trap();
  if (size > INT32_MAX) return 0;
  vq::Reference<vq::io::ByteArrayInputStream> input(new vq::io::ByteArrayInputStream(data, static_cast<int32_t>(size)));
  vq::String message;
  CSchemaParser parser(vq::String(u"C:\\fuzz.xml"), input.get());
  try {
    if (parser.parse(message) != 1) __builtin_trap();
    const void* root = parser.getRoot();
    if (root && parser.getTableKind() == 0) {
      walk(*static_cast<const CParentTable*>(root));
    } else if (root) {
      const CVQObjectList<VARIANTRECORD>& records = static_cast<const VariantRecordList*>(root)->getVariantRecords();
      for (int32_t i = 0; i < records.getSize(); ++i) walk(records.get(i)->getTable());
    }
  } catch (const vq::xml::sax::SaxException&) {
    // ParseException is one too.
    if (message.getLength() == 0) __builtin_trap();
  } catch (...) {
    __builtin_trap();
  }
  return 0;
}
