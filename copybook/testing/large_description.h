// The large XML description of the executor's speed measurements: a main table of
// `mainFields` DECIMAL fields and `indexes` one-segment indexes, `children` OCCURS
// and as many REDEFINES tables of `childFields` fields each, over "BIG.DAT".
// (1000, 20, 100, 20) makes about 1 MiB. Stateless.
#pragma once

#include <string>

namespace copybook::testing {

std::string largeDescription(int mainFields, int indexes, int children, int childFields);

}  // namespace copybook::testing
