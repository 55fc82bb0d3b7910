// Allocation with a one-element cache on the open file, and the one-object counts of
// the memory tracker that every allocation here goes through.
#pragma once

#include <cstddef>
#include <cstdint>

class VcdeMemoryTags;

// One object of `bytes` counted in or out of `category`; categories of 64 and above,
// and a null tracker, are ignored.
void TrackerAddOne(VcdeMemoryTags* tags, uint32_t category, uint64_t bytes);
void TrackerSubOne(VcdeMemoryTags* tags, uint32_t category, uint64_t bytes);

// The record parked in `*slot` (the slot is emptied), else a zeroed heap block of
// `size` counted in; null when memory runs out. The caller holds the file's mutex.
void* AflAllocCached(VcdeMemoryTags* tags, size_t size, void** slot, uint32_t category);
// Parks `record` in an empty slot, else frees it and counts it out.
void AflFreeCached(VcdeMemoryTags* tags, void* record, size_t size, void** slot, uint32_t category);
// Frees what the slot holds (at the file's removal).
void AflDropCached(VcdeMemoryTags* tags, size_t size, void** slot, uint32_t category);
