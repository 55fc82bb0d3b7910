// The cache statistics record (versions 2, 3 and 4) of the control requests: level-1
// figures from the level-1 cache (0 without one) and the level 2's. The caller's
// buffer holds the version in its first u32 and room for the version's size (80, 156
// or 276 bytes); values are little-endian u32, 64-bit ones low word first.
#pragma once

#include <cstdint>

class CL1Cache;

inline constexpr uint32_t kCacheStatsV2Bytes = 80;
inline constexpr uint32_t kCacheStatsV3Bytes = 156;
inline constexpr uint32_t kCacheStatsV4Bytes = 276;

void L2StatsV2(CL1Cache* level1, uint8_t* record);
void L2StatsV3(CL1Cache* level1, uint8_t* record);
void L2StatsV4(CL1Cache* level1, uint8_t* record);
// By the version in the record: 0, or E_FAIL (0x80004005) with the record untouched.
int32_t L2FillStats(CL1Cache* level1, uint8_t* record);
