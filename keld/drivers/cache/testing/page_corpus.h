// Pages for the codec's tests and benchmarks: what a cache holds (text, records,
// short repeating patterns, mixed pages) and what defeats compression (random bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace keld::testing {

using Page = std::vector<uint8_t>;  // 4096 bytes

Page ZeroPage();
Page TextPage(uint64_t seed);
// Fixed-width records: keys, names, counters and padding.
Page RecordPage(uint64_t seed);
Page RepeatingPage(size_t period, uint64_t seed);
// Runs of the kinds above and of random bytes, in seeded order.
Page MixedPage(uint64_t seed);
Page RandomPage(uint64_t seed);
// Random bytes with the top bit cleared: balanced enough to try, too random to shrink.
Page SevenBitRandomPage(uint64_t seed);

struct NamedPage {
  std::string name;
  Page page;
};
// Zeros, text, records, patterns of periods 1 to 7 and 64, and mixed pages.
std::vector<NamedPage> CompressibleCorpus();

}  // namespace keld::testing
