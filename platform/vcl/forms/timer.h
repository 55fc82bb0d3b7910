// TTimer: a component that calls OnTimer each Interval milliseconds while Enabled.
//
// A timer belongs to the thread that made it: only that thread's pump
// (TApplication::ProcessMessages, HandleMessage) fires it. It is due once the clock
// (GetClock) reaches its start plus Interval; firing restarts it, then calls OnTimer.
// Making it, enabling it and changing Interval restart the wait; Interval 0 or
// Enabled false stop it, and so does an OnTimer that is not assigned. A handler may
// free or disable its own timer: the pump touches it no more after the call.
// Not synchronised: a timer is used by its own thread only.
#pragma once

#include <cstdint>

#include "platform/vcl/classes/component.h"

namespace vcl {

class TTimer : public TComponent {
 public:
  using inherited = TComponent;

  void Create(TComponent* owner);
  void Destroy() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t interval);

  Event<void(TObject* sender)> OnTimer;

 protected:
  virtual void Timer();

 private:
  friend struct TimerPump;

  bool Due(int64_t now) const;
  void Restart();
  void Fire(int64_t now);

  bool enabled_ = true;
  uint32_t interval_ = 1000;
  int64_t start_ = 0;
  uint64_t serial_ = 0;
};

// The pump's side: fire the calling thread's timers that are due. FireDueTimer fires
// the first one and answers whether there was one; FireDueTimers fires all that were
// due when it began and answers their count.
bool FireDueTimer();
int32_t FireDueTimers();

}  // namespace vcl
