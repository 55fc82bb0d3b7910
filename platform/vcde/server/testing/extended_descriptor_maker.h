// Builders of extended-read descriptors and readers of their replies, for the engine's
// tests, fuzz entry and benchmark. Plain value types and functions: thread-safe, never
// block.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/vcde/wire/frame.h"

namespace vcde::server::testing {

struct FilterTerm {
  uint8_t type = 0;
  uint16_t length = 0;
  uint16_t offset = 0;
  uint8_t comparison = 1;  // operator and flags
  uint8_t connector = 0;
  std::vector<uint8_t> value;      // the constant, or the other field's 2-byte offset
  std::vector<uint8_t> reference;  // a sequence reference after the value (flag 0x08)
};

struct ExtendedRequest {
  std::string signature = "EG";
  uint16_t rejects = 0;
  std::vector<FilterTerm> terms;
  bool extractor = true;  // false for FB
  uint16_t wanted = 100;
  std::vector<std::pair<uint16_t, uint16_t>> fields;  // (length, offset)
  // Bytes appended after the extractor (counted in the length when `counted`).
  size_t trailing = 0;
  bool counted = true;

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> d(8, 0);
    d[2] = uint8_t(signature[0]);
    d[3] = uint8_t(signature[1]);
    wire::putU16(d.data() + 4, rejects);
    wire::putU16(d.data() + 6, uint16_t(terms.size()));
    for (const FilterTerm& t : terms) {
      size_t at = d.size();
      d.resize(at + 7);
      d[at] = t.type;
      wire::putU16(d.data() + at + 1, t.length);
      wire::putU16(d.data() + at + 3, t.offset);
      d[at + 5] = t.comparison;
      d[at + 6] = t.connector;
      d.insert(d.end(), t.value.begin(), t.value.end());
      d.insert(d.end(), t.reference.begin(), t.reference.end());
    }
    if (extractor) {
      size_t at = d.size();
      d.resize(at + 4 + 4 * fields.size());
      wire::putU16(d.data() + at, wanted);
      wire::putU16(d.data() + at + 2, uint16_t(fields.size()));
      for (size_t i = 0; i < fields.size(); ++i) {
        wire::putU16(d.data() + at + 4 + 4 * i, fields[i].first);
        wire::putU16(d.data() + at + 6 + 4 * i, fields[i].second);
      }
    }
    size_t length = d.size() + (counted ? trailing : 0);
    d.resize(d.size() + trailing, 0);
    wire::putU16(d.data(), uint16_t(length));
    return d;
  }
};

inline std::vector<uint8_t> textValue(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// One record of a reply: its position and field bytes.
struct ReplyRecord {
  std::vector<uint8_t> position;
  std::vector<uint8_t> fields;
};

// The records of an EG or UC reply; empty when it is malformed.
inline std::vector<ReplyRecord> replyRecords(const std::vector<uint8_t>& reply) {
  std::vector<ReplyRecord> records;
  if (reply.size() < 2) return records;
  size_t at = 2;
  for (uint16_t i = 0, n = wire::getU16(reply.data()); i < n; ++i) {
    if (reply.size() - at < 6) return {};
    size_t length = wire::getU16(reply.data() + at);
    if (reply.size() - at - 6 < length) return {};
    ReplyRecord r;
    r.position.assign(reply.begin() + long(at) + 2, reply.begin() + long(at) + 6);
    r.fields.assign(reply.begin() + long(at) + 6, reply.begin() + long(at + 6 + length));
    records.push_back(std::move(r));
    at += 6 + length;
  }
  if (at != reply.size()) return {};
  return records;
}

}  // namespace vcde::server::testing
