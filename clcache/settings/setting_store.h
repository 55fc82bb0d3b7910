// SettingStore: where the engine's settings persist, by setting id (the registry store,
// which names values by the bundle's display names, comes with the settings reader).
// InMemorySettingStore is the twin for tests: a map that counts the writes. Both are
// used by one thread at a time (the engine's initialisation or a control request).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

struct VcdeStoredSetting {
  enum class Type : uint8_t { kNumber, kText, kTextList };
  Type type;
  uint32_t number = 0;
  std::string text;  // UTF-8; the items of a list separated by NULs
};

class SettingStore {
 public:
  virtual ~SettingStore() = default;
  virtual std::optional<VcdeStoredSetting> read(uint16_t id) = 0;
  virtual void writeNumber(uint16_t id, uint32_t value) = 0;
  virtual void writeText(uint16_t id, std::string_view text) = 0;
};

class InMemorySettingStore : public SettingStore {
 public:
  std::optional<VcdeStoredSetting> read(uint16_t id) override {
    auto found = values_.find(id);
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }
  void writeNumber(uint16_t id, uint32_t value) override {
    values_[id] = {VcdeStoredSetting::Type::kNumber, value, {}};
    ++writes_;
  }
  void writeText(uint16_t id, std::string_view text) override {
    values_[id] = {VcdeStoredSetting::Type::kText, 0, std::string(text)};
    ++writes_;
  }

  // Sets a value without counting it as a write.
  void put(uint16_t id, VcdeStoredSetting value) { values_[id] = std::move(value); }
  int writes() const { return writes_; }

 private:
  std::map<uint16_t, VcdeStoredSetting> values_;
  int writes_ = 0;
};
