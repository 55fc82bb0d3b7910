// STRUCT_VQ_STR_LIT_INFO: a description of a wide string literal (its characters and
// its length without the terminator), from which a vq::String wraps the literal
// read-only without copying it.
//
// The text must be zero-terminated and live as long as the module (a literal). A plain
// value; nothing here allocates or blocks.
#pragma once

#include <cstddef>
#include <cstdint>

struct STRUCT_VQ_STR_LIT_INFO {
  const char16_t* text;  // zero-terminated, static lifetime
  int32_t length;        // characters, without the terminator
};

// The description of a literal, its length taken from the array: vqStrLit(u"true").
template <std::size_t N>
constexpr STRUCT_VQ_STR_LIT_INFO vqStrLit(const char16_t (&literal)[N]) {
  return {literal, static_cast<int32_t>(N - 1)};
}
