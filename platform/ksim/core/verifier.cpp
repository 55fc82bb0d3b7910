/*
 * Keeps the machine's misuse log: kernel calls add to it through Record, or through RecordAbove
 * when only the level matters, and tests copy or empty it under the same lock.
 */
#include "platform/ksim/core/verifier.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/ksim/core/ksim_thread.h"

namespace ksim {

std::string Violation::Report() const {
  return thread.empty() ? text : thread + ": " + text;
}

Verifier::Verifier(bool checks, bool abort_on_violation) : checks_(checks), abort_(abort_on_violation) {}

// Does not look at checks_, so callers other than RecordAbove must ask checks() themselves.
void Verifier::Record(ViolationKind kind, std::string text) {
  const KsimThread* thread = CurrentThreadIfRegistered();
  Violation violation{kind, thread ? thread->Describe() : std::string(), std::move(text)};
  if (abort_) {
    std::fprintf(stderr, "ksim violation: %s\n", violation.Report().c_str());
    std::abort();
  }
  std::lock_guard guard(lock_);
  log_.push_back(std::move(violation));
}

bool Verifier::RecordAbove(UCHAR highest, const char* call) {
  if (!checks_) return false;
  const KsimThread* thread = CurrentThread();
  // With APC_LEVEL (1) as `highest`, levels 0 and 1 pass and 2 is recorded.
  if (thread->irql <= highest) return false;
  Record(ViolationKind::kIrql, std::string(call) + (highest == PASSIVE_LEVEL ? " above PASSIVE_LEVEL" : " at DISPATCH_LEVEL"));
  return true;
}

std::vector<Violation> Verifier::Snapshot() const {
  std::lock_guard guard(lock_);
  return log_;
}

std::vector<Violation> Verifier::Take() {
  std::lock_guard guard(lock_);
  // Reading and emptying under one lock means no violation recorded in between is lost.
  return std::exchange(log_, {});
}

}  // namespace ksim
