/*
 * Moves the level-2 pool's limit from a background thread. The loop passes each wait's outcome to
 * L2UsageRound, which samples memory, updates the counters, then raises the limit, cuts it or
 * leaves it alone. The state mutex is held only while the gate is shut and the failure flag
 * consumed, so the limit changes after its release.
 */
#include "clcache/pages/l2/l2_usage_thread.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>

#include "clcache/pages/l2/l2_state.h"
#include "clcache/settings/engine_settings.h"
#include "clcache/support/messages/memory_tags.h"

namespace {

enum class CutKind { kCeiling, kMemory, kForced };

void run() {
  L2State& s = L2();
  pthread_setname_np(pthread_self(), "L2 Check Usage");
  // Stop is set before the gate opens: a round that closed the gate after that still
  // sees it here.
  while (!s.stop) {
    // Read again before each wait, so a changed setting applies from the next one.
    uint32_t interval = s.environment.settings->get(1014);
    bool opened = s.environment.clock->waitGate(*s.gate, interval == 0 ? 0xFFFFFFFFu : interval);
    if (s.stop) return;
    L2UsageRound(!opened);
  }
}

void raiseMax(std::atomic<uint64_t>& peak, uint64_t value) {
  if (value > peak.load(std::memory_order_relaxed)) peak.store(value, std::memory_order_relaxed);
}

}  // namespace

bool L2StartUsageThread() {
  try {
    L2().thread = std::thread(run);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void L2UsageRound(bool timedOut) {
  L2State& s = L2();
  int64_t free = int64_t(s.environment.figures->freeMemory());
  if (uint64_t(free) < s.counters.lowestFree.load(std::memory_order_relaxed)) s.counters.lowestFree = uint64_t(free);
  int64_t used = int64_t(L2PoolBytesInUse());
  raiseMax(s.counters.peakUsed, uint64_t(used));
  int64_t engine = used;
  // Swaps the pool's own tag total for its bytes in use: tags of 100 in all, 30 of them the
  // pool's, with 20 in use give 90.
  if (s.environment.tags) engine += int64_t(s.environment.tags->totalOfAll()) - int64_t(s.environment.tags->total(s.tag));
  int64_t unit = L2AcreBytes();
  if (unit == 0) return;
  int64_t minimum = int64_t(s.minimumFree.load());
  int64_t ceiling = int64_t(s.ceiling.load());
  // A limit of 0 counts as the floor.
  int64_t limit = std::max<int64_t>(int64_t(s.limit.load()), int64_t(kL2LimitFloor));

  bool ordinary;
  {
    L2Hold hold(s.mutex);
    s.gate->close();
    ordinary = timedOut || s.lastFailureNotOutOfMemory;
    if (ordinary) s.lastFailureNotOutOfMemory = false;
  }
  int64_t deficit = 0;
  CutKind kind = CutKind::kForced;
  if (ordinary) {
    if (free > minimum && engine < ceiling) {
      int64_t headroom = std::min(free - minimum, ceiling - engine);
      // At 95 used, a limit of 100 is below 104.5 and may rise. A limit at the floor rises
      // whatever the use, so a pool cut down to it can grow back.
      if (headroom >= 2 * unit && (double(limit) < double(used) * 1.1 || limit <= int64_t(kL2LimitFloor))) {
        L2SetLimit(uint64_t(limit + unit));
        s.counters.raises.fetch_add(1, std::memory_order_relaxed);
        s.on = true;
      }
      return;
    }
    int64_t overEngine = std::max<int64_t>(0, engine - ceiling);
    int64_t overLimit = std::max<int64_t>(0, limit - ceiling);
    int64_t underFree = std::max<int64_t>(0, minimum - free);
    deficit = overEngine;
    kind = CutKind::kCeiling;
    if (overLimit > deficit) deficit = overLimit;
    // The strict comparison leaves a tie counted as a ceiling cut.
    if (underFree > deficit) {
      deficit = underFree;
      kind = CutKind::kMemory;
    }
  } else {
    deficit = used / 100 * 20;
  }
  if (deficit < unit) return;
  // The pool stays off until a later raise turns it on.
  if (deficit > limit - int64_t(kL2LimitFloor)) {
    L2SetLimit(kL2LimitFloor);
    s.on = false;
    return;
  }
  // One acre of the deficit is left uncut and the rest rounds down: 4.5 acres cut 3, and under 2
  // acres cut nothing.
  if (deficit - unit < unit) return;
  L2SetLimit(uint64_t(limit - (deficit - unit) / unit * unit));
  std::atomic<uint64_t>& counter = kind == CutKind::kForced   ? s.counters.forcedCuts
                                   : kind == CutKind::kMemory ? s.counters.memoryCuts
                                                              : s.counters.ceilingCuts;
  counter.fetch_add(1, std::memory_order_relaxed);
}
