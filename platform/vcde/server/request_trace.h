// RequestTrace: the last 10,000 record requests the engine ran, one line each, for
// tests and operators (`vcdectl trace on|off|dump`).
//
// A line holds the operation with its bias, the key number, the data and key lengths
// in and out, the session's serial, the file's path, the status and the extended-read
// code, and never a data or key byte: owner names and passwords travel in those
// buffers, and the path is the one the engine resolved (a location's file, never its
// text). Starting a trace empties the ring; stopping keeps it for a dump.
//
// One instance per engine (instance()). Thread-safe: connection threads record at
// once under one mutex (a record is a copy into the ring); whether tracing is on is an
// atomic, so requests pass without the mutex while it is off. No call blocks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vcde::server {

struct TraceLine {
  uint32_t op = 0;  // with its bias
  int32_t keyNumber = 0;
  uint32_t dataLengthIn = 0;
  uint32_t dataLengthOut = 0;
  uint32_t keyLengthIn = 0;
  uint32_t keyLengthOut = 0;
  uint32_t sessionSerial = 0;  // 0: the client has no session
  std::u16string path;         // empty: the request names no file
  uint16_t status = 0;
  uint16_t extendedReadCode = 0;  // the validation code of an extended read, else 0

  // "op=105 key=0 datalen=32/32 keylen=255/8 session=17 status=0 ext=0 path=C:\d\a.dat",
  // the path last, since paths may hold blanks.
  std::string text() const;
};

class RequestTrace {
 public:
  static constexpr size_t kCapacity = 10000;

  static RequestTrace& instance();

  // Empties the ring and records from now on.
  void start();
  void stop();
  bool on() const { return on_.load(std::memory_order_acquire); }

  // Keeps the line while tracing is on (the oldest goes when the ring is full).
  void record(TraceLine line);

  // The lines, oldest first, one per text line; the oldest are left out when the
  // text would pass `maxBytes`.
  std::string dump(size_t maxBytes) const;
  size_t size() const;

 private:
  std::atomic<bool> on_{false};
  mutable std::mutex mutex_;
  std::vector<TraceLine> ring_;  // guarded by mutex_; at most kCapacity
  size_t next_ = 0;              // guarded by mutex_: where the next line goes once full
};

}  // namespace vcde::server
