// Fuzz entry of the executor's parse: any bytes as an XML description, through the
// parse driver, the Xerces reader component with the executor's schema, and the
// content handler. Every input must end with result 1 (its model walked whole) or
// with a ParseException or SaxException and a non-empty message; anything else, a
// crash or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "bundles/common/testing/bundle_libraries.h"
#include "classlib/io/byte_array_input_stream.h"
#include "classlib/vqcl_init.h"
#include "copybook/model/parent_table.h"
#include "copybook/model/variant_record_list.h"
#include "copybook/support/logger.h"
#include "copybook/testing/executor_root.h"
#include "copybook/xml/sax/sax_exceptions.h"
#include "copybook/xml/schema_parser.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/temp_root.h"

namespace {

struct Harness {
  Harness() {
    VQCLLibInit();
    const std::string data = root.drive_c() + "/KORDB/DATA";
    std::filesystem::create_directories(data + "/schemas");
    std::filesystem::copy_file(std::string(VQ_COPYBOOK_DIR) + "/schemas/copybookexec.xsd",
                               data + "/schemas/copybookexec.xsd");
    const auto* installData = copybook::testing::kInstallData;
    ready = VQRegistrySetValue(VQ_REG_LOCAL_MACHINE, copybook::testing::kWorkgroupKey, u"InstallData", VQ_REG_TEXT,
                               installData, sizeof(copybook::testing::kInstallData)) == 0 &&
            vq::bundles::testing::registerInProcess(copybook::testing::kSaxReaderLibrary) == S_OK &&
            vq::bundles::testing::registerInProcess(copybook::testing::kMessageBundleLibrary) == S_OK;
    // No "logs" folder: every line is dropped, so a long run does not fill the disk.
    CLogger::getInstance()->setLogPath(vq::String(u"C:\\KORDB\\DATA\\logs\\copybookexec.log"));
  }
  vqwin::testing::TempRoot root;
  bool ready = false;
};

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
  static Harness* harness = new Harness;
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
