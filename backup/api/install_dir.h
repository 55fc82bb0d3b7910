// The installation-directory look-up: the installed database products' data and
// installation directories from the registry, and files and libraries found in a
// product's "bin" folder.
//
// Product keys, in this order (index 0 to 2), each read under the local machine
// (root code 1) and then under root code 4:
//   "SOFTWARE\Velqor Software\Products\Velqor.SQL Client\InstallInfo"
//   "SOFTWARE\Velqor Software\Products\Velqor.SQL Workgroup\InstallInfo"
//   "SOFTWARE\Velqor Software\Products\Velqor.SQL NT Server\InstallInfo"
// This x64 build reads the installation directory from "InstallDir64".
//
// Plain functions answering result codes (0, E_FAIL, E_UNEXPECTED, 0x80070002 and the
// core's codes); none lets an exception out. They hold no lock and keep no state, so
// any thread may call them; they block on the registry and the disk only.
#pragma once

#include <cstdint>

#include "core/vq_core.h"

// Reads the text value `valueName` of the product keys the mode names into `buffer`:
// `*size` is the buffer's size in bytes on entry and the value's size in bytes, the
// terminator included, after success. Modes: 0, 1 or 2 that key only; 10 keys 0, 1, 2
// in turn; 20 keys 1, 2 in turn. The first key that answers wins; E_FAIL when none
// does or for any other mode.
VQRESULT InstallInfoGetValue(const char16_t* valueName, uint32_t* size, char16_t* buffer, int32_t mode);

// InstallInfoGetValue of "InstallData" / "InstallDir64", with one trailing backslash
// removed from a value of more than 4 bytes.
VQRESULT GetInstallData(uint32_t* size, char16_t* buffer, int32_t mode);
VQRESULT GetInstallDir(uint32_t* size, char16_t* buffer, int32_t mode);

// Creates the folder `path` and every missing folder above it. 0 when it exists
// afterwards; else the failure of the creation that could not be done (E_ACCESSDENIED
// at once when a level may not be made).
VQRESULT MakeDirectoryPath(const char16_t* path);

// The full path "<InstallDir64>\bin\<name>" of the first product key whose "bin"
// folder holds the file `name`, else the bare name when that opens as a file, into
// `buffer` of `size` characters. A key whose joined path would not fit the buffer is
// passed over. E_UNEXPECTED when the found name does not fit; 0x80070002 when nothing
// is found.
VQRESULT FindInInstallBin(const char16_t* name, uint32_t size, char16_t* buffer);

// Opens the library `name`: a bare name (without "\" or "/") from the first product
// "bin" folder that holds it; otherwise, or when none does, VQLibOpen of the name as
// given, whose result is answered unchanged. `*library` is VQ_NO_HANDLE on failure.
VQRESULT InstallDirLibOpen(const char16_t* name, VQHANDLE* library);
