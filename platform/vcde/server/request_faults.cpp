/*
 * Keeps an ordered list of faults and answers a matching request with the status of the first one
 * that fits. Entries are normalised and their patterns compiled in add, so take only compares.
 * Each change to the list is followed by countLocked under the same mutex, which keeps the atomic
 * counts in step with it.
 */
#include "platform/vcde/server/request_faults.h"

#include <algorithm>

namespace vcde::server {

namespace {

// The context of patterns without a drive, as the continuous-operation faults have it.
constexpr std::u16string_view kPatternContext = u"C:\\";

// 255 and -1 both become -1, so either spelling matches.
int32_t asSignedByte(int32_t keyNumber) { return int8_t(uint8_t(keyNumber)); }

}  // namespace

RequestFaults& RequestFaults::instance() {
  static RequestFaults faults;
  return faults;
}

bool RequestFaults::add(const Fault& fault, std::string* error) {
  if (fault.operation >= kOperations) {
    *error = "operations are 0-99 (the lock bias is not matched)";
    return false;
  }
  if (fault.status == 0) {
    *error = "a fault answers a status other than 0";
    return false;
  }
  Entry entry{fault, std::nullopt, fault.times};
  if (entry.fault.keyNumber) entry.fault.keyNumber = asSignedByte(*entry.fault.keyNumber);
  if (!fault.pathPattern.empty()) {
    // Compiled before the entry is stored, so a bad pattern leaves the list unchanged.
    entry.pattern = pathmatch::PathPattern::compile(kPatternContext, fault.pathPattern, *error);
    if (!entry.pattern) return false;
  }
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
  countLocked();
  return true;
}

void RequestFaults::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  countLocked();
}

std::optional<uint16_t> RequestFaults::take(uint32_t op, int32_t keyNumber, std::u16string_view path) {
  if (!armed()) return std::nullopt;
  uint32_t operation = op % kOperations;
  int32_t key = asSignedByte(keyNumber);
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    const Fault& f = it->fault;
    if (f.operation != operation || (f.keyNumber && *f.keyNumber != key)) continue;
    if (it->pattern && (path.empty() || !it->pattern->matches(path))) continue;
    // Copied out first, because f refers into the entry that may be erased below.
    uint16_t status = f.status;
    // Testing kAlways first keeps its 0 from wrapping on the decrement. With times 2, the first
    // use leaves 1 and the second erases the entry.
    if (it->left != kAlways && --it->left == 0) {
      entries_.erase(it);
      countLocked();
    }
    return status;
  }
  return std::nullopt;
}

// The caller holds mutex_.
void RequestFaults::countLocked() {
  count_.store(entries_.size(), std::memory_order_release);
  withPath_.store(size_t(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.pattern.has_value(); })),
                  std::memory_order_release);
}

}  // namespace vcde::server
