/*
 * Collects pieces of output in a linked list of table buffers, then copies them behind one another
 * into a single buffer. The caller keeps the tail pointer, which starts as null with an empty
 * chain and is passed to each append. Flattening leaves the nodes in place, so the chain still has
 * to be released afterwards.
 */
#include "clcache/support/buffers/buffer_chain.h"

#include <cstddef>
#include <cstring>

namespace {
constexpr uint32_t kNodeHead = offsetof(VcdeChainNode, data);
}

uint32_t VcdeChainAppend(VcdeDynaBufTable* table, VcdeBufChain* chain, VcdeChainNode** tail, const void* data,
                         uint32_t* length) {
  if (*tail && (*tail)->next) return kVcdeChainRefused;
  uint32_t dataLength = *length;
  // Without this the sum below could wrap and yield a node too small for the copy.
  if (dataLength > UINT32_MAX - kNodeHead) return kVcdeChainRefused;
  uint32_t size = kNodeHead + dataLength;
  auto* node = reinterpret_cast<VcdeChainNode*>(VcdeDynaBufGet(table, &size));
  if (!node) return kVcdeChainRefused;
  node->next = nullptr;
  node->length = dataLength;
  if (dataLength) std::memcpy(node->data, data, dataLength);
  if (*tail) {
    (*tail)->next = node;
  } else {
    chain->head = node;
  }
  *tail = node;
  chain->total += dataLength;
  *length = size;
  return 0;
}

int VcdeChainFlatten(VcdeDynaBufTable* table, uint8_t** buffer, uint32_t* size, const VcdeBufChain* chain,
                     uint32_t offset, uint32_t* end) {
  uint64_t needed = uint64_t(offset) + chain->total;
  if (needed > UINT32_MAX) return -1;
  if (VcdeDynaBufEnsure(table, buffer, size, uint32_t(needed), true) != 0) return -1;
  uint32_t at = offset;
  for (const VcdeChainNode* node = chain->head; node; node = node->next) {
    std::memcpy(*buffer + at, node->data, node->length);
    at += node->length;
  }
  *end = at;
  return 0;
}

void VcdeChainRelease(VcdeDynaBufTable* table, VcdeBufChain* chain) {
  VcdeChainNode* node = chain->head;
  while (node) {
    // Read first, because the put either frees the node or overwrites its first word, which is
    // this link.
    VcdeChainNode* next = node->next;
    VcdeDynaBufPut(table, node, kNodeHead + node->length);
    node = next;
  }
  chain->head = nullptr;
  chain->total = 0;
}
