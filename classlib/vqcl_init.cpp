#include "classlib/vqcl_init.h"

#include <atomic>
#include <clocale>

#include "classlib/class_registry.h"
#include "classlib/class_table.h"
#include "classlib/com_barrier.h"
#include "classlib/exception.h"
#include "classlib/global_lock.h"
#include "classlib/net/socket_result.h"
#include "classlib/out_of_memory_exception.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/text/charset/code_page_table.h"
#include "classlib/text/charset/codec_registry.h"
#include "core/vq_sync.h"

namespace vq::detail {

namespace {

// The start count: only 0 -> 1 builds and only 1 -> 0 tears down.
std::atomic<int32_t> g_startCount{0};
// An integer (-1 is VQ_NO_HANDLE), so that it is constant-initialised: a module that
// links the library statically and starts it from its own load-time constructor runs
// before this file's dynamic initialisation, which would otherwise wipe the lock.
constinit std::atomic<intptr_t> g_globalLock{-1};
// The handler that was installed before start-up, put back at shut-down.
VQNewHandler g_keptHandler = nullptr;
bool g_handlerInstalled = false;

void outOfMemoryHandler() { throw OutOfMemoryException(); }

}  // namespace

VQHANDLE globalLock() { return reinterpret_cast<VQHANDLE>(g_globalLock.load(std::memory_order_acquire)); }

void setGlobalLock(VQHANDLE lock) { g_globalLock.store(reinterpret_cast<intptr_t>(lock), std::memory_order_release); }

GlobalLockGuard::GlobalLockGuard() : m_lock(globalLock()) {
  if (m_lock != VQ_NO_HANDLE) check(VQMutexAcquire(m_lock));
}

GlobalLockGuard::~GlobalLockGuard() {
  if (m_lock != VQ_NO_HANDLE) VQMutexRelease(m_lock);
}

}  // namespace vq::detail

using namespace vq::detail;

HRESULT VQCLLibInit() {
  if (g_startCount.fetch_add(1, std::memory_order_acq_rel) > 0) return S_OK;
  // A failure leaves the count raised: the caller's matching VQCLLibUninit undoes
  // whatever was made.
  return vq::comBarrier([] {
    std::setlocale(LC_ALL, "");
    // Numbers are written and read in the "C" form whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    g_keptHandler = VQSetNewHandler(&outOfMemoryHandler);
    g_handlerInstalled = true;
    VQHANDLE lock = VQ_NO_HANDLE;
    vq::check(VQMutexCreate("VQCL::g_pGlobalLock", 0, &lock));
    setGlobalLock(lock);
    vq::ClassRegistry::registerClasses(classTable());
    vq::text::charset::CodecRegistry::registerBuiltinCodecs();
    vq::text::charset::CodePageTable::buildCodePageTable();
  });
}

HRESULT VQCLLibUninit() {
  int32_t count = g_startCount.load(std::memory_order_acquire);
  do {
    if (count <= 0) return E_FAIL;
  } while (!g_startCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
  if (count != 1) return S_OK;

  HRESULT result = vq::comBarrier([] {
    vq::text::charset::CodePageTable::destroy();
    vq::text::charset::CodecRegistry::destroy();
    vq::ClassRegistry::destroy();
    if (HRESULT sockets = vq::net::shutdownSockets(); sockets < 0) {
      throw vq::Exception(vq::String(u"VQCLLibUninit ") + vq::net::socketResultText(sockets));
    }
  });
  // The lock and the handler go whatever failed before: a handler left pointing into
  // an unloaded module would be jumped to by the next allocation failure.
  auto lock = reinterpret_cast<VQHANDLE>(g_globalLock.exchange(-1, std::memory_order_acq_rel));
  if (lock != VQ_NO_HANDLE) {
    HRESULT destroyed = VQMutexDestroy(lock);
    if (destroyed < 0 && result >= 0) result = destroyed;
  }
  if (g_handlerInstalled) {
    g_handlerInstalled = false;
    // Put the kept handler back only while ours is still the current one: a handler
    // installed after ours (another module's) stays.
    VQNewHandler current = VQSetNewHandler(g_keptHandler);
    if (current != &outOfMemoryHandler) VQSetNewHandler(current);
    g_keptHandler = nullptr;
  }
  return result;
}
