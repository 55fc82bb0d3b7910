/*
 * Reads number and choice settings from a store into value records, falling back to defaults, and
 * offers small helpers for parsing, hash sizes and page capacities. A read checks the stored type
 * first, then scales and checks the range, or compares with the allowed values. The setting's
 * table entry decides whether a number's default is written back and whether a missing one is
 * reported.
 */
#include "clcache/settings/setting_helpers.h"

#include <algorithm>
#include <string>

#include "clcache/support/messages/engine_messages.h"

namespace {

VcdeWriteBack ruleOf(uint16_t id) {
  const VcdeSettingSpec* spec = VcdeFindSetting(id);
  return spec ? spec->writeBack : VcdeWriteBack::kWithMessage;
}

// Values are held in engine units, so the default is divided back for the store: 20971520 with
// unit 1024 is written as 20480.
void writeDefault(SettingStore& store, uint16_t id, const VcdeNumberValue& value, uint32_t unit, VcdeWriteBack rule) {
  if (rule == VcdeWriteBack::kNever) return;
  uint32_t stored = rule == VcdeWriteBack::kUndivided || unit == 0 ? value.defaultValue : value.defaultValue / unit;
  store.writeNumber(id, stored);
}

}  // namespace

uint32_t VcdeReadNumberSetting(SettingStore& store, uint16_t id, VcdeNumberValue& value, uint32_t unit) {
  VcdeWriteBack rule = ruleOf(id);
  std::optional<VcdeStoredSetting> stored = store.read(id);
  if (!stored || stored->type != VcdeStoredSetting::Type::kNumber) {
    value.current = value.defaultValue;
    writeDefault(store, id, value, unit, rule);
    if (rule == VcdeWriteBack::kWithMessage) VcdeReportBadSetting(id);
    return value.current;
  }
  uint32_t raw = stored->number;
  // A product too large for 32 bits is not formed; the number then goes to the range check
  // unscaled. With unit 1024 that starts above 4194303. Unit 0 counts as 1.
  uint32_t scaled = unit > 1 && raw > UINT32_MAX / unit ? raw : raw * (unit ? unit : 1);
  if (scaled < value.minimum) {
    value.current = value.defaultValue;
    writeDefault(store, id, value, unit, rule);
  } else if (scaled > value.maximum) {
    value.current = value.maximum;
    writeDefault(store, id, value, unit, rule);
  } else {
    value.current = scaled;
  }
  return value.current;
}

// Only an exact match is accepted. The write-back rule is not consulted: any other outcome stores
// the default and reports it.
uint16_t VcdeReadChoiceSetting(uint16_t id, VcdeChoiceValue& value, SettingStore& store) {
  std::optional<VcdeStoredSetting> stored = store.read(id);
  if (stored && stored->type == VcdeStoredSetting::Type::kNumber) {
    for (uint16_t i = 0; i < value.count; ++i) {
      if (stored->number == value.allowed[i]) {
        value.current = value.allowed[i];
        return value.current;
      }
    }
  }
  value.current = value.defaultValue;
  store.writeNumber(id, value.defaultValue);
  VcdeReportBadSetting(id);
  return value.current;
}

void VcdeReportBadSetting(uint16_t id) {
  VcdeEngineMessages& messages = VcdeMessages();
  messages.log(2, 2110, {VcdeUtf8Of(messages.text(id))});
}

void VcdeWriteSwitch(SettingStore& store, uint16_t id, bool on) { store.writeText(id, on ? "YES" : "NO"); }

// Parses one character, then '=' or ':', then digits: "a=12,b" gives 12 and leaves the cursor at
// the comma. If the form does not match, the cursor stays put. With no digits the cursor still
// moves past the sign, but found is false.
uint32_t VcdeParseEqualsNumber(const char** cursor, bool* found) {
  *found = false;
  const char* p = *cursor;
  if (p[0] == '\0' || (p[1] != '=' && p[1] != ':')) return 0;
  p += 2;
  uint64_t number = 0;
  while (*p >= '0' && *p <= '9') {
    // Clamping at every digit keeps the next multiplication within 64 bits, however long the
    // number.
    number = std::min<uint64_t>(number * 10 + uint64_t(*p - '0'), 0xFFFFFFFF);
    *found = true;
    ++p;
  }
  *cursor = p;
  return uint32_t(number);
}

// Gives the largest prime not above n, or 7 up to 10. For 100 it tries 99, divisible by 3, then
// returns 97.
uint32_t VcdeHashPrime(uint32_t n) {
  if (n <= 10) return 7;
  uint32_t candidate = n % 2 ? n : n - 1;
  for (; candidate > 7; candidate -= 2) {
    bool prime = true;
    // The square is formed in 64 bits, as it could wrap for candidates near the 32-bit limit.
    for (uint32_t divisor = 3; uint64_t(divisor) * divisor <= candidate; divisor += 2) {
      if (candidate % divisor == 0) {
        prime = false;
        break;
      }
    }
    if (prime) return candidate;
  }
  return 7;
}

uint32_t VcdePageCapacities::of(uint32_t pageSize) const {
  for (size_t i = 0; i < std::size(kPageSizes); ++i) {
    if (kPageSizes[i] == pageSize) return entries[i];
  }
  return 0;
}

void VcdeFillPageCapacities(uint32_t size, uint32_t* largestMark, VcdePageCapacities* table) {
  if (size > *largestMark) *largestMark = size;
  // True from size 4194304, where size * 1024 no longer fits 32 bits.
  bool overflows = uint64_t(size) * 1024 > 0xFFFFFFFFu;
  for (size_t i = 0; i < std::size(VcdePageCapacities::kPageSizes); ++i) {
    uint32_t p = VcdePageCapacities::kPageSizes[i];
    uint32_t entry;
    if (overflows) {
      // Dividing first avoids the overflow. The page count is then a multiple of 1024, so
      // subtracting 2 equals the other branch's rounding.
      entry = size / p * 1024 - 2;
    } else {
      uint32_t pages = size * 1024 / p;
      // One page is taken off and the rest rounded down to even: size 64 with p 4096 is 16 pages
      // and gives 14. Zero is handled apart because 0 - 1 would wrap.
      entry = pages == 0 ? 0 : (pages - 1) & ~1u;
    }
    table->entries[i] = entry;
  }
}
