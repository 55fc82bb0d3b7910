#include "platform/win32/events.h"

#include "platform/win32/api_barrier.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/waits.h"

namespace vqwin {

Event::Event(bool manual_reset, bool initially_signalled)
    : manual_reset_(manual_reset), signalled_(initially_signalled) {}

bool Event::may_pass(uint64_t pulse_seen, uint64_t ticket) const {
  if (signalled_) return true;
  if (manual_reset_) return pulses_ != pulse_seen;
  return pulse_pending_ && ticket < pulse_limit_;
}

void Event::pass(uint64_t ticket) {
  if (manual_reset_) return;
  if (signalled_) {
    signalled_ = false;
  } else {
    pulse_pending_ = false;
  }
}

DWORD Event::wait(DWORD milliseconds) {
  std::unique_lock lock(mutex_);
  const uint64_t pulse_seen = pulses_;
  const uint64_t ticket = next_ticket_++;
  ++waiters_;
  bool passed = wait_for_condition(changed_, lock, milliseconds, [&] { return may_pass(pulse_seen, ticket); });
  --waiters_;
  if (!passed) return WAIT_TIMEOUT;
  pass(ticket);
  return WAIT_OBJECT_0;
}

void Event::set() {
  std::lock_guard lock(mutex_);
  signalled_ = true;
  changed_.notify_all();
}

void Event::reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

void Event::pulse() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
  if (waiters_ == 0) return;  // lost, as on Windows
  if (manual_reset_) {
    ++pulses_;
  } else {
    pulse_pending_ = true;
    pulse_limit_ = next_ticket_;
  }
  changed_.notify_all();
}

int Event::waiters() {
  std::lock_guard lock(mutex_);
  return waiters_;
}

namespace {

template <class Action>
BOOL with_event(HANDLE handle, Action action) {
  return api_barrier<BOOL>(FALSE, [&]() -> BOOL {
    auto event = HandleTable::instance().get<Event>(handle);
    if (!event) return FALSE;
    action(*event);
    return TRUE;
  });
}

}  // namespace

}  // namespace vqwin

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCWSTR name) {
  return vqwin::api_barrier<HANDLE>(nullptr, [&] {
    auto make = [&] { return std::make_shared<vqwin::Event>(manual_reset != FALSE, initial_state != FALSE); };
    return vqwin::create_named_object(name, vqwin::ObjectKind::event, false, make, [&](bool&) { return make(); });
  });
}

// Named events stay in the process: nothing elsewhere can hold one to join.
HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
  return vqwin::api_barrier<HANDLE>(
      nullptr, [&] { return vqwin::open_named_object(name, vqwin::ObjectKind::event, false, nullptr); });
}

BOOL SetEvent(HANDLE event) {
  return vqwin::with_event(event, [](vqwin::Event& e) { e.set(); });
}

BOOL ResetEvent(HANDLE event) {
  return vqwin::with_event(event, [](vqwin::Event& e) { e.reset(); });
}

BOOL PulseEvent(HANDLE event) {
  return vqwin::with_event(event, [](vqwin::Event& e) { e.pulse(); });
}
