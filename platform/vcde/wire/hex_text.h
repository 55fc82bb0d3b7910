// Lower-case hexadecimal of bytes, and back: how the control tool takes and shows the
// bytes of requests, create forms and dumps. Plain functions: thread-safe, never block.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vcde::wire {

std::string toHex(std::span<const uint8_t> bytes);
// False for an odd length or a character that is no hexadecimal digit; `out` unchanged.
bool fromHex(const std::string& text, std::vector<uint8_t>* out);

}  // namespace vcde::wire
