// ksim::RaisedStatus: what ExRaiseStatus and a failing MmProbeAndLockPages throw.
//
// The kernel raises a status where Windows drivers expect one (a guarded block of
// theirs is a C++ try that catches this type, or catches all). An exception that
// escapes a system thread, or any other entry the kernel calls, is recorded by the
// verifier instead of ending the process.
#pragma once

#include <exception>

#include "platform/ksim/kernel_types.h"

namespace ksim {

class KSIM_EXPORT RaisedStatus : public std::exception {
 public:
  explicit RaisedStatus(NTSTATUS status) : status_(status) {}
  ~RaisedStatus() override;
  NTSTATUS status() const { return status_; }
  const char* what() const noexcept override;

 private:
  NTSTATUS status_;
};

// Thrown by PsTerminateSystemThread to unwind to the thread's base, running the
// destructors of every frame on the way. Kernel-internal: drivers never name it.
struct ThreadTermination {
  NTSTATUS status;
};

}  // namespace ksim
