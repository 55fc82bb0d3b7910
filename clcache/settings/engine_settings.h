// The engine's settings: one typed table entry per setting {id, kind, default, minimum,
// maximum, unit, write-back rule} and VcdeEngineSettings, the record in memory that
// every part of the engine reads its values from. Values are in engine units: bytes
// where the unit factor is 1024 (the registry holds KB), milliseconds where it is 1000.
//
// The table is constant. A VcdeEngineSettings is filled at initialisation and changed by
// control requests under the engine's own serialisation; the record itself takes no lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum class VcdeSettingKind : uint8_t {
  kNumber,
  kSwitch,
  kText,
  kVersion,
  kSystemData,
  kChoice,
  kOperationList,
  kProtocolList,
  kNumberAsText,
};

// What a fixed value writes back to the registry.
enum class VcdeWriteBack : uint8_t {
  kWithMessage,     // the default (÷ unit), and message 2110 for a missing or bad value
  kNever,           // nothing, and no message for a missing value either
  kUndivided,       // the default as it stands, without the message
  kWithoutMessage,  // the default, without the message
};

enum class VcdeTextCheck : uint8_t { kNone, kDirectory, kFile, kAny };

struct VcdeSettingSpec {
  uint16_t id;
  VcdeSettingKind kind;
  uint32_t defaultValue;  // engine units; 0/1 for switches; a protocol code for 1804
  uint32_t minimum;
  uint32_t maximum;
  uint32_t unit;
  VcdeWriteBack writeBack;
  const char* defaultText = "";           // text settings and the operation list
  std::span<const uint16_t> allowed = {};  // version and choice settings
  VcdeTextCheck check = VcdeTextCheck::kNone;
};

// Every setting, by increasing id.
std::span<const VcdeSettingSpec> VcdeSettingTable();
// The entry of `id`, or null.
const VcdeSettingSpec* VcdeFindSetting(uint16_t id);

// The numeric value record of a setting, as the readers take it.
struct VcdeNumberValue {
  uint32_t current, minimum, maximum, defaultValue;
};

class VcdeEngineSettings {
 public:
  static constexpr int kOperations = 100;

  // The record with every default; 1100, 1206 and 1207 computed from the usable memory:
  // 1100 = memory / 5120 KB (20 %) and at most 65536; 1206 = memory / 256, or 8 MB above
  // 2 GB; 1207 twice the default of 1206.
  explicit VcdeEngineSettings(uint64_t usableMemory);

  // The value record of a number, switch (0/1), version, system-data or choice setting.
  // An id not in the table is the caller's fault (asserted; a dummy record in release).
  VcdeNumberValue& value(uint16_t id);
  uint32_t get(uint16_t id) const { return slots_[slotOf(id)].number.current; }
  bool on(uint16_t id) const { return get(id) != 0; }
  void set(uint16_t id, uint32_t current) { value(id).current = current; }

  // Text settings, UTF-8.
  std::string& text(uint16_t id);
  std::array<bool, kOperations>& tracedOperations() { return operations_; }
  std::vector<uint16_t>& protocols() { return protocols_; }

 private:
  // The slot of `id`; the spare last slot for an id the table lacks (asserted).
  size_t slotOf(uint16_t id) const;

  struct Slot {
    VcdeNumberValue number;
    std::string text;
  };
  std::vector<Slot> slots_;  // in table order
  std::array<bool, kOperations> operations_;
  std::vector<uint16_t> protocols_;
};
