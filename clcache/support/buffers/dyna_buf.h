// VcdeDynaBufTable: the engine's recycling of temporary request buffers in eight size
// classes of 2 KB to 256 KB (class c holds 2^(c + 11) bytes); larger requests are plain
// allocations of exactly their size. A free buffer's first word links the next free one
// of its class, last in first out; buffers are never split or merged and the lists never
// shrink while the engine runs.
//
// Thread-safe once initialised: every list operation takes the table's mutex
// "vcde::DynaBufTable"; memory is allocated and freed outside it. Get and Put never wait
// for the mutex: a thread that finds it held allocates a new buffer, or frees the one it
// puts, so that threads do not queue behind each other (eight threads at once cost
// 30-50 times malloc when they queued). The caller owns what
// Get hands out until it puts it back with the size Get answered (or 0 to free it).
// Debug builds keep each buffer's class in a hidden word in front of it and check it at
// Put, since a put under a larger size would later be handed out as bigger than it is.
#pragma once

#include <cstdint>

#include "core/vq_core.h"

struct VcdeRequestFrame;

struct VcdeDynaBufTable {
  static constexpr int kClasses = 8;
  static constexpr uint32_t kSmallest = 2048;
  static constexpr uint32_t kLargest = 262144;  // 0x40000: above it buffers bypass the table

  void* lists[kClasses];  // guarded by mutex
  uint8_t locked;         // the mutex exists
  VQHANDLE mutex;
};

// The size class of a request of `size` bytes (0 for up to 2048, ... 7 above 131072).
int VcdeDynaBufClass(uint32_t size);

// Clears the lists; the first call also creates the mutex. Before any other call.
void VcdeDynaBufInit(VcdeDynaBufTable* table);

// A buffer of at least `*size` bytes, or null when memory is out. Up to 262144 bytes
// `*size` becomes the class size and a free buffer of the class is reused.
uint8_t* VcdeDynaBufGet(VcdeDynaBufTable* table, uint32_t* size);

// As VcdeDynaBufGet, the buffer cleared to zero (the whole class size).
uint8_t* VcdeDynaBufGetZeroed(VcdeDynaBufTable* table, uint32_t* size);

// Gives `buffer` back: null does nothing; a size of 0 or above 262144 frees it;
// otherwise it heads its class's list.
void VcdeDynaBufPut(VcdeDynaBufTable* table, void* buffer, uint32_t size);

// Makes `*buffer` (of `*size` bytes, or null) hold at least `needed` bytes: a missing or
// smaller buffer is replaced by a new one (the old contents copied when `keep`, the old
// one put back). 0, or -1 when no memory (the old buffer is left as it was).
int VcdeDynaBufEnsure(VcdeDynaBufTable* table, uint8_t** buffer, uint32_t* size, uint32_t needed, bool keep);

// Puts the frame's three temporary buffers back and clears them.
void VcdeDynaBufFreeFrameBuffers(VcdeDynaBufTable* table, VcdeRequestFrame* frame);

// Frees every buffer of every list (under the mutex) and destroys the mutex.
void VcdeDynaBufDestroy(VcdeDynaBufTable* table);
