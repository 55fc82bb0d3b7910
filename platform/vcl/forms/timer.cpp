#include "platform/vcl/forms/timer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/vcl/forms/clock.h"

namespace vcl {
namespace {

// The timers of one thread by serial number: a handler may free any of them, and a
// freed timer's address may come back for a new one, so the pump looks timers up by
// serial before each call.
struct ThreadTimers {
  std::vector<std::pair<uint64_t, TTimer*>> timers;
  uint64_t next_serial = 1;

  TTimer* Find(uint64_t serial) const {
    auto it = std::find_if(timers.begin(), timers.end(), [serial](const auto& t) { return t.first == serial; });
    return it == timers.end() ? nullptr : it->second;
  }
};

ThreadTimers& Timers() {
  thread_local ThreadTimers timers;
  return timers;
}

}  // namespace

// Fires up to `limit` due timers of the thread.
struct TimerPump {
  static int32_t FireUpTo(int32_t limit);
};

int32_t TimerPump::FireUpTo(int32_t limit) {
  ThreadTimers& registry = Timers();
  const auto snapshot = registry.timers;
  int32_t fired = 0;
  for (const auto& [serial, ignored] : snapshot) {
    if (fired == limit) break;
    TTimer* timer = registry.Find(serial);
    if (timer == nullptr) continue;
    const int64_t now = GetClock().NowMs();
    if (!timer->Due(now)) continue;
    ++fired;
    timer->Fire(now);
  }
  return fired;
}

void TTimer::Create(TComponent* owner) {
  inherited::Create(owner);
  ThreadTimers& registry = Timers();
  serial_ = registry.next_serial++;
  registry.timers.emplace_back(serial_, this);
  Restart();
}

void TTimer::Destroy() {
  auto& timers = Timers().timers;
  std::erase_if(timers, [this](const auto& t) { return t.first == serial_; });
  inherited::Destroy();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Restart();
}

void TTimer::SetInterval(uint32_t interval) {
  if (interval == interval_) return;
  interval_ = interval;
  Restart();
}

void TTimer::Timer() {
  if (OnTimer.Assigned()) OnTimer(this);
}

bool TTimer::Due(int64_t now) const {
  return enabled_ && interval_ != 0 && OnTimer.Assigned() && now - start_ >= static_cast<int64_t>(interval_);
}

void TTimer::Restart() { start_ = GetClock().NowMs(); }

void TTimer::Fire(int64_t now) {
  start_ = now;
  Timer();  // may free this timer: nothing of it is touched after the call
}

bool FireDueTimer() { return TimerPump::FireUpTo(1) == 1; }

int32_t FireDueTimers() { return TimerPump::FireUpTo(INT32_MAX); }

}  // namespace vcl
