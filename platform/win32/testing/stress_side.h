// One side of the cross-process stress of named events and semaphores; the test runs
// one side, a child (semaphore_child "stress") the other, on objects the test made.
//
// Each side runs kEventPairs threads that ping-pong with their peer thread over two
// auto-reset events (the test's side sets "ping" and waits for "pong"; the child's the
// reverse), and kSemaphores threads that release then take a unit of a semaphore they
// share with the peer. The child writes each round's number into a counter of a mapping
// before it answers, so a wake-up lost (a wait times out) or doubled (a wait passes
// before its round) is seen. Blocking; each wait gives up after a generous patience.
#pragma once

#include <cstdint>
#include <string>

namespace vqwin::testing {

constexpr int kEventPairs = 4;
constexpr int kSemaphores = 4;

// The names of the objects of `prefix`.
std::string stress_event_name(const std::string& prefix, bool ping, int pair);
std::string stress_semaphore_name(const std::string& prefix, int index);
std::string stress_counters_name(const std::string& prefix);

struct StressResult {
  std::string fault;     // "" when every wait passed in its round, else what went wrong first
  uint64_t table_locks;  // how often this process took the table's lock during the rounds
};

// Runs the side (`pinger`: the test's) for `rounds` rounds.
StressResult run_stress_side(const std::string& prefix, int rounds, bool pinger);

}  // namespace vqwin::testing
