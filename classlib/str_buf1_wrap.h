// vq::StrBuf1Wrap: a light-string buffer whose characters follow it in the same block
// from the core allocator, so one allocation makes both and the characters go with
// the object (no ownership flag is set). Made by create(); freed by its last Release.
// Not thread-safe (plain count, like every light-string buffer); nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/str_buf1.h"
#include "classlib/vqcl_api.h"

namespace vq {

class VQCL_API StrBuf1Wrap : public StrBuf1 {
 public:
  // A new buffer with room for `capacity` characters (0 to kMaxCapacity) and count 0.
  // Throws vq::RangeErrorException for a capacity outside that range and the
  // allocator's failure when the block cannot be had.
  static StrBuf1Wrap* create(int32_t capacity);

 protected:
  // Over characters that the caller places right behind the object (StrBuf1Fixed).
  StrBuf1Wrap(char16_t* data, int32_t capacity) : StrBuf1(data, capacity, 0) {}
};

}  // namespace vq
