// The run coding of compressed records: runs alternate, literal first; a literal run
// is a u16 count and that many bytes, a repeat run a u16 count and the one byte
// repeated. Runs of 4 or more equal bytes become repeats.
//
// Pure function: thread-safe, never blocks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vcde::projector {

std::vector<uint8_t> encodeRuns(std::span<const uint8_t> bytes);

}  // namespace vcde::projector
