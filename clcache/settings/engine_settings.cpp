/*
 * Holds the constant table of settings and builds from it the record of current values. A lookup
 * turns an id into a table index by binary search, and the same index selects the slot in the
 * record, so table order and slot order must stay the same. The constructor copies each entry's
 * defaults and limits into its slot, then replaces three defaults with values computed from the
 * memory size. Later changes go through references to the slots, with no range check here.
 */
#include "clcache/settings/engine_settings.h"

#include <algorithm>
#include <cassert>

namespace {

using K = VcdeSettingKind;
using W = VcdeWriteBack;

// As a maximum this sets no upper limit, since no uint32_t exceeds it.
constexpr uint32_t kAll = 0xFFFFFFFF;
constexpr uint32_t MB = 1024 * 1024;

// Table entries refer to these arrays through spans, which own nothing, so the arrays need static
// storage.
constexpr uint16_t kVersions[] = {0x0600, 0x0700, 0x0800, 0x0900, 0x0950};
constexpr uint16_t kBlockSizes[] = {512, 1024, 2048, 4096};

constexpr VcdeSettingSpec sw(uint16_t id, bool on, W rule = W::kWithMessage) {
  return {id, K::kSwitch, on ? 1u : 0u, 0, 1, 1, rule};
}
// Default and limits are in engine units, after multiplication by the unit. Entry 1024 has default
// 20 * MB and unit 1024, so the registry's figure for it is 20480.
constexpr VcdeSettingSpec num(uint16_t id, uint32_t dflt, uint32_t min, uint32_t max, uint32_t unit = 1,
                              W rule = W::kWithMessage) {
  return {id, K::kNumber, dflt, min, max, unit, rule};
}
constexpr VcdeSettingSpec text(uint16_t id, const char* dflt, VcdeTextCheck check, W rule = W::kWithMessage) {
  return {id, K::kText, 0, 0, 0, 1, rule, dflt, {}, check};
}

// The directory and file defaults of 1350, 1401 and 3006 come from the host's and the
// installation's directories, which the settings reader fills in.
constexpr VcdeSettingSpec kTable[] = {
    sw(1003, false),
    sw(1005, false),
    {1007, K::kVersion, 0x0950, 0, 0xFFFF, 1, W::kWithMessage, "", kVersions},
    {1008, K::kSystemData, 1, 0, 3, 1, W::kWithMessage},
    num(1010, 60, 0, 100),
    num(1011, 30000, 0, 300000, 1, W::kNever),
    num(1012, 20, 0, 500, 1, W::kNever),
    num(1013, 20, 0, 500, 1, W::kNever),
    num(1014, 5000, 2000, 300000, 1, W::kNever),
    num(1015, 40, 1, 100, 1, W::kNever),
    num(1016, 512, 64, 8192, 1, W::kNever),
    sw(1018, false, W::kNever),
    sw(1019, false, W::kNever),
    num(1021, 0, 0, kAll, 1, W::kNever),
    num(1023, 15, 0, 30),
    num(1024, 20 * MB, 0, kAll, 1024, W::kNever),
    num(1025, 0, 0, 16384, 1, W::kNever),
    num(1026, 0, 0, 0x80000000, 1, W::kNever),
    num(1027, 0, 0, 0x80000000, 1, W::kNever),
    num(1028, 0, 0, 420, 1, W::kNever),
    sw(1029, true),
    num(1030, 4095, 1, 4095, 1, W::kNever),
    {1031, K::kChoice, 512, 0, 0xFFFF, 1, W::kWithMessage, "", kBlockSizes},
    sw(1032, false),
    num(1033, 256, 1, 256, 1, W::kUndivided),
    num(1100, 0, 64, 0xFFFFFFFE),  // computed default
    num(1104, 0, 0, kAll, 1024),
    sw(1105, false),
    sw(1201, false),
    num(1202, 65535, 1, 65535),
    num(1203, 10000, 1, 1800000),
    num(1206, 0, 256 * 1024, kAll, 1024),         // computed default
    num(1207, 0, 256 * 1024, 0xFFFFFFFE, 1024),  // computed default
    sw(1208, true),
    num(1209, 0, 0, 1800000, 1, W::kNever),
    num(1302, 32, 1, 1024),
    num(1307, 15000, 0, 0xFFFFFF7F, 1000),
    text(1350, "", VcdeTextCheck::kDirectory, W::kNever),
    text(1351, "", VcdeTextCheck::kDirectory, W::kNever),
    sw(1400, false),
    text(1401, "", VcdeTextCheck::kFile),
    {1402, K::kOperationList, 0, 0, 0, 1, W::kWithMessage, "ALL"},
    num(1403, 128, 0, 65535),
    num(1404, 128, 0, 255),
    sw(1405, false, W::kNever),
    sw(1420, false, W::kWithoutMessage),
    num(1430, 2048, 1, 32768),
    num(1440, 20, 0, 100, 1, W::kNever),
    num(1442, 5000, 1000, 60000, 1, W::kNever),
    num(1443, 12, 1, 10000, 1, W::kNever),
    num(1444, 10, 0, 100, 1, W::kNever),
    num(1445, 8, 0, 65535, 1, W::kNever),
    sw(1450, false),
    sw(1451, true),
    sw(1465, false, W::kNever),
    num(1802, 16, 1, 1024),
    sw(1803, true),
    {1804, K::kProtocolList, 4, 0, 0, 1, W::kWithMessage, "TCP/IP"},
    num(1809, 3351, 0, 65535),
    num(1810, 60, 0, 3600),
    sw(1812, true),
    text(1813, "0.0.0.0", VcdeTextCheck::kAny),
    sw(1815, false),
    {1816, K::kNumberAsText, 180, 45, 65535, 1, W::kWithMessage},
    sw(3001, true),
    sw(3002, false),
    text(3006, "", VcdeTextCheck::kDirectory),
    sw(3007, true),
    num(3009, kAll, 0, kAll, 1, W::kNever),
};

// The comparison is strict, so a duplicate id fails as well as a misplaced one.
constexpr bool sortedById() {
  for (size_t i = 1; i < std::size(kTable); ++i) {
    if (kTable[i - 1].id >= kTable[i].id) return false;
  }
  return true;
}
// The binary search in indexOf() depends on this order; an entry added in the wrong place stops
// the build.
static_assert(sortedById());

// Returns the table's size for an unknown id. The search yields the first id not below the wanted
// one, so equality must still be tested: 1017 lands on 1018 and counts as not found.
size_t indexOf(uint16_t id) {
  auto found = std::lower_bound(std::begin(kTable), std::end(kTable), id,
                                [](const VcdeSettingSpec& s, uint16_t wanted) { return s.id < wanted; });
  return found != std::end(kTable) && found->id == id ? size_t(found - std::begin(kTable)) : std::size(kTable);
}

}  // namespace

