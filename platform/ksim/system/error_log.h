// ksim::EventLog: the machine's event log, the last 10,000 entries drivers wrote.
//
// An entry keeps its source driver, its id, unique value and final status, and the
// strings of its packet (read within the packet only). It renders through the source
// image's message table: %1 is the driver's name, %2 onwards its strings; an id the
// table lacks renders empty. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ksim/error_log.h"

namespace ksim {

struct KSIM_EXPORT LoggedEvent {
  int64_t time = 0;  // machine time, 100 ns
  uint64_t serial = 0;  // the order of writing, from 0, kept when older entries go
  std::u16string source;
  ULONG id = 0;
  ULONG unique_value = 0;
  NTSTATUS final_status = 0;
  std::vector<std::u16string> strings;
  const KsimMessageTable* messages = nullptr;

  std::u16string Render() const;
};

class EventLog {
 public:
  static constexpr size_t kCapacity = 10'000;

  void Add(LoggedEvent event);
  std::vector<LoggedEvent> Snapshot() const;

  // The next `count` IoAllocateErrorLogEntry calls answer null.
  void FailAllocations(int count) { failures_.store(count, std::memory_order_relaxed); }
  bool InjectedFailure();

 private:
  mutable std::mutex lock_;
  std::deque<LoggedEvent> entries_;  // guarded by lock_; oldest first
  uint64_t written_ = 0;             // guarded by lock_
  std::atomic<int> failures_{0};
};

}  // namespace ksim
