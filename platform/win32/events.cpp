/*
 * Implements the Windows event calls over two kinds of event. LocalEvent keeps its state in this
 * process under a mutex, while SharedEvent passes each operation on to a table found through the
 * current root. Creating a handle offers a maker for each kind, and the set, reset and pulse calls
 * then reach either one through the common Event type. A LocalEvent can be waited for in two ways,
 * by a thread blocked in wait() or by a registered watch that later calls try_pass, so set and
 * pulse must tell both.
 */
#include "platform/win32/events.h"

#include <unistd.h>

#include <algorithm>

#include "platform/win32/api_barrier.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/shared_namespace.h"
#include "platform/win32/utf.h"
#include "platform/win32/waits.h"

namespace vqwin {

LocalEvent::LocalEvent(bool manual_reset, bool initially_signalled)
    : manual_reset_(manual_reset), signalled_(initially_signalled) {}

// Decides whether a blocked waiter may go on; mutex_ must be held. A manual-reset pulse releases
// those who began waiting before the counter moved. An auto-reset pulse is open only to tickets
// below its limit: with tickets 0 and 1 waiting the limit is 2, so a later waiter with ticket 2
// cannot take it.
bool LocalEvent::may_pass(uint64_t pulse_seen, uint64_t ticket) const {
  if (signalled_) return true;
  if (manual_reset_) return pulses_ != pulse_seen;
  return pulse_pending_ && ticket < pulse_limit_;
}

// Uses up what let the waiter through. A manual-reset event keeps its state; an auto-reset one
// gives up the set state first and a pending pulse only when it is not set.
void LocalEvent::pass() {
  if (manual_reset_) return;
  if (signalled_) {
    signalled_ = false;
  } else {
    pulse_pending_ = false;
  }
}

DWORD LocalEvent::wait(DWORD milliseconds) {
  std::unique_lock lock(mutex_);
  // Taken under the same lock as the wait, so a pulse is either before this waiter or meant for
  // it, with no gap between.
  const uint64_t pulse_seen = pulses_;
  const uint64_t ticket = next_ticket_++;
  ++waiters_;
  bool passed = wait_for_condition(changed_, lock, milliseconds, [&] { return may_pass(pulse_seen, ticket); });
  --waiters_;
  if (!passed) return WAIT_TIMEOUT;
  // The lock is still held, so of several threads woken for one auto-reset signal only the first
  // passes; the others find it gone and wait on.
  pass();
  return WAIT_OBJECT_0;
}

bool LocalEvent::set() {
  std::lock_guard lock(mutex_);
  signalled_ = true;
  changed_.notify_all();
  tell_watches();
  return true;
}

// Wakes through each watch's descriptor but grants nothing; who gets the signal is settled in
// try_pass. Caller holds mutex_.
void LocalEvent::tell_watches() {
  for (const Watch& entry : watches_) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(entry.watch->fd, &one, sizeof one);  // full only if never read
  }
}

bool LocalEvent::try_pass(WaitWatch& watch) {
  std::lock_guard lock(mutex_);
  if (signalled_) {
    if (!manual_reset_) signalled_ = false;
    return true;
  }
  // A pulse leaves the event unset, so a watch passes on the mark made for it, once for each mark.
  for (Watch& entry : watches_) {
    if (entry.watch != &watch || !entry.pulsed) continue;
    entry.pulsed = false;
    return true;
  }
  return false;
}

void LocalEvent::add_watch(WaitWatch& watch) {
  std::lock_guard lock(mutex_);
  watches_.push_back({&watch, false});
}

void LocalEvent::remove_watch(WaitWatch& watch) {
  std::lock_guard lock(mutex_);
  // Done under the mutex, so after the return tell_watches no longer uses this watch's pointer.
  std::erase_if(watches_, [&](const Watch& entry) { return entry.watch == &watch; });
}

bool LocalEvent::reset() {
  std::lock_guard lock(mutex_);
  // Clears the set state alone; a pulse already granted to waiters stays valid.
  signalled_ = false;
  return true;
}

bool LocalEvent::pulse() {
  std::lock_guard lock(mutex_);
  // A pulse ends with the event unset, even if it was set before.
  signalled_ = false;
  if (waiters_ == 0 && watches_.empty()) return true;  // lost, as on Windows
  if (manual_reset_) {
    // A new counter value releases each thread now blocked in wait(), while later ones record it
    // as already seen.
    ++pulses_;
    for (Watch& entry : watches_) entry.pulsed = true;
  } else if (waiters_ > 0) {
    // A blocked thread is preferred to a watch. The limit is the next ticket to be handed out, so
    // it takes in just the waiters already here.
    pulse_pending_ = true;
    pulse_limit_ = next_ticket_;
  } else {
    watches_.front().pulsed = true;  // the one waiter an auto-reset pulse releases
  }
  // Wakes all of them even for a single release, since one chosen at random might hold a ticket
  // past the limit and go back to sleep.
  changed_.notify_all();
  tell_watches();
  return true;
}

