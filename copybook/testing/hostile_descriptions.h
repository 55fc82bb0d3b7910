// Descriptions that attack the parser rather than describe a table: entities that
// expand to a billion "lol"s, and elements nested 100,000 deep. Both must end in a
// message, neither in memory or stack exhaustion. Stateless.
#pragma once

#include <string>

namespace copybook::testing {

std::string entityExpansionDescription();
std::string deeplyNestedDescription();

}  // namespace copybook::testing
