// The component model's task allocator of the stand-in: IMalloc and CoTaskMem*.
//
// Owned by the system group. There is one process-wide allocator over the C heap;
// CoGetMalloc hands it out and its AddRef and Release count but never destroy it, so a
// surplus Release is harmless. A block from CoTaskMemAlloc or IMalloc::Alloc is freed
// by CoTaskMemFree or IMalloc::Free (they are the same heap), never by free() of
// another module's runtime. GetSize answers the usable size, at least what was asked.
// DidAlloc cannot tell the heap's blocks from others' and answers -1 ("cannot tell").
// Thread-safe; no call blocks beyond the C heap's own lock.
#pragma once

#include "platform/win32/win_types.h"

// The interfaces are binary contracts: slot order is declaration order, and there is
// no virtual destructor (objects go with their last Release).
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

struct IMalloc : IUnknown {
  virtual void* Alloc(SIZE_T bytes) = 0;
  // A null block allocates; a size of 0 frees the block and answers null.
  virtual void* Realloc(void* block, SIZE_T bytes) = 0;
  virtual void Free(void* block) = 0;
  // (SIZE_T)-1 for null.
  virtual SIZE_T GetSize(void* block) = 0;
  // -1 for null and, since the heap cannot tell, for any other block.
  virtual int DidAlloc(void* block) = 0;
  virtual void HeapMinimize() = 0;
};
using LPMALLOC = IMalloc*;

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IMalloc = {0x00000002, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The only memory context there is.
constexpr DWORD MEMCTX_TASK = 1;

// S_OK and the allocator (with a reference) for context 1; E_INVALIDARG and a null
// *out for another context; E_INVALIDARG for a null out pointer.
VQWIN_API HRESULT CoGetMalloc(DWORD context, IMalloc** out);

// Null when the heap has no room; a request of 0 bytes still answers a block.
VQWIN_API LPVOID CoTaskMemAlloc(SIZE_T bytes);
VQWIN_API LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes);
// Null does nothing.
VQWIN_API void CoTaskMemFree(LPVOID block);
