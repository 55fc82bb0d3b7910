/*
 * Tests the allocator through its interface, through the CoTaskMem functions and through raw slot
 * numbers. All tests share the one process-wide object and its reference count, which earlier
 * tests may have left at any value from 1 up. Checks on the count therefore use lower bounds or
 * differences, not fixed totals.
 */
#include "platform/win32/task_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Each call takes a reference that most tests never give back; this only raises the count, since
// the object is never destroyed.
IMalloc* task_malloc() {
  IMalloc* m = nullptr;
  EXPECT_EQ(CoGetMalloc(1, &m), S_OK);
  return m;
}

TEST(CoGetMallocTest, AnswersOneProcessWideAllocatorForContextOne) {
  IMalloc* a = task_malloc();
  IMalloc* b = task_malloc();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  b->Release();
  a->Release();
  // Surplus releases are harmless: the allocator still works.
  for (int i = 0; i < 10; ++i) EXPECT_GE(a->Release(), 1u);
  // Allocating after the surplus releases shows that the object still works, not just that the
  // count stopped at 1.
  void* p = a->Alloc(8);
  EXPECT_NE(p, nullptr);
  a->Free(p);
}

TEST(CoGetMallocTest, OtherContextsAndNullOutFail) {
  for (DWORD context : {0u, 2u, 0xFFFFFFFFu}) {
    // Starts from a non-null value, so the null check below proves that the failed call wrote to
    // m. The pointer is never dereferenced.
    IMalloc* m = reinterpret_cast<IMalloc*>(uintptr_t{0x1234});
    EXPECT_EQ(CoGetMalloc(context, &m), E_INVALIDARG) << context;
    EXPECT_EQ(m, nullptr) << context;
  }
  EXPECT_EQ(CoGetMalloc(1, nullptr), E_INVALIDARG);
}

