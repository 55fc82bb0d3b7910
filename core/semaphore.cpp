// Core semaphores: a stand-in kernel semaphore of at most 0x7FFF units. With the
// cross-process flag it is the stand-in's named kind, "SEM:" + name, which every
// process of the user and the stand-in root reaches; without it it has no name.
#include "core/core_error.h"
#include "core/kernel_object_record.h"
#include "core/vq_sync.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/semaphores.h"
#include "platform/win32/waits.h"

namespace {

using vq::core::guarded;
using vq::core::record_of;

constexpr LONG kMaximumCount = 0x7FFF;

}  // namespace

VQRESULT VQSemaphoreCreate(int32_t initial, const char* name, uint32_t flags, VQHANDLE* semaphore) {
  return guarded([&]() -> VQRESULT {
    if (!semaphore) return E_INVALIDARG;
    *semaphore = VQ_NO_HANDLE;
    std::u16string os_name;
    const bool named = (flags & VQ_SEMAPHORE_CROSS_PROCESS) != 0;
    if (named) os_name = u"SEM:" + vq::core::wide_from_ansi(name);
    // A name that exists already is opened: the initial count applies only at creation.
    HANDLE native = CreateSemaphoreW(nullptr, initial, kMaximumCount, named ? os_name.c_str() : nullptr);
    vq::core::store_new_record(native, name, flags, semaphore);
    return 0;
  });
}

VQRESULT VQSemaphorePost(VQHANDLE semaphore) {
  return guarded([&]() -> VQRESULT {
    // Past the maximum the stand-in answers ERROR_TOO_MANY_POSTS, which gives E_FAIL.
    if (!ReleaseSemaphore(record_of(semaphore).native(), 1, nullptr)) vq::core::throw_last_error();
    return 0;
  });
}

VQRESULT VQSemaphoreWait(VQHANDLE semaphore) {
  return guarded([&]() -> VQRESULT {
    switch (WaitForSingleObject(record_of(semaphore).native(), INFINITE)) {
      case WAIT_OBJECT_0:
        return 0;
      case WAIT_FAILED:
        vq::core::throw_last_error();
      default:
        return E_FAIL;
    }
  });
}

VQRESULT VQSemaphoreTryWait(VQHANDLE semaphore) {
  return guarded([&]() -> VQRESULT {
    switch (WaitForSingleObject(record_of(semaphore).native(), 0)) {
      case WAIT_OBJECT_0:
        return 0;
      case WAIT_FAILED:
        vq::core::throw_last_error();
      default:  // the count was 0
        return E_FAIL;
    }
  });
}

VQRESULT VQSemaphoreGetValue(VQHANDLE semaphore, int32_t* value) {
  return guarded([&]() -> VQRESULT {
    if (!value) return E_INVALIDARG;
    // The kernel semaphore does not tell its count; -1 says so.
    *value = -1;
    record_of(semaphore);
    return 0;
  });
}

VQRESULT VQSemaphoreDestroy(VQHANDLE semaphore) {
  return guarded([&] { return vq::core::destroy_record(semaphore); });
}