// Counts the threads blocked in wait(); watches are not included.
int LocalEvent::waiters() {
  std::lock_guard lock(mutex_);
  return waiters_;
}

namespace {

// This process's view of a named event in the shared table: one reference there for as
// long as the view lives.
class SharedEvent final : public Event, public NamedObject {
 public:
  explicit SharedEvent(std::shared_ptr<SharedNamespace> table) : table_(std::move(table)) {}
  ~SharedEvent() override {
    // A view with a negative slot has no reference to give back.
    if (ref_.slot >= 0) table_->close(ref_);
  }

  bool create(std::u16string_view name, bool manual_reset, bool initial_state, bool& existed) {
    return table_->create_event(name, manual_reset, initial_state, ref_, existed);
  }
  bool open(std::u16string_view name) { return table_->open(name, SharedNamespace::Kind::event, ref_); }

  DWORD wait(DWORD milliseconds) override { return table_->wait_event(ref_, milliseconds); }
  bool set() override { return table_->set_event(ref_); }
  bool reset() override { return table_->reset_event(ref_); }
  bool pulse() override { return table_->pulse_event(ref_); }
  int waiters() override { return table_->event_waiters(ref_); }

 private:
  const std::shared_ptr<SharedNamespace> table_;
  SharedNamespace::ObjectRef ref_;
};

// This process's view of the named event `name` in the current root's shared table,
// which the maker creates there (when `create`) or opens.
NamedObjects::Maker shared_event(bool create, bool manual_reset, bool initial_state) {
  // Captures by value, because the maker runs after this function has returned. The root's table
  // is looked up at that time.
  return [=](std::u16string_view name, bool& existed) -> std::shared_ptr<KernelObject> {
    auto table = SharedNamespace::for_current_root();
    if (!table) return nullptr;
    auto event = std::make_shared<SharedEvent>(std::move(table));
    bool ok = create ? event->create(name, manual_reset, initial_state, existed) : event->open(name);
    return ok ? event : nullptr;
  };
}

// Looks the handle up as the base type Event, so one path serves both kinds.
template <class Action>
BOOL with_event(HANDLE handle, Action action) {
  return api_barrier<BOOL>(FALSE, [&]() -> BOOL {
    auto event = HandleTable::instance().get<Event>(handle);
    if (!event) return FALSE;
    return action(*event) ? TRUE : FALSE;
  });
}

}  // namespace

}  // namespace vqwin

// Offers both makers: the first builds an event private to this process, the second one in the
// shared table. Comparing with FALSE turns any nonzero BOOL into true.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCWSTR name) {
  return vqwin::api_barrier<HANDLE>(nullptr, [&] {
    return vqwin::create_named_object(
        name, vqwin::ObjectKind::event, true,
        [&] { return std::make_shared<vqwin::LocalEvent>(manual_reset != FALSE, initial_state != FALSE); },
        vqwin::shared_event(true, manual_reset != FALSE, initial_state != FALSE));
  });
}

// The two flags passed to the maker have no effect when it opens, since an existing event keeps
// its own.
HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
  return vqwin::api_barrier<HANDLE>(nullptr, [&] {
    return vqwin::open_named_object(name, vqwin::ObjectKind::event, true,
                                    vqwin::shared_event(false, false, false));
  });
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, const char* name) {
  // Null is passed on as null, because it means an event without a name and not one with an empty
  // name.
  if (!name) return CreateEventW(attributes, manual_reset, initial_state, nullptr);
  std::u16string wide = vqwin::to_utf16(name);
  return CreateEventW(attributes, manual_reset, initial_state, wide.c_str());
}

HANDLE OpenEventA(DWORD access, BOOL inherit, const char* name) {
  if (!name) return OpenEventW(access, inherit, nullptr);
  std::u16string wide = vqwin::to_utf16(name);
  return OpenEventW(access, inherit, wide.c_str());
}

BOOL SetEvent(HANDLE event) {
  return vqwin::with_event(event, [](vqwin::Event& e) { return e.set(); });
}

BOOL ResetEvent(HANDLE event) {
  return vqwin::with_event(event, [](vqwin::Event& e) { return e.reset(); });
}

// Releases only those already waiting; with no waiter and no watch on a local event the pulse is
// lost.
BOOL PulseEvent(HANDLE event) {
  return vqwin::with_event(event, [](vqwin::Event& e) { return e.pulse(); });
}
