// ZmiEntryPoints: the six calls of the management-interface library that the handler
// uses, as one table, so that tests can hand CZMIServices a scripted twin in place of
// libw64zmi.so. Every entry answers a 16-bit status, 0 for success; the arguments are
// those of platform/vcde/zmi/zmi_api.h.
#pragma once

#include <cstdint>

struct ZmiEntryPoints {
  uint16_t (*start)(int32_t zero);
  uint16_t (*getOpenFilesData)(int32_t handle, uint32_t* count);
  uint16_t (*getOpenFileName)(int32_t handle, uint32_t index, uint32_t* length, char* buffer);
  uint16_t (*freeOpenFilesData)(int32_t handle);
  uint16_t (*disconnect)(int32_t handle);
  uint16_t (*stop)(int32_t zero);
};

// The library's own entries, bound when the module is loaded.
const ZmiEntryPoints& zmiLibraryEntryPoints();
