// The core runtime's common ground: result codes, handles, start-up and shutdown,
// the shared allocator and the per-thread new-handler.
//
// Every entry point is a plain C function that returns a 32-bit result code (negative
// for failure) and never lets an exception out. Handles are opaque; VQ_NO_HANDLE (-1)
// means no object. Thread-safe unless an entry point says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/win_types.h"

#define VQCORE_API extern "C" __attribute__((visibility("default")))

using VQRESULT = HRESULT;
using VQHANDLE = void*;
inline VQHANDLE const VQ_NO_HANDLE = reinterpret_cast<VQHANDLE>(static_cast<intptr_t>(-1));

// Result codes the core produces besides the platform's E_* codes.
constexpr VQRESULT VQ_E_NOT_FOUND = static_cast<VQRESULT>(0x80070002);       // file, path, key or value
constexpr VQRESULT VQ_E_ALREADY_EXISTS = static_cast<VQRESULT>(0x800700B7);
constexpr VQRESULT VQ_E_TIMEOUT = static_cast<VQRESULT>(0x800705B4);
constexpr VQRESULT VQ_E_BUFFER_TOO_SMALL = static_cast<VQRESULT>(0x80004009);  // size needed written back
constexpr VQRESULT REGDB_E_CLASSNOTREG = static_cast<VQRESULT>(0x80040154);

using VQNewHandler = void (*)();

// Start-up and shutdown count: only 0 -> 1 builds the process-wide objects and only
// 1 -> 0 destroys them. The shared library calls both itself when it is loaded and
// unloaded; a program with the static copy calls them first and last, from one thread.
VQCORE_API VQRESULT VQCoreLibInit();
VQCORE_API VQRESULT VQCoreLibUninit();

// Installs the calling thread's new-handler (null removes it); returns the previous one.
VQCORE_API VQNewHandler VQSetNewHandler(VQNewHandler handler);

// The result code of an operating-system error number.
VQCORE_API VQRESULT VQResultFromNative(uint32_t error);

// The shared allocator: blocks made by one module may be freed by another. `operator
// new` never answers null: on failure it calls the thread's new-handler once and throws
// std::bad_alloc ("bad allocation").
struct __attribute__((visibility("default"))) vqcore {
  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;
};
