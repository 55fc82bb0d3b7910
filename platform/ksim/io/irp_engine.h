// The IRP engine's own records: the block an IRP lives in, and the verifier's view of
// IRPs in flight.
//
// An IRP is one pool block (tag "Irp "): an IrpHead, the IRP, then its locations, so a
// fault plan on that tag empties the IRP pool. The head says who answers the IRP when
// its completion reaches the top (built requests, the user path); none means misuse.
// With the verifier on, every live IRP has an IrpTrack, looked up by address (never by
// following a pointer the caller may have freed): it tells an IRP in flight from one
// completed or freed, and pairs each dispatch routine's answer with its location's
// pending bit as the completion passes it, in whichever order the two happen.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/ksim/irp.h"

namespace ksim {

class Verifier;

using TopCompletion = void (*)(PIRP irp);

struct alignas(16) IrpHead {
  TopCompletion at_top = nullptr;
  void* owner = nullptr;   // what at_top answers to
  ULONG output_length = 0;  // a buffered request's output
};

inline IrpHead* HeadOf(PIRP irp) { return reinterpret_cast<IrpHead*>(irp) - 1; }

// A new IRP answered by `at_top` (null: no one) with `owner`; null when the pool is out.
PIRP AllocateIrp(CCHAR stack_size, TopCompletion at_top, void* owner);

class IrpTrack {
 public:
  explicit IrpTrack(int stack_size) : locations_(static_cast<size_t>(stack_size) + 2) {}

  // A dispatch routine is about to run at `location`.
  void Dispatching(int location);
  void Returned(Verifier& verifier, int location, NTSTATUS status);
  void Passed(Verifier& verifier, int location, bool marked);
  // False (and recorded) when the IRP's completion has already reached the top.
  bool StartCompletion(Verifier& verifier);
  void Finished();
  void Reset();

 private:
  struct Location {
    bool passed = false;
    bool marked = false;
    std::vector<NTSTATUS> unjudged;  // answers that came before the completion passed
  };
  static void Judge(Verifier& verifier, int location, NTSTATUS status, bool marked);

  std::mutex lock_;
  std::vector<Location> locations_;  // guarded by lock_; index = location number
  bool finished_ = false;            // guarded by lock_
};

class IrpTracker {
 public:
  void Add(PIRP irp, int stack_size);
  // Drops the IRP's record; false when it was not live.
  bool Remove(PIRP irp);
  std::shared_ptr<IrpTrack> Find(PIRP irp);

 private:
  std::mutex lock_;
  std::unordered_map<PIRP, std::shared_ptr<IrpTrack>> live_;  // guarded by lock_
};

}  // namespace ksim
