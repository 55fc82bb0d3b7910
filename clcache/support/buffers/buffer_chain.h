// VcdeBufChain: output of unknown length collected in nodes taken from the dynamic buffer
// table, then copied into one buffer. Owned and used by one request's thread.
#pragma once

#include <cstdint>

#include "clcache/support/buffers/dyna_buf.h"

struct VcdeChainNode {
  VcdeChainNode* next;
  uint32_t length;  // bytes of data that follow the head
  uint8_t data[];
};

struct VcdeBufChain {
  VcdeChainNode* head;
  uint64_t total;  // sum of the nodes' lengths
};

inline constexpr uint32_t kVcdeChainRefused = 0xFFFFFFFF;

// Copies `*length` bytes into a new node behind `*tail` (null: the chain's head), makes
// it the tail and adds the length to the total; `*length` then holds the node buffer's
// size. 0, or all ones when no memory or when the tail already has a successor.
uint32_t VcdeChainAppend(VcdeDynaBufTable* table, VcdeBufChain* chain, VcdeChainNode** tail, const void* data,
                         uint32_t* length);

// Makes `*buffer` hold `offset` + total bytes (keeping what it holds) and copies the
// nodes in order behind `offset`; `*end` is then the offset after the last byte. 0, or
// -1 when no memory or when the total does not fit a buffer.
int VcdeChainFlatten(VcdeDynaBufTable* table, uint8_t** buffer, uint32_t* size, const VcdeBufChain* chain,
                     uint32_t offset, uint32_t* end);

// Gives every node back by the put rule, as a buffer of the node head plus its length,
// and empties the chain.
void VcdeChainRelease(VcdeDynaBufTable* table, VcdeBufChain* chain);
