// Fault seams of the named objects and process checks, for tests only (a C++ interface,
// never read from the environment): the next create of a name or kind fails, names in
// "Global\" are refused as a session without the right to make them would refuse them,
// or a pid is reported as not alive. Every seam holds until clear_fault_seams().
// Thread-safe; no call blocks beyond a short lock.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/win32/named_objects.h"

namespace vqwin::testing {

// The next create of `name` (after its session prefix is dropped; empty: any name) of
// `kind` (none: any kind) fails with `error`; the one after succeeds.
void fail_next_create(const std::u16string& name, std::optional<ObjectKind> kind, DWORD error);

// Creates and opens of names with the "Global\" prefix fail with ERROR_ACCESS_DENIED.
void refuse_global_names(bool refuse);

// The process `pid` counts as not alive: the shared table takes it as dead (its
// references and units go) and OpenProcess answers ERROR_INVALID_PARAMETER.
void report_not_alive(pid_t pid);

void clear_fault_seams();

}  // namespace vqwin::testing
