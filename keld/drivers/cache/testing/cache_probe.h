// White-box access to an in-process cache image: the settings and statistics blocks by
// offset, the state, the subsystem references, the connected bytes, and the fast map's
// and the IRP pool's internals.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/fast_map.h"
#include "keld/drivers/cache/irp_pool.h"

namespace keld::testing {

inline ULONG SettingsWord(size_t offset) {
  ULONG word;
  std::memcpy(&word, reinterpret_cast<const UCHAR*>(&KcSettings) + offset, sizeof word);
  return word;
}

inline ULONG64 SettingsQuad(size_t offset) {
  ULONG64 quad;
  std::memcpy(&quad, reinterpret_cast<const UCHAR*>(&KcSettings) + offset, sizeof quad);
  return quad;
}

inline ULONG StatisticsWord(size_t offset) {
  ULONG word;
  std::memcpy(&word, reinterpret_cast<const UCHAR*>(&KcStatistics) + offset, sizeof word);
  return word;
}

inline ULONG64 StatisticsQuad(size_t offset) {
  ULONG64 quad;
  std::memcpy(&quad, reinterpret_cast<const UCHAR*>(&KcStatistics) + offset, sizeof quad);
  return quad;
}

inline LONG CacheState() { return KcDriver.State; }
inline const KcDriverData& Driver() { return KcDriver; }
inline KcFastMap* FastMap() { return KcDriver.FastMap; }
inline KcIrpPool* IrpPool() { return KcDriver.IrpPool; }

// The pool's free entries, oldest first.
inline std::vector<KeldIoRequest*> FreeIrps(KcIrpPool* pool) {
  std::vector<KeldIoRequest*> entries;
  for (PLIST_ENTRY link = pool->Free.Flink; link != &pool->Free; link = link->Flink) {
    entries.push_back(CONTAINING_RECORD(link, KeldIoRequest, Link));
  }
  return entries;
}

}  // namespace keld::testing
