/*
 * Builds size, exact-count transfers and copying on Read, Write and Seek, which raise here until a
 * concrete stream overrides them.
 */
#include "platform/vcl/classes/stream.h"

#include <algorithm>
#include <vector>

#include "platform/vcl/classes/classes_consts.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vcl {

// An abstract stream: the concrete streams override what they move.
int32_t TStream::Read(void*, int32_t) { AbstractError(); }
int32_t TStream::Write(const void*, int32_t) { AbstractError(); }
int32_t TStream::Seek(int32_t, uint16_t) { AbstractError(); }

int32_t TStream::Size() {
  // Finds the size by moving to the end, then restores the position.
  const int32_t position = Seek(0, soFromCurrent);
  const int32_t size = Seek(0, soFromEnd);
  Seek(position, soFromBeginning);
  return size;
}

void TStream::SetSize(int32_t) {}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  // A zero count does not call Read at all.
  if (count != 0 && Read(buffer, count) != count) throw EReadError(SReadError);
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(SWriteError);
}

int64_t TStream::CopyFrom(TStream* source, int64_t count) {
  // Zero rewinds the source and takes all of it; any other count starts at the source's present
  // position.
  if (count == 0) {
    source->SetPosition(0);
    count = source->Size();
  }
  constexpr int64_t kChunk = 64 * 1024;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<int64_t>(count, 0, kChunk)));
  int64_t left = count;
  // 200000 bytes move as three chunks of 65536 and one of 3392. If the source runs short,
  // ReadBuffer raises with the earlier chunks already written.
  while (left > 0) {
    const auto n = static_cast<int32_t>(std::min(left, kChunk));
    source->ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

}  // namespace vcl
