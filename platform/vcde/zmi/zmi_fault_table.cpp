/*
 * Keeps one fault slot per entry code behind a mutex: set and clear write the slots, take reads
 * one and counts it down.
 */
#include "platform/vcde/zmi/zmi_fault_table.h"

namespace vcde::zmi {

void ZmiFaultTable::set(EntryCode entry, uint16_t status, uint32_t times) {
  std::lock_guard lock(mutex_);
  // Status 0 also zeroes the count, which leaves the slot equal to an empty one.
  faults_[size_t(entry) - 1] = Fault{status, status == 0 ? 0 : times};
}

void ZmiFaultTable::clear() {
  std::lock_guard lock(mutex_);
  for (Fault& fault : faults_) fault = Fault{};
}

std::optional<uint16_t> ZmiFaultTable::take(EntryCode entry) {
  std::lock_guard lock(mutex_);
  Fault& fault = faults_[size_t(entry) - 1];
  if (fault.status == 0) return std::nullopt;
  uint16_t status = fault.status;
  // The last counted request uses the fault up.
  if (fault.left != 0 && --fault.left == 0) fault = Fault{};
  return status;
}

ZmiFaultTable& faultTable() {
  static ZmiFaultTable table;
  return table;
}

}  // namespace vcde::zmi
