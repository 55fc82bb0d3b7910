// VQComMalloc: component-model memory for the results that components hand to callers.
#include "core/vq_com.h"
#include "platform/win32/task_allocator.h"

VQRESULT VQComMalloc(uint32_t size, void** block) {
  if (!block) return E_POINTER;
  *block = CoTaskMemAlloc(size);
  return *block ? S_OK : E_OUTOFMEMORY;
}
