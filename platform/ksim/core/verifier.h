// The verifier: the machine's log of kernel misuse.
//
// Kernel calls that find themselves misused (a blocking call at DISPATCH_LEVEL, a lock
// released that is not held, a wrong pool tag, ...) record a violation and carry on as
// safely as they can; they never crash the machine. The test fixture asserts the log
// empty; a profile option prints the first violation and aborts instead. Thread-safe;
// never blocks beyond its own short lock.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/ksim/kernel_types.h"

namespace ksim {

enum class ViolationKind {
  kIrql,       // a call at a level it may not run at, a wrong raise or lower
  kLock,       // spin locks, kernel and fast mutexes, resources, critical regions
  kWait,       // absolute timeouts, waits on what cannot be waited for
  kDeadlock,   // every thread waits and none can wake, or nothing moves for too long
  kPool,       // wrong tags, frees of what is not a live block
  kMemory,     // MDLs, frames outside RAM, windows
  kException,  // an exception escaped a thread or another kernel-called entry
  kObject,     // handles and object references
  kControl,    // the machine's test controls used where they do not apply
  kIrp,        // IRPs sent, completed or freed against the rules
  kDriver,     // drivers: unloads that leave devices or pool, misbehaving entries
};

struct KSIM_EXPORT Violation {
  ViolationKind kind;
  std::string thread;  // the kernel thread that misused the call, or "" for none
  std::string text;

  std::string Report() const;  // one line: thread and text
};

class Verifier {
 public:
  Verifier(bool checks, bool abort_on_violation);

  // Whether misuse is looked for at all (off in benchmarks).
  bool checks() const { return checks_; }

  // Records a violation by the calling thread (named when it is a kernel thread).
  void Record(ViolationKind kind, std::string text);
  // Records `call` when checks are on and the calling kernel thread runs above
  // `highest` (PASSIVE_LEVEL: "above PASSIVE_LEVEL"; APC_LEVEL: "at DISPATCH_LEVEL");
  // answers whether it did.
  bool RecordAbove(UCHAR highest, const char* call);

  std::vector<Violation> Snapshot() const;
  std::vector<Violation> Take();

 private:
  const bool checks_;
  const bool abort_;
  mutable std::mutex lock_;
  std::vector<Violation> log_;  // guarded by lock_
};

}  // namespace ksim
