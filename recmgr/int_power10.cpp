// RovaIntPower10: decimal scaling of a 64-bit mantissa held as four 16-bit words.
#include <cstdint>

#include "recmgr/export_barrier.h"
#include "recmgr/rova_api.h"

uint16_t RovaIntPower10(uint16_t* word0, uint16_t* word1, uint16_t* word2, uint16_t* word3, int32_t power) {
  return RecmgrExportBarrier<uint16_t>(
      [&]() -> uint16_t {
        if (!word0 || !word1 || !word2 || !word3) return 0;
        uint64_t bits = uint64_t(*word0) | uint64_t(*word1) << 16 | uint64_t(*word2) << 32 | uint64_t(*word3) << 48;
        int64_t value = int64_t(bits);
        // Zero stays zero, so no loop runs longer than the value has digits.
        if (value != 0) {
          for (int64_t i = 0; i < power; ++i) {
            // Overflow of either sign fails, not only a positive value turning negative.
            if (__builtin_mul_overflow(value, int64_t(10), &value)) return 0;
          }
          for (int64_t i = 0; i > power; --i) {
            value /= 10;
            if (value == 0) return 0;
          }
        }
        bits = uint64_t(value);
        *word0 = uint16_t(bits);
        *word1 = uint16_t(bits >> 16);
        *word2 = uint16_t(bits >> 32);
        *word3 = uint16_t(bits >> 48);
        return 1;
      },
      uint16_t(0));
}
