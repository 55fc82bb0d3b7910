// KeldMgr: starts, stops, queries, enables and disables the KeldCache service.
//
// It speaks only to the service manager and to the service's "Start" value; all its
// output is one narrow stream of UTF-8 text from its message tables. The exit code is
// 0 in every case, so a script cannot tell a failure from it.
#pragma once

#include <cstdio>

namespace keld::mgr {

// Runs the command line `argv` (argv[0] the program), writing to `out`.
int RunKeldMgr(int argc, const char* const* argv, std::FILE* out);

}  // namespace keld::mgr
