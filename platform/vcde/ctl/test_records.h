// The records that `vcdectl insert` and `vcdectl update` write, made from a seed, and
// the digest that `vcdectl read` prints, so that tests can compute what a file must
// hold.
//
// Record `index` of seed S starts with the text of S and `index` as two 8-digit
// hexadecimal numbers (so a key of the first 16 bytes or more keeps the records of all
// seeds apart, and key order is seed order, then index order); the rest of the record
// is bytes of a pseudo-random stream of (S, index). Plain functions: thread-safe,
// never block.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/vcde/wire/hex_text.h"

namespace vcde::ctl {

inline constexpr size_t kRecordTagLength = 16;

std::vector<uint8_t> makeRecord(uint32_t seed, uint32_t index, size_t recordLength);
// Makes the bytes after the 16-byte tag afresh from (seed, index): an update's record.
void refillRecord(std::span<uint8_t> record, uint32_t seed, uint32_t index);

// SHA-256 of the records joined in the given order, as lower-case hexadecimal.
std::string digestOfRecords(const std::vector<std::vector<uint8_t>>& records);

// The hexadecimal forms the tool prints and reads.
using wire::fromHex;
using wire::toHex;

}  // namespace vcde::ctl
