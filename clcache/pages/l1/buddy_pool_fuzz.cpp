// Alloc, free, double-free and growth sequences decoded from the input, run against
// the pool and its reference model: the same blocks and lists at every step, no block
// handed out twice, and everything freed leaves only top-class blocks. Handed-out
// blocks are filled with all-ones bytes, which must not read as free marks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <source_location>
#include <vector>

#include "clcache/pages/l1/buddy_pool.h"
#include "clcache/pages/testing/buddy_model.h"
#include "clcache/pages/testing/page_driver.h"

namespace {

// A disagreement is a crash, with the line that found it.
void check(bool ok, std::source_location at = std::source_location::current()) {
  if (ok) return;
  std::fprintf(stderr, "disagreement at line %u\n", unsigned(at.line()));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RefusingSegments segments;
  BuddyPool pool(segments, 8, nullptr, 0);
  BuddyModel model;
  check(pool.setSize(512 * 1024) == 0);
  model.follow(pool);
  std::vector<std::pair<void*, uint32_t>> held;
  for (size_t at = 0; at + 1 < size; at += 2) {
    uint8_t op = data[at];
    uint8_t arg = data[at + 1];
    switch (op & 3) {
      case 0:
      case 1: {
        uint32_t k = arg % 13;
        bool force = op & 4;
        void* got = pool.take(k, force);
        check(got == model.take(k, force));
        if (!got) break;
        check(model.alone(got));
        std::memset(got, 0xFF, size_t(32) << k);
        held.emplace_back(got, k);
        break;
      }
      case 2: {
        if (held.empty()) break;
        size_t i = arg % held.size();
        auto [block, k] = held[i];
        uint32_t asClass = op & 4 ? (k + (op >> 4)) % 12 : k;  // sometimes the wrong class
        bool given = pool.give(asClass, block);
        check(given == model.give(asClass, block));
        if (given) {
          held[i] = held.back();
          held.pop_back();
          check(!pool.give(k, block) && !model.give(k, block));  // at once again: refused
        }
        break;
      }
      case 3:
        pool.setSize(pool.totalBytes() + uint64_t(arg) * 8192);  // 100 once the table is full
        model.follow(pool);
        break;
    }
    for (uint32_t k = 0; k < BuddyPool::kClasses; ++k) check(pool.freeCount(k) == model.freeCount(k));
  }
  for (auto [block, k] : held) check(pool.give(k, block));
  for (uint32_t k = 0; k < BuddyPool::kTopClass; ++k) check(pool.freeCount(k) == 0);
  check(pool.freeCount(BuddyPool::kTopClass) * BuddyPool::kUnit == pool.totalBytes());
  return 0;
}
