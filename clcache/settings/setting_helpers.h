// The setting value helpers: the numeric and choice readers (with their fall-backs and
// write-backs), the report of a bad setting, the "YES"/"NO" writer, the parser of an
// "=n" or ":n" option suffix, the hash-size rule and the per-page-size capacity table.
// Plain functions; the readers use the store and the engine's messages of the caller's
// thread, the rest touch only their arguments.
#pragma once

#include <cstdint>
#include <span>

#include "clcache/settings/engine_settings.h"
#include "clcache/settings/setting_store.h"

struct VcdeChoiceValue {
  uint16_t current, defaultValue, count;
  const uint16_t* allowed;
};

// A number setting from the store, by the rule of its table entry: missing (or not a
// number) gives the default, written back as default ÷ unit with message 2110; a value
// is taken × unit (unchanged when that overflows); below the minimum the default, above
// the maximum the maximum, each writing back default ÷ unit without a message. Settings
// that are never written back are not logged either; 1033 writes back undivided.
uint32_t VcdeReadNumberSetting(SettingStore& store, uint16_t id, VcdeNumberValue& value, uint32_t unit);

// A choice setting: a stored value in the list is taken; anything else gives the
// default, written back, with message 2110.
uint16_t VcdeReadChoiceSetting(uint16_t id, VcdeChoiceValue& value, SettingStore& store);

// Message 2110 (severity 2) with the setting's display name.
void VcdeReportBadSetting(uint16_t id);

void VcdeWriteSwitch(SettingStore& store, uint16_t id, bool on);

// With `*cursor` on an option letter: when the next character is "=" or ":", reads the
// decimal digits after it (saturating at 0xFFFFFFFF), leaves the cursor after them and
// sets `*found` when there was at least one; otherwise 0 and the cursor stays.
uint32_t VcdeParseEqualsNumber(const char** cursor, bool* found);

// The largest odd prime not above n, never below 7.
uint32_t VcdeHashPrime(uint32_t n);

// The capacity table: one entry per page size 512, 1024, ... 4096, 8192, 16384.
struct VcdePageCapacities {
  static constexpr uint32_t kPageSizes[] = {512, 1024, 1536, 2048, 2560, 3072, 3584, 4096, 8192, 16384};
  uint32_t entries[std::size(kPageSizes)];
  // The entry of page size `pageSize`, or 0 for a size not in the table.
  uint32_t of(uint32_t pageSize) const;
};

// Raises `*largestMark` to `size` and fills the table from `size` (in KB): per page
// size p, size × 1024 ÷ p − 1 rounded down to even, or size ÷ p × 1024 − 2 when
// size × 1024 does not fit 32 bits.
void VcdeFillPageCapacities(uint32_t size, uint32_t* largestMark, VcdePageCapacities* table);
