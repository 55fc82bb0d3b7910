// The payload of a control frame (kind 3): the command and its arguments as vcdectl
// was given them, each followed by a NUL byte. The reply's payload is a UTF-8 text
// for the operator (empty on success). Plain functions: thread-safe, never block.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vcde::wire {

std::vector<uint8_t> encodeControlArguments(const std::vector<std::string>& arguments);
// False when the payload is not a run of NUL-terminated words.
bool decodeControlArguments(std::span<const uint8_t> payload, std::vector<std::string>* out);

}  // namespace vcde::wire