TEST(TaskAllocatorTest, QueryInterfaceAnswersUnknownAndMallocOnly) {
  IMalloc* m = task_malloc();
  void* out = nullptr;
  EXPECT_EQ(m->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<IUnknown*>(m));
  EXPECT_EQ(m->QueryInterface(IID_IMalloc, &out), S_OK);
  EXPECT_EQ(out, m);
  const IID other = {0x00000003, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};  // IMarshal
  // Set to a valid pointer first, so that the null afterwards must come from the refused query.
  out = m;
  EXPECT_EQ(m->QueryInterface(other, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(m->QueryInterface(IID_IMalloc, nullptr), E_POINTER);
}

TEST(TaskAllocatorTest, BlocksRoundTripThroughAllocReallocAndFree) {
  IMalloc* m = task_malloc();
  auto* p = static_cast<unsigned char*>(m->Alloc(100));
  ASSERT_NE(p, nullptr);
  EXPECT_GE(m->GetSize(p), 100u);
  for (int i = 0; i < 100; ++i) p[i] = static_cast<unsigned char>(i);
  // Growing from 100 to 100000 bytes will usually move the block, so the loop below checks that
  // its contents moved with it. From here p must not be used.
  auto* q = static_cast<unsigned char*>(m->Realloc(p, 100000));
  ASSERT_NE(q, nullptr);
  EXPECT_GE(m->GetSize(q), 100000u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(q[i], i);
  // After shrinking, only the first 10 bytes are still guaranteed, so only those are compared.
  q = static_cast<unsigned char*>(m->Realloc(q, 10));
  ASSERT_NE(q, nullptr);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(q[i], i);
  // Size 0 frees (the leak checker would see it otherwise) and answers null.
  EXPECT_EQ(m->Realloc(q, 0), nullptr);
  void* r = m->Realloc(nullptr, 16);
  ASSERT_NE(r, nullptr);
  m->Free(r);
  m->Free(nullptr);
  m->HeapMinimize();
}

TEST(TaskAllocatorTest, NullAndForeignQueriesAnswerTheDocumentedValues) {
  IMalloc* m = task_malloc();
  EXPECT_EQ(m->GetSize(nullptr), static_cast<SIZE_T>(-1));
  EXPECT_EQ(m->DidAlloc(nullptr), -1);
  void* p = m->Alloc(1);
  EXPECT_EQ(m->DidAlloc(p), -1);
  m->Free(p);
}

TEST(CoTaskMemTest, SharesTheHeapWithTheAllocator) {
  IMalloc* m = task_malloc();
  void* a = CoTaskMemAlloc(32);
  ASSERT_NE(a, nullptr);
  EXPECT_GE(m->GetSize(a), 32u);
  // Freed through the other interface on purpose, and the reverse is done with b below; this holds
  // only while both use one heap.
  m->Free(a);
  void* b = m->Alloc(32);
  ASSERT_NE(b, nullptr);
  b = CoTaskMemRealloc(b, 64);
  ASSERT_NE(b, nullptr);
  CoTaskMemFree(b);
}

TEST(CoTaskMemTest, EdgeSizes) {
  void* zero = CoTaskMemAlloc(0);
  EXPECT_NE(zero, nullptr) << "a request of 0 bytes still answers a block";
  CoTaskMemFree(zero);
  CoTaskMemFree(nullptr);

  EXPECT_EQ(CoTaskMemAlloc(SIZE_MAX), nullptr);
  // The smallest size that is refused, one above the limit; SIZE_MAX above is the largest.
  EXPECT_EQ(CoTaskMemAlloc(static_cast<SIZE_T>(PTRDIFF_MAX) + 1), nullptr);
  void* p = CoTaskMemAlloc(8);
  ASSERT_NE(p, nullptr);
  // Eight bytes include the terminator, which the string comparison below needs.
  std::memcpy(p, "1234567", 8);
  // The result is not assigned to p: the resize fails, and p is still the only pointer to a live
  // block.
  EXPECT_EQ(CoTaskMemRealloc(p, SIZE_MAX), nullptr);
  EXPECT_STREQ(static_cast<char*>(p), "1234567") << "a failed resize keeps the block";
  EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr);  // frees p

  void* fresh = CoTaskMemRealloc(nullptr, 4);
  ASSERT_NE(fresh, nullptr);
  CoTaskMemFree(fresh);
}

// The binary contract: a caller that knows only the slot numbers reaches the right
// operations (slots 0-2 IUnknown, 3 Alloc, 4 Realloc, 5 Free, 6 GetSize, 7 DidAlloc,
// 8 HeapMinimize).
TEST(TaskAllocatorTest, SlotsAreInDeclarationOrder) {
  IMalloc* m = task_malloc();
  // The first word of the object is the pointer to its table of functions. The casts below call
  // the entries as plain functions that take the object as first argument, which matches how
  // member functions are called on this platform. Moving a declaration in IMalloc or IUnknown
  // breaks these calls.
  void** table = *reinterpret_cast<void***>(m);
  using QueryFn = HRESULT (*)(IMalloc*, REFIID, void**);
  using AddRefFn = ULONG (*)(IMalloc*);
  using AllocFn = void* (*)(IMalloc*, SIZE_T);
  using ReallocFn = void* (*)(IMalloc*, void*, SIZE_T);
  using FreeFn = void (*)(IMalloc*, void*);
  using GetSizeFn = SIZE_T (*)(IMalloc*, void*);
  using DidAllocFn = int (*)(IMalloc*, void*);
  using MinimizeFn = void (*)(IMalloc*);

  void* out = nullptr;
  EXPECT_EQ(reinterpret_cast<QueryFn>(table[0])(m, IID_IMalloc, &out), S_OK);
  EXPECT_EQ(out, m);
  ULONG refs = reinterpret_cast<AddRefFn>(table[1])(m);
  // The count is at least 1 before the call, so AddRef answers at least 2, and the Release in slot
  // 2 can then really go down by one.
  EXPECT_GE(refs, 2u);
  // AddRef and Release have the same signature, so one function type serves both slots.
  EXPECT_EQ(reinterpret_cast<AddRefFn>(table[2])(m), refs - 1);
  void* p = reinterpret_cast<AllocFn>(table[3])(m, 24);
  ASSERT_NE(p, nullptr);
  p = reinterpret_cast<ReallocFn>(table[4])(m, p, 48);
  ASSERT_NE(p, nullptr);
  EXPECT_GE(reinterpret_cast<GetSizeFn>(table[6])(m, p), 48u);
  EXPECT_EQ(reinterpret_cast<GetSizeFn>(table[6])(m, nullptr), static_cast<SIZE_T>(-1));
  EXPECT_EQ(reinterpret_cast<DidAllocFn>(table[7])(m, nullptr), -1);
  reinterpret_cast<FreeFn>(table[5])(m, p);
  reinterpret_cast<MinimizeFn>(table[8])(m);
}

// Eight threads each take a reference and drop two, 2000 times, which keeps pushing the shared
// count against its floor while blocks are allocated, resized and freed.
TEST(TaskAllocatorTest, ThreadsShareTheAllocatorSafely) {
  IMalloc* m = task_malloc();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 2000; ++i) {
        IMalloc* mine = nullptr;
        if (CoGetMalloc(1, &mine) != S_OK) return;
        // Sizes run from 16 to 79 bytes, so the threads do not all ask for the same size.
        auto* p = static_cast<unsigned char*>(mine->Alloc(static_cast<SIZE_T>(16 + i % 64)));
        if (p) {
          p[0] = static_cast<unsigned char>(t);
          void* q = CoTaskMemRealloc(p, 128);
          // If the resize fails, p is still allocated and must be the one freed.
          CoTaskMemFree(q ? q : p);
        }
        mine->Release();
        mine->Release();  // one too many, on purpose
      }
    });
  }
  for (auto& th : threads) th.join();
  // Whatever order the threads ran in, the count cannot be below 1, so one more reference gives at
  // least 2.
  EXPECT_GE(m->AddRef(), 2u);
  m->Release();
}

}  // namespace