std::span<const VcdeSettingSpec> VcdeSettingTable() { return kTable; }

const VcdeSettingSpec* VcdeFindSetting(uint16_t id) {
  size_t i = indexOf(id);
  return i < std::size(kTable) ? &kTable[i] : nullptr;
}

VcdeEngineSettings::VcdeEngineSettings(uint64_t usableMemory) {
  slots_.resize(std::size(kTable) + 1);  // the last one answers unknown ids
  for (size_t i = 0; i < std::size(kTable); ++i) {
    const VcdeSettingSpec& spec = kTable[i];
    // The order is that of VcdeNumberValue: current, minimum, maximum, default. The current value
    // starts as the default.
    slots_[i].number = {spec.defaultValue, spec.minimum, spec.maximum, spec.defaultValue};
    slots_[i].text = spec.defaultText;
  }
  // Both fields must change: a reader that falls back takes defaultValue, which would otherwise
  // still be the table's placeholder 0. The limits stay as the table gives them.
  auto setDefault = [this](uint16_t id, uint32_t v) {
    value(id).current = v;
    value(id).defaultValue = v;
  };
  // The minimum is taken in 64 bits, before the cast, so large memory cannot be cut off. 100 MB
  // gives 20480; the cap of 65536 is reached at 320 MB.
  setDefault(1100, uint32_t(std::min<uint64_t>(usableMemory / 5120, 65536)));
  // The two branches meet at 2 GB, where memory / 256 is exactly 8 MB. 1 GB gives 4 MB here and so
  // 8 MB for 1207.
  uint64_t clientTable = usableMemory > (uint64_t(2) << 30) ? 8 * MB : usableMemory / 256;
  setDefault(1206, uint32_t(clientTable));
  setDefault(1207, uint32_t(std::min<uint64_t>(2 * clientTable, 0xFFFFFFFE)));
  // The array has no initial value of its own; all true agrees with the default text "ALL" of
  // 1402.
  operations_.fill(true);
  // The same code as the default of 1804 in the table.
  protocols_ = {4};
}

// Where asserts are compiled out, an unknown id yields the index one past the table, which is the
// spare slot. All unknown ids share that slot, so a value written under one is read back under
// another.
size_t VcdeEngineSettings::slotOf(uint16_t id) const {
  size_t i = indexOf(id);
  assert(i < std::size(kTable) && "a setting the table does not hold");
  return i;
}

// The reference stays good for the record's life, as the slots are sized only in the constructor.
VcdeNumberValue& VcdeEngineSettings::value(uint16_t id) { return slots_[slotOf(id)].number; }

std::string& VcdeEngineSettings::text(uint16_t id) { return slots_[slotOf(id)].text; }
