// FrameReader: reads whole frames from one stream socket through a buffer of its own,
// so a frame usually costs one read instead of two (header, then the rest). The
// length checks are receiveFrame's: a length outside [header, maximum] is refused
// before anything is allocated for it. Bytes that follow a frame (a peer that sends
// ahead) stay in the buffer for the next call. Not thread-safe: one reader per socket,
// used by one thread; next() blocks until a frame is in, the peer closes, or an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/vcde/wire/frame.h"

namespace vcde::wire {

class FrameReader {
 public:
  FrameReader(int fd, size_t headerSize, uint32_t maxSize = kMaxFrameSize)
      : fd_(fd), headerSize_(headerSize), maxSize_(maxSize), buffer_(kReadSize) {}

  ReceiveResult next(std::vector<uint8_t>& frame);
  // Whether bytes of a next frame are in the buffer already (a wait on the socket
  // would not see them).
  bool buffered() const { return end_ > start_; }

 private:
  static constexpr size_t kReadSize = 16384;

  // Reads until `count` bytes are buffered; false at the end of the stream or an error.
  bool fill(size_t count);

  const int fd_;
  const size_t headerSize_;
  const uint32_t maxSize_;
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;  // first unread byte
  size_t end_ = 0;    // one past the last buffered byte
};

}  // namespace vcde::wire
