// openFileWithFlags: the event handler's own file open, shared by the durable file
// list and the exclude and include lists. It maps a flags word in the C runtime's
// style onto the stand-in's CreateFileW.
//
// Flags word: 0x80000000 read, 0x40000000 write; the 0x700 field picks the
// disposition (0x000 open existing, 0x100 open always, 0x200 truncate existing, 0x300
// create always, 0x500 and 0x700 create new; 0x400 and 0x600 are refused); 0x1000
// write-through; 0x0008 moves the position to the end after opening. A file created
// under a 0x100-bit disposition gets the read-only attribute when `permission` (octal
// file mode) has none of the write bits 0222. `shareMode` goes to CreateFileW
// unchanged: 0 is an exclusive open that other handles and processes cannot share.
//
// Thread-safe; blocks on the disk only.
#pragma once

#include <cstdint>

#include "core/vq_core.h"

// What the handler's own files ("dfl.txt", "efl.txt", "ifl.txt") are opened and read
// with, and the error of a blank folder setting for them.
namespace handler_file {
inline constexpr uint32_t kReadFlags = 0x80000000;  // read, open existing
inline constexpr uint32_t kStreamPermission = 192;
inline constexpr uint32_t kPresencePermission = 448;  // for a presence check with VQFileOpen
inline constexpr uint32_t kNoSharing = 0;
inline constexpr int32_t kBufferBytes = 2048;
inline constexpr HRESULT kEmptyLocation = static_cast<HRESULT>(0x80070026);
}  // namespace handler_file

// Result of an open that created the file under open-always or create-always.
inline constexpr VQRESULT kOpenCreatedFile = 2;

// Sets *handle to VQ_NO_HANDLE first, then opens `path` (a Windows path). Answers 0,
// kOpenCreatedFile, or the failure's code (VQResultFromNative of the system error; a
// refused disposition is that of ERROR_INVALID_PARAMETER). The caller closes the handle with
// VQFileClose.
VQRESULT openFileWithFlags(const char16_t* path, uint32_t flags, uint32_t permission, uint32_t shareMode,
                           VQHANDLE* handle);
