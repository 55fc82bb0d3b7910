// The cache's invariants, checked white-box on the loaded in-process image while
// nothing runs in it (every cache test calls it at idle): the entries, their chains,
// the chunk pool's lists and the statistics that count them agree.
#pragma once

#include <string>
#include <vector>

namespace keld::testing {

// One line per broken invariant; empty when all hold. Decodes every stored chain, so
// it maps blocks: call it at PASSIVE_LEVEL.
std::vector<std::string> CacheInvariantFaults();

}  // namespace keld::testing
