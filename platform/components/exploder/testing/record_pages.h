// 4 KB pages of fixed-length records as the cache holds them: a page head, records of
// ids, names and amounts, and free space at the end. Deterministic per seed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace velqor::exploder::testing {

inline std::vector<uint8_t> recordPage(uint32_t seed) {
  std::vector<uint8_t> page(4096);
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&state] { return state = state * 1103515245u + 12345u; };
  std::memcpy(page.data(), &seed, 4);
  page[4] = 0x44;
  for (size_t at = 6, id = seed * 30; at + 100 <= 3600; at += 100, ++id) {
    uint32_t id32 = uint32_t(id);
    std::memcpy(&page[at], &id32, 4);
    char name[40];
    std::snprintf(name, sizeof name, "CUSTOMER %06u", unsigned(next() % 1000000));
    std::memcpy(&page[at + 4], name, std::strlen(name));
    std::memset(&page[at + 4 + std::strlen(name)], ' ', 40 - std::strlen(name));
    uint32_t amount = next() % 100000;
    std::memcpy(&page[at + 44], &amount, 4);
  }
  return page;
}

}  // namespace velqor::exploder::testing
