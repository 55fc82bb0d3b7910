// keld::testing::InProcessBootPlan: a boot of E: (SimDisk), SimFs and the three drivers
// as in-process images (white-box: their globals are this process's), for the fuzz
// targets and benchmarks that boot a machine of their own.
#pragma once

#include "platform/ksim/sim/sim_disk.h"
#include "platform/ksim/system/boot.h"

namespace keld::testing {

// `*disk` is set to E: once the boot has made it.
ksim::BootPlan InProcessBootPlan(const ksim::SimDiskOptions& options, ksim::SimDisk** disk);

}  // namespace keld::testing
