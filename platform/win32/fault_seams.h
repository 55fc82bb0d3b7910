// What the named objects and process checks ask of the fault seams that tests set
// (testing/fault_seams.h). Owned by the sync group. Thread-safe; never blocks beyond a
// short lock, and costs one relaxed load while no seam is set.
#pragma once

#include <sys/types.h>

#include <string_view>

#include "platform/win32/named_objects.h"

namespace vqwin {

// True (with the last error set) when a seam makes this create or open fail. `name` is
// the name as given; a create of a seamed name consumes the seam.
bool seam_refuses(std::u16string_view name, std::u16string_view plain_name, ObjectKind kind, bool create);

// True when a seam reports `pid` as not alive.
bool seam_reports_dead(pid_t pid);

}  // namespace vqwin
