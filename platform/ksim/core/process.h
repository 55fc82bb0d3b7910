// ksim::Process: whom a kernel thread acts for. The System process owns the system
// threads and the host's own threads; a user process is a token made by a test
// {user id, administrator or not}, for requests that come from user mode.
#pragma once

#include <cstdint>

namespace ksim {

struct Process {
  bool system;
  uint32_t user_id;
  bool administrator;
};

}  // namespace ksim
