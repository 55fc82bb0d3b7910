// What the record-access library does when a process loads and unloads it: the path
// resolver's start (platform kind, network layer), the text-encoding layer, the module
// handle, the database-names process mutex and a reference on the library lock; the end
// undoes them in reverse, failures ignored, and frees the handle and compare-handle tables
// and the engine binding. Both run in the module's load and unload hooks, after the class library's
// start and before its stop, while no other thread uses the library.
#pragma once

#include <cstdint>

#include "platform/win32/win_types.h"

// 0; -1 when the process mutex or the library lock cannot be made.
int32_t RecmgrLibraryStart();
void RecmgrLibraryEnd();

// The library's own module (null when it is linked into a program).
HMODULE RecmgrModuleHandle();
