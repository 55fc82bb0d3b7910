// Option suffixes and stored values from outside (the host's command line, the
// registry) through the setting helpers, and message texts from the bundle through the
// message formatter: the suffix parser never reads past the text's terminator, a
// reader's result always lies in its setting's range or is its default, and a formatted
// message never exceeds its limit. Offsets and widths from a request go through the
// position block's checked accessors over a heap block of exactly 128 bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "clcache/request/position_block.h"
#include "clcache/settings/setting_helpers.h"
#include "clcache/support/messages/testing/message_twins.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The option text, terminated on a heap block of exactly its size.
  std::vector<char> option(data, data + size);
  option.push_back('\0');
  const char* cursor = option.data();
  bool found = false;
  uint32_t number = VcdeParseEqualsNumber(&cursor, &found);
  if (cursor < option.data() || cursor > option.data() + option.size() - 1) __builtin_trap();
  if (!found && number != 0) __builtin_trap();

  std::u16string pattern;
  for (size_t i = 0; i + 1 < size; i += 2) pattern += char16_t(data[i] | (data[i + 1] << 8));
  MapMessageTexts texts({{u"VCDE_STR_2110", pattern}});
  RecordingMessageLog log;
  ManualEngineClock clock;
  VcdeEngineMessages messages(texts, log, clock);
  VcdeMessagesOverride scope(messages);
  std::string line = messages.format(2110, {"a", std::string(size, 'b')});
  if (line.size() > VcdeEngineMessages::kTextLimit) __builtin_trap();

  if (size >= 6) {
    const auto& table = VcdeSettingTable();
    const VcdeSettingSpec& spec = table[(data[0] | (data[1] << 8)) % table.size()];
    if (spec.kind == VcdeSettingKind::kNumber) {
      VcdeEngineSettings settings(uint64_t(data[2]) << 28);
      InMemorySettingStore store;
      uint32_t stored;
      std::memcpy(&stored, data + 2, 4);
      store.put(spec.id, {VcdeStoredSetting::Type::kNumber, stored, {}});
      VcdeNumberValue& value = settings.value(spec.id);
      uint32_t current = VcdeReadNumberSetting(store, spec.id, value, spec.unit);
      bool overflowed = spec.unit > 1 && stored > UINT32_MAX / spec.unit;
      if (!overflowed && current != value.defaultValue && (current < value.minimum || current > value.maximum))
        __builtin_trap();
    }
  }
  if (size >= 2) {
    std::vector<uint8_t> block(VcdePositionBlock::kSize);
    VcdePositionBlock view(block.data());
    uint8_t scratch[256] = {};
    bool read = view.readChecked(data[0], scratch, data[1]);
    bool wrote = view.writeChecked(data[1], scratch, data[0]);
    if (read != (size_t(data[0]) + data[1] <= VcdePositionBlock::kSize)) __builtin_trap();
    if (wrote != (size_t(data[0]) + data[1] <= VcdePositionBlock::kSize)) __builtin_trap();
  }
  return 0;
}
