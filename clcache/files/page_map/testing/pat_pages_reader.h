// A page reader over PAT page images the test gives, by logical number; a missing page
// answers 2. Reads are counted (atomically: threads may share a reader once its pages
// are set).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "clcache/files/page_map/page_map.h"

namespace clcache::page_map::testing {

class PatPagesReader : public PatPageReader {
 public:
  int32_t readPatPage(uint32_t logical, const uint8_t** image) override {
    ++reads;
    auto at = pages.find(logical);
    if (at == pages.end()) return 2;
    *image = at->second.data();
    return 0;
  }
  std::map<uint32_t, std::vector<uint8_t>> pages;
  std::atomic<int> reads{0};
};

}  // namespace clcache::page_map::testing
