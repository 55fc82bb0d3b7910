// TMemoryStream: a stream over a growable block of memory.
//
// Writing past the end grows the block (the gap reads as zeros); Seek may go past the
// end, not before the start (it stops at 0). SetSize below the position moves the
// position back to the new end. Not synchronised.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vcl/classes/stream.h"

namespace vcl {

class TMemoryStream : public TStream {
 public:
  using inherited = TStream;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, uint16_t origin) override;
  int32_t Size() override { return static_cast<int32_t>(data_.size()); }
  void SetSize(int32_t size) override;
  void Clear();

  uint8_t* Memory() { return data_.data(); }
  const uint8_t* Memory() const { return data_.data(); }

 private:
  std::vector<uint8_t> data_;
  int32_t position_ = 0;
};

}  // namespace vcl
