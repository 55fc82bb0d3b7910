// LogicalFile: what the projector renders a record file's pages from: the file's
// specification, its keys with their sequences, owner, security record and the live
// records by slot. Filled from the store under the file's lock (store_logical_file.h),
// or by the fixture builder for tests, so one rendering sees one state.
//
// A plain value type: no locking, never blocks.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vcde::projector {

// File flags of the specification.
inline constexpr uint16_t kFileVariable = 0x01;
inline constexpr uint16_t kFileBlankTruncation = 0x02;
inline constexpr uint16_t kFileCompressed = 0x08;

struct LogicalSegment {
  uint16_t position = 1;  // from 1 inside the fixed part
  uint16_t length = 0;
  uint16_t flags = 0;
  uint8_t type = 0;  // extended type, with flag 0x0100
  uint8_t nullValue = 0;
  bool operator==(const LogicalSegment&) const = default;
};

using SequenceRecord = std::array<uint8_t, 265>;

struct LogicalKey {
  uint8_t number = 0;
  std::vector<LogicalSegment> segments;
  std::optional<SequenceRecord> sequence;  // with flag 0x0020
  bool operator==(const LogicalKey&) const = default;
};

struct LogicalRecord {
  std::vector<uint8_t> fixed;
  std::vector<uint8_t> variable;
  bool operator==(const LogicalRecord&) const = default;
};

struct LogicalFile {
  uint8_t versionByte = 0x70;
  uint16_t pageSize = 512;
  uint16_t recordLength = 0;
  uint16_t fileFlags = 0;
  uint8_t pointerPairs = 0;  // {previous, next} pairs per slot: linked-duplicate keys as created, plus reserved
  std::vector<LogicalKey> keys;  // in key-number order
  std::optional<SequenceRecord> defaultSequence;
  std::optional<std::array<uint8_t, 8>> ownerName;  // blank-padded
  uint8_t ownerMode = 0;
  std::vector<uint8_t> securityRecord;
  std::map<uint32_t, LogicalRecord> records;  // by slot
};

}  // namespace vcde::projector
