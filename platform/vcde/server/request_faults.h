// RequestFaults: statuses injected into record requests for tests (`vcdectl fault op
// <op> [--key K] [--path GLOB] <status> [times]`). A matching request answers the
// status before the engine does any work for it, with its buffers as they came: 26
// for a create, 170 for an open, 84 for a read, and the like.
//
// A fault matches a base operation (the code modulo 100: a lock bias is not looked
// at), optionally one key number (as the signed byte: 255 is -1), and optionally a
// path pattern (the pattern matcher's syntax, case-insensitive, relative patterns
// taken from C:\) over the file the request names (RequestObserver's path). The first
// matching fault answers, for a number of uses or until cleared.
//
// One instance per engine (instance()). Thread-safe: one mutex guards the list, an
// atomic count lets requests pass without taking it while no fault is set; no call
// blocks.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pathmatch/path_pattern.h"

namespace vcde::server {

class RequestFaults {
 public:
  // A fault's number of uses meaning "until cleared".
  static constexpr uint32_t kAlways = 0;
  // Base operations are 0-99.
  static constexpr uint32_t kOperations = 100;

  struct Fault {
    uint32_t operation = 0;            // a base operation, below kOperations
    std::optional<int32_t> keyNumber;  // as the signed byte; none: any key
    std::u16string pathPattern;        // empty: any path, also none
    uint16_t status = 0;
    uint32_t times = kAlways;
  };

  static RequestFaults& instance();

  // False with `error` set for an operation of 100 or more, a status 0 (a request that
  // did nothing would be reported as done), or a pattern that does not compile.
  bool add(const Fault& fault, std::string* error);
  void clear();

  // Whether any fault is set; whether one needs the request's path to match.
  bool armed() const { return count_.load(std::memory_order_acquire) > 0; }
  bool needsPath() const { return withPath_.load(std::memory_order_acquire) > 0; }

  // The status of the first fault matching the request, counting one use of it.
  // `path` is the file the request names (empty when it names none, which a path
  // pattern never matches).
  std::optional<uint16_t> take(uint32_t op, int32_t keyNumber, std::u16string_view path);

 private:
  struct Entry {
    Fault fault;
    std::optional<pathmatch::PathPattern> pattern;
    uint32_t left;  // kAlways: unlimited
  };
  void countLocked();

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;  // guarded by mutex_
  std::atomic<size_t> count_{0};
  std::atomic<size_t> withPath_{0};
};

}  // namespace vcde::server
