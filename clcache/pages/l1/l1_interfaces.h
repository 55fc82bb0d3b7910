// The level-1 cache's component interfaces. IML1Cache extends IMCache, which extends
// IMBufferPool: one operation table in this slot order (after the three IVQUnknown
// slots). Statuses are 16-bit engine statuses, 0 for success.
//
// Every operation may be called from any engine thread (see CL1Cache for the locks).
#pragma once

#include <cstdint>

#include "classlib/unknown.h"

struct Lch;
struct Pch;
struct VcdeOpenFile;
using CachedFile = VcdeOpenFile;
struct VcdeRequestFrame;

// {5C1A0E71-3B2D-4C8E-9F10-6A7B8C9D0E01}
inline constexpr IID IID_IMBufferPool = {0x5C1A0E71, 0x3B2D, 0x4C8E, {0x9F, 0x10, 0x6A, 0x7B, 0x8C, 0x9D, 0x0E, 0x01}};
// {5C1A0E72-3B2D-4C8E-9F10-6A7B8C9D0E01}
inline constexpr IID IID_IMCache = {0x5C1A0E72, 0x3B2D, 0x4C8E, {0x9F, 0x10, 0x6A, 0x7B, 0x8C, 0x9D, 0x0E, 0x01}};
// {5C1A0E73-3B2D-4C8E-9F10-6A7B8C9D0E01}
inline constexpr IID IID_IML1Cache = {0x5C1A0E73, 0x3B2D, 0x4C8E, {0x9F, 0x10, 0x6A, 0x7B, 0x8C, 0x9D, 0x0E, 0x01}};

struct IMBufferPool : IVQUnknown {
  // The smallest k with 32 << k >= size.
  virtual uint32_t SizeClassOf(uint32_t size) = 0;
  // 0 and a block of 32 << sizeClass bytes, or 100.
  virtual uint16_t AllocBuffer(uint32_t sizeClass, void** block, uint16_t force) = 0;
  // Answers 41.
  virtual uint16_t Unsupported(uintptr_t a, uintptr_t b, uintptr_t c) = 0;
  // A block that is not taken is reported (error 260) and ignored.
  virtual void FreeBuffer(uint32_t sizeClass, void* block) = 0;
  // Grows to `sizeKb`: 0 or 100; never shrinks; 0 gives every segment back.
  virtual uint16_t SetSize(uint32_t sizeKb) = 0;
  virtual void NoOp() = 0;
  // Byte figures, saturating at 0xFFFFFFFF.
  virtual uint32_t GetTotalBytes() = 0;
  virtual uint32_t GetAllocatedBytes() = 0;
  virtual uint32_t GetInUseBytes() = 0;

 protected:
  ~IMBufferPool() = default;
};

struct IMCache : IMBufferPool {
  virtual uint64_t GetHits() = 0;
  virtual uint64_t GetMisses() = 0;
  // The current header of (file, page) or null in *out; stale headers met on the way
  // are dropped and released through the buffer manager after the hash mutex.
  virtual void Lookup(VcdeRequestFrame* frame, CachedFile* file, uint32_t page, Lch** out, uint16_t doNotCount) = 0;
  virtual void Insert(CachedFile* file, Lch* header) = 0;
  virtual void Remove(Lch* header) = 0;

 protected:
  ~IMCache() = default;
};

struct IML1Cache : IMCache {
  virtual void PushHead(Pch* buffer) = 0;
  virtual void PushTail(Pch* buffer) = 0;
  virtual void Unlink(Pch* buffer) = 0;
  // Counts the buffer in (sign above 0) or out.
  virtual void Account(Pch* buffer, int32_t sign) = 0;
  // The process-wide scan cursor; each stores the address of its current-buffer word.
  virtual void ScanBegin(Pch*** current) = 0;
  virtual void ScanNext(Pch*** current) = 0;
  virtual void ScanEnd(Pch*** current) = 0;
  virtual void CountExtra1() = 0;
  virtual void CountExtra2() = 0;
  virtual void CountExtra3() = 0;
  virtual uint64_t GetAccountedBytes() = 0;
  virtual uint64_t GetAccountCount() = 0;
  virtual uint64_t GetExtra1() = 0;
  virtual uint64_t GetExtra2() = 0;
  virtual uint64_t GetExtra3() = 0;
  virtual uint64_t GetAllocRequests() = 0;
  virtual uint64_t GetAllocExact() = 0;
  virtual uint64_t GetAllocSplit() = 0;
  virtual uint32_t GetListLength() = 0;
  virtual uint32_t GetListPeak() = 0;
  virtual int64_t GetBuffersInUse() = 0;

 protected:
  ~IML1Cache() = default;
};
