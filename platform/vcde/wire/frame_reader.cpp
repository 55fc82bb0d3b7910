/*
 * Cuts a byte stream into frames: next() has fill() bring in the 8 bytes of magic and length,
 * checks that length, then has it bring in the whole frame and copies it out. Both work on one
 * window of unread bytes, start_ to end_, in buffer_.
 */
#include "platform/vcde/wire/frame_reader.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vcde::wire {

bool FrameReader::fill(size_t count) {
  if (end_ - start_ >= count) return true;
  if (start_ + count > buffer_.size()) {
    // Move what is left to the front, and grow when one frame needs more room.
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
    if (count > buffer_.size()) buffer_.resize(count);
  }
  while (end_ - start_ < count) {
    ssize_t n = ::recv(fd_, buffer_.data() + end_, buffer_.size() - end_, 0);
    if (n > 0) {
      end_ += size_t(n);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

ReceiveResult FrameReader::next(std::vector<uint8_t>& frame) {
  constexpr size_t kLengthEnd = 8;
  // With nothing left over the stream ended between frames; 1 to 7 leftover bytes mean a frame was
  // begun.
  if (!fill(kLengthEnd)) return start_ == end_ ? ReceiveResult::kClosed : ReceiveResult::kError;
  uint32_t length = getU32(buffer_.data() + start_ + 4);
  if (!frameLengthAcceptable(length, headerSize_, maxSize_)) return ReceiveResult::kMalformed;
  if (!fill(length)) return ReceiveResult::kError;
  frame.assign(buffer_.begin() + std::ptrdiff_t(start_), buffer_.begin() + std::ptrdiff_t(start_ + length));
  start_ += length;
  if (start_ == end_) start_ = end_ = 0;
  return ReceiveResult::kOk;
}

}  // namespace vcde::wire
