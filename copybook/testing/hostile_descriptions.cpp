/*
 * Builds two XML texts that strain a parser, one through nested entities and one through depth.
 */
#include "copybook/testing/hostile_descriptions.h"

namespace copybook::testing {
namespace {

constexpr char kHead[] = "<?xml version=\"1.0\"?>\n";

}  // namespace

std::string entityExpansionDescription() {
  std::string text = std::string(kHead) + "<!DOCTYPE SCHEMAEXEC [<!ENTITY a \"lol\">";
  for (int i = 1; i < 10; ++i) {
    text += "<!ENTITY " + std::string(1, char('a' + i)) + " \"";
    // Each entity names the one before it ten times, so from b to j the text grows to 10^9 copies
    // of "lol".
    for (int j = 0; j < 10; ++j) text += "&" + std::string(1, char('a' + i - 1)) + ";";
    text += "\">";
  }
  return text + "]><SCHEMAEXEC><TAVRIN FILENAME=\"&j;\"/></SCHEMAEXEC>";
}

std::string deeplyNestedDescription() {
  std::string text = kHead;
  // No element is closed, so the text ends at its deepest point.
  for (int i = 0; i < 100000; ++i) text += "<SCHEMAEXEC>";
  return text;
}

}  // namespace copybook::testing
