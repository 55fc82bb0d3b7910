// The engine-wide table of injected management faults: for each entry that asks the
// engine, a status to answer instead of the work and how many more requests get it.
//
// One table lives in the engine (faultTable()); `vcdectl zmi-fault` fills it through
// setZmiFault, and every management request consults it. Thread-safe (one mutex,
// held only for the table update); no call blocks.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/vcde/zmi/zmi_protocol.h"

namespace vcde::zmi {

class ZmiFaultTable {
 public:
  // times == 0: every request until cleared. Status 0 removes the entry's fault.
  void set(EntryCode entry, uint16_t status, uint32_t times);
  void clear();

  // The status to answer for this request of `entry`, counting it; none when the
  // entry has no fault (left).
  std::optional<uint16_t> take(EntryCode entry);

 private:
  struct Fault {
    uint16_t status = 0;  // 0: none
    uint32_t left = 0;    // 0: unlimited
  };
  static constexpr size_t kEntries = kLastEntryCode;

  std::mutex mutex_;
  Fault faults_[kEntries];  // guarded by mutex_, indexed by entry code - 1
};

// The engine's one table.
ZmiFaultTable& faultTable();

}  // namespace vcde::zmi
