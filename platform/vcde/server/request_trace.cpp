/*
 * Keeps finished request lines in a fixed-size ring and turns them into text on demand. record
 * appends until the ring is full and then overwrites the oldest line; dump copies the ring in age
 * order and formats the copy. The mutex guards the ring and its position, and the atomic flag lets
 * callers skip it.
 */
#include "platform/vcde/server/request_trace.h"

#include <algorithm>

#include "platform/win32/utf.h"

namespace vcde::server {

std::string TraceLine::text() const {
  return "op=" + std::to_string(op) + " key=" + std::to_string(keyNumber) + " datalen=" +
         std::to_string(dataLengthIn) + "/" + std::to_string(dataLengthOut) + " keylen=" + std::to_string(keyLengthIn) +
         "/" + std::to_string(keyLengthOut) + " session=" + std::to_string(sessionSerial) +
         " status=" + std::to_string(status) + " ext=" + std::to_string(extendedReadCode) +
         " path=" + vqwin::to_utf8_replacing(path);
}

RequestTrace& RequestTrace::instance() {
  static RequestTrace trace;
  return trace;
}

void RequestTrace::start() {
  std::lock_guard lock(mutex_);
  ring_.clear();
  // Reset with the ring, because age order relies on 0 while the ring is still filling.
  next_ = 0;
  on_.store(true, std::memory_order_release);
}

void RequestTrace::stop() { on_.store(false, std::memory_order_release); }

void RequestTrace::record(TraceLine line) {
  std::lock_guard lock(mutex_);
  // Checked under the mutex too, so that no line of an earlier trace lands after a
  // start has emptied the ring.
  if (!on()) return;
  if (ring_.size() < kCapacity) {
    ring_.push_back(std::move(line));
  } else {
    ring_[next_] = std::move(line);
    // After the step next_ points at the oldest line again.
    next_ = (next_ + 1) % kCapacity;
  }
}

std::string RequestTrace::dump(size_t maxBytes) const {
  std::vector<TraceLine> kept;
  {
    // Formatting happens after the lock is released, so a long dump doesn't hold up recording.
    std::lock_guard lock(mutex_);
    kept.reserve(ring_.size());
    // With a full ring and next_ at 5, the copy runs from slot 5 to the end and then 0 to 4.
    for (size_t i = 0; i < ring_.size(); ++i) kept.push_back(ring_[(next_ + i) % ring_.size()]);
  }
  std::vector<std::string> lines;
  lines.reserve(kept.size());
  for (const TraceLine& line : kept) lines.push_back(line.text());
  // Newest first until the room is used, then back into oldest-first order.
  size_t used = 0, first = lines.size();
  while (first > 0 && used + lines[first - 1].size() + 1 <= maxBytes) used += lines[--first].size() + 1;
  std::string text;
  text.reserve(used);
  for (size_t i = first; i < lines.size(); ++i) text += lines[i] + "\n";
  return text;
}

size_t RequestTrace::size() const {
  std::lock_guard lock(mutex_);
  return ring_.size();
}

}  // namespace vcde::server
