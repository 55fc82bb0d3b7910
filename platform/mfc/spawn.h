// The C runtime's start of other programs without waiting (_spawnlp, _spawnvp with
// _P_NOWAIT), as the dialog program starts its help and log viewers.
//
// The arguments go to the program as a vector, never through a shell. A program named
// with a folder is started as named (a Windows path). A bare name is looked for in the
// main program's folder, then in the absolute entries of PATH: empty, "." and relative
// entries are skipped, so a program planted in the current directory is never started
// (where Windows would look there first). A name "x.exe" that is not found is also
// tried as "x", as the stand-in's program start does.
//
// Thread-safe; does not wait for the program.
#pragma once

#include <cstdint>

constexpr int _P_NOWAIT = 1;

// Starts `program` with `argv` (argv[0] first, null-terminated) and answers its process
// handle (a HANDLE of the stand-in, closed with CloseHandle), or -1 with errno ENOENT
// (not found), EACCES or ENOEXEC (not startable), EINVAL (another mode, no argv[0], an
// argument without a UTF-8 form).
intptr_t _spawnvp(int mode, const char* program, const char* const* argv);
// As _spawnvp with the arguments listed, ending with a null pointer.
intptr_t _spawnlp(int mode, const char* program, const char* arg0, ...);
