// The argument and answer lists of the management frames: after a request's entry code,
// and after a reply's status word, a u32 count and that many fields, each a u32 byte
// length and its bytes. Texts travel as their UTF-8 bytes, numbers as 4 bytes
// little-endian. Plain functions: thread-safe, never block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vcde::zmi {

using Fields = std::vector<std::string>;

// More fields than any entry takes or answers with is a malformed frame.
inline constexpr uint32_t kMaxFields = 100000;

void appendFields(std::vector<uint8_t>& out, const Fields& fields);
// The fields of `bytes`, which must hold exactly one list; none when it does not.
std::optional<Fields> parseFields(std::span<const uint8_t> bytes);

std::string numberField(uint32_t value);
// The number a 4-byte field holds; none for a field of another size.
std::optional<uint32_t> fieldNumber(std::string_view field);

}  // namespace vcde::zmi
