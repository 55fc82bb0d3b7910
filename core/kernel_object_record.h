// The record behind a core semaphore, event or gate handle: the stand-in's kernel
// handle, the name (8-bit text, as the caller gave it) and the creation flags.
//
// The record owns its kernel handle and closes it when it is destroyed; the core
// handle is the record's address. A record lives until its destroy call, after which
// no thread may use the handle. The record itself holds no lock: its fields never
// change after creation, and the kernel object is thread-safe, so any thread may use
// a live record. Nothing here blocks.
#pragma once

#include <cstdint>
#include <string>

#include "core/vq_core.h"

namespace vq::core {

class KernelObjectRecord {
 public:
  // Takes ownership of `native` (a valid stand-in handle). A null name is kept as "".
  KernelObjectRecord(HANDLE native, const char* name, uint32_t flags);
  ~KernelObjectRecord();
  KernelObjectRecord(const KernelObjectRecord&) = delete;
  KernelObjectRecord& operator=(const KernelObjectRecord&) = delete;

  // Core objects live in the shared allocator, like every object of the system.
  static void* operator new(std::size_t size) { return vqcore::operator new(size); }
  static void operator delete(void* block) noexcept { vqcore::operator delete(block); }

  HANDLE native() const { return native_; }
  const std::string& name() const { return name_; }
  uint32_t flags() const { return flags_; }

  // Closes the kernel handle now; false with the last error set when the stand-in
  // refused. The destructor then closes nothing.
  bool close();

 private:
  HANDLE native_;
  std::string name_;
  uint32_t flags_;
};

// Wraps a freshly made kernel handle in a record and stores it in `*out`. A null
// `native` (the stand-in refused) throws EVQCoreException with the last error's code.
// When the record cannot be made the handle is closed and std::bad_alloc goes on.
void store_new_record(HANDLE native, const char* name, uint32_t flags, VQHANDLE* out);

// The record behind a handle; throws EVQCoreException(E_HANDLE) for null and
// VQ_NO_HANDLE.
KernelObjectRecord& record_of(VQHANDLE handle);

// The destroy entry points' body: null does nothing (0), VQ_NO_HANDLE answers
// E_HANDLE; otherwise the kernel handle is closed and the record freed (0, or the
// code of a refused close).
VQRESULT destroy_record(VQHANDLE handle);

// 8-bit text (the ANSI code page) as the wide text the stand-in takes; null is "".
std::u16string wide_from_ansi(const char* text);

}  // namespace vq::core
