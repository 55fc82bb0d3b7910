// The stand-in machine's folder, KORDB_ROOT (default ~/.kordb).
//
// Read from the environment at each call, so a test that points KORDB_ROOT at its
// own folder gets a machine of its own. Thread-safe.
#pragma once

#include <string>

namespace vqwin {

// The root folder as a host path without a trailing slash.
std::string kordb_root();

// The root, created with mode 0700 when missing; empty when it cannot be made.
std::string ensure_kordb_root();

}  // namespace vqwin
