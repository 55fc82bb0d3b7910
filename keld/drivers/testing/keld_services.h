// keld::testing::InstallKeldServices: the three drivers installed as a system has them,
// to boot from their files: the images copied to "System32\drivers" below the system
// root, and each service's key (Type, Start, Group and ImagePath), KeldDf among the disk
// class's upper filters, and the KELD key's test profile.
#pragma once

#include <string>

#include "platform/ksim/kernel.h"

namespace keld::testing {

// STATUS_SUCCESS, or the status of the first copy or registry write that failed.
NTSTATUS InstallKeldServices(const std::string& system_root);

}  // namespace keld::testing
