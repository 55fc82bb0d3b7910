// The canonical text of a parsed model, for golden files and table tests: the table
// kind and data file name, then every table with its fields, indexes and segments,
// child tables (relation and filter) and, for variant records, each record's filter;
// one line each, indented by nesting, UTF-8. Stateless.
#pragma once

#include <cstdint>
#include <string>

#include "classlib/string.h"

namespace copybook::testing {

std::string utf8(const vq::String& text);

// `root` as CSchemaParser::getRoot gives it, read by `kind`.
std::string dumpModel(const void* root, int32_t kind, const vq::String& fileName);

}  // namespace copybook::testing
