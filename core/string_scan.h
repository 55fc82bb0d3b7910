// The scanning kernels under VQStrLenW and VQStrCmpW: eight UTF-16 units per step
// with SSE2, and the plain unit-by-unit loops.
//
// The block kernels read whole 16-byte blocks, so they may read bytes before the
// text and past its terminator; they never read a block that reaches into the next
// page, so every byte they touch is mapped whenever the text is. Those extra bytes
// are none of the text's, so the kernels are hidden from the sanitizers, and sanitized
// builds use the plain loops in the entry points, which lets the sanitizers check
// every unit a caller's text really has. Internal to the core; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vq::core {

// Units before the terminator.
size_t wide_length_plain(const char16_t* text);
size_t wide_length_blocks(const char16_t* text);

// -1, 0 or 1 by the first differing unit (unsigned); a text that ends first is smaller.
int32_t wide_compare_plain(const char16_t* a, const char16_t* b);
int32_t wide_compare_blocks(const char16_t* a, const char16_t* b);

}  // namespace vq::core
