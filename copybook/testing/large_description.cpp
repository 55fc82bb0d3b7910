/*
 * Builds a synthetic XML schema description as one string, appended in document order: header,
 * main table with its fields and indexes, then the child tables. Names are numbered from 0 in each
 * group, and the references between the parts rely on that numbering.
 */
#include "copybook/testing/large_description.h"

namespace copybook::testing {
namespace {

std::string field(const std::string& name, int offset) {
  return "        <FIELD NAME=\"" + name + "\" Offset=\"" + std::to_string(offset) +
         "\" Precision=\"8\" Scale=\"2\" TavrinType=\"DECIMAL\" CASESENSITIVE=\"true\" NULLABLE=\"false\"/>\n";
}

// Fields lie 8 apart, so field 2 stands at offset 16 and 20 fields span 160, the OccursLength the
// child tables state. A count of 0 leaves an empty FIELDS element.
std::string fields(const std::string& prefix, int count) {
  std::string text = "      <FIELDS>\n";
  for (int i = 0; i < count; ++i) text += field(prefix + std::to_string(i), i * 8);
  return text + "      </FIELDS>\n";
}

}  // namespace

std::string largeDescription(int mainFields, int indexes, int children, int childFields) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SCHEMAEXEC>\n  <TAVRIN FILENAME=\"BIG.DAT\"/>\n"
                     "  <MAINTABLE>\n    <TABLEDETAILS>\n      <TABLE NAME=\"BIG_TABLE\"/>\n" +
                     fields("MAIN_FIELD_", mainFields) + "      <INDICES>\n";
  // Index i takes MAIN_FIELD_i as its segment, so `indexes` must not exceed `mainFields` if each
  // segment is to name an existing field.
  for (int i = 0; i < indexes; ++i) {
    text += "        <INDEX NAME=\"KEY_" + std::to_string(i) + "\" TAVRIN_KEY_NUM=\"" + std::to_string(i) +
            "\" ISUNIQUE=\"false\">\n          <INDEXSEGMENT NAME=\"MAIN_FIELD_" + std::to_string(i) +
            "\" ASC=\"yes\"/>\n        </INDEX>\n";
  }
  text += "      </INDICES>\n    </TABLEDETAILS>\n";
  if (children > 0) {
    text += "    <OCCURSTABLES>\n";
    for (int i = 0; i < children; ++i) {
      // The mapping is to KEY_0, so children need at least one index. Offset 8000 is where 1000
      // main fields end.
      text += "    <OCCURSTABLE NAME=\"OCC_" + std::to_string(i) +
              "\" OccursCount=\"5\" OccursLength=\"160\" StartingOffset=\"8000\" MAPPINGINDEX=\"KEY_0\">\n" +
              fields("OCC_FIELD_", childFields) + "    </OCCURSTABLE>\n";
    }
    text += "    </OCCURSTABLES>\n    <REDEFINESTABLES>\n";
    for (int i = 0; i < children; ++i) {
      text += "    <REDEFINESTABLE NAME=\"RED_" + std::to_string(i) +
              "\" StartingOffset=\"9000\" OccursLength=\"160\" TABLEFILTER=\"MAIN_FIELD_0 = " + std::to_string(i) +
              "\">\n" + fields("RED_FIELD_", childFields) + "    </REDEFINESTABLE>\n";
    }
    text += "    </REDEFINESTABLES>\n";
  }
  return text + "  </MAINTABLE>\n</SCHEMAEXEC>\n";
}

}  // namespace copybook::testing
