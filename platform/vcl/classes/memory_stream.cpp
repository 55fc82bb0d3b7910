/*
 * Copies bytes to and from a vector at a single position that Read, Write and Seek share.
 */
#include "platform/vcl/classes/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>


namespace vcl {

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  // Seek may have left the position past the end, where the subtraction below would go negative.
  if (count <= 0 || position_ >= Size()) return 0;
  const int32_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // Compared by subtraction because position_ + count could overflow.
  if (count > std::numeric_limits<int32_t>::max() - position_) return 0;  // past 2 GiB
  const int32_t end = position_ + count;
  // With 3 bytes held and the position at 5, writing 2 makes the size 7 and bytes 3 and 4 zero.
  if (end > Size()) data_.resize(static_cast<size_t>(end), 0);
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int32_t TMemoryStream::Seek(int32_t offset, uint16_t origin) {
  int64_t base = position_;
  if (origin == soFromBeginning) {
    base = 0;
  } else if (origin == soFromEnd) {
    base = Size();
  }
  // The sum is formed in 64 bits, so it cannot overflow before the clamp.
  position_ = static_cast<int32_t>(std::clamp<int64_t>(base + offset, 0, std::numeric_limits<int32_t>::max()));
  return position_;
}

void TMemoryStream::SetSize(int32_t size) {
  data_.resize(static_cast<size_t>(std::max(size, 0)), 0);
  if (position_ > Size()) position_ = Size();
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

}  // namespace vcl
