// FileBuilder: a LogicalFile for tests, with layout options the store cannot pin:
// an exact data region, a data region of a chosen size and a fan-out (largest entry
// count per index page), so that compact and deep shapes can be rendered.
//
// Header-only; a value being built: no locking, never blocks.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/vcde/projector/logical_file.h"
#include "platform/vcde/projector/projector.h"

namespace vcde::projector::testing {

class FileBuilder {
 public:
  FileBuilder& version(uint8_t v) { return set(file_.versionByte, v); }
  FileBuilder& pageSize(uint16_t p) { return set(file_.pageSize, p); }
  FileBuilder& recordLength(uint16_t n) { return set(file_.recordLength, n); }
  FileBuilder& fileFlags(uint16_t f) { return set(file_.fileFlags, f); }
  FileBuilder& reservedPointers(uint8_t n) { return set(reserved_, n); }
  FileBuilder& key(uint8_t number, std::vector<LogicalSegment> segments,
                   std::optional<SequenceRecord> sequence = std::nullopt) {
    file_.keys.push_back({number, std::move(segments), sequence});
    std::sort(file_.keys.begin(), file_.keys.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    return *this;
  }
  FileBuilder& defaultSequence(const SequenceRecord& s) { return set(file_.defaultSequence, std::optional(s)); }
  FileBuilder& record(uint32_t slot, std::vector<uint8_t> fixed, std::vector<uint8_t> variable = {}) {
    file_.records[slot] = {std::move(fixed), std::move(variable)};
    return *this;
  }
  FileBuilder& owner(const std::string& name, uint8_t mode) {
    std::array<uint8_t, 8> padded;
    padded.fill(' ');
    std::memcpy(padded.data(), name.data(), std::min<size_t>(name.size(), 8));
    file_.ownerName = padded;
    file_.ownerMode = mode;
    return *this;
  }
  FileBuilder& security(std::vector<uint8_t> record) { return set(file_.securityRecord, std::move(record)); }
  // Dr = D: no empty data pages after the last one holding a slot.
  FileBuilder& exactDataRegion() { return set(options_.exactDataRegion, true); }
  FileBuilder& dataRegion(uint32_t pages) { return set(options_.dataRegion, std::optional(pages)); }
  FileBuilder& fanOut(uint32_t entries) { return set(options_.maxEntriesPerIndexPage, std::optional(entries)); }

  LogicalFile file() const {
    LogicalFile f = file_;
    uint8_t linked = 0;
    for (const LogicalKey& k : f.keys) {
      uint16_t flags = k.segments.empty() ? 0 : k.segments.front().flags;
      if ((flags & 0x0001) && !(flags & 0x4080)) ++linked;
    }
    f.pointerPairs = uint8_t(linked + reserved_);
    return f;
  }
  LayoutOptions options() const { return options_; }
  RenderResult render(const PageWords& words = {}) const { return projector::render(file(), options(), words); }

 private:
  template <typename T, typename V>
  FileBuilder& set(T& field, V&& value) {
    field = std::forward<V>(value);
    return *this;
  }

  LogicalFile file_;
  LayoutOptions options_;
  uint8_t reserved_ = 0;
};

}  // namespace vcde::projector::testing
