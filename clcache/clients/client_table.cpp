/*
 * Builds what all client lookups share: the bucket heads, the record pool, the mutexes and a
 * generation counter for walks that wait on a state change. The constructor returns no error, so a
 * caller has to ask ready() before using the table. A walk should read stateGeneration() before it
 * inspects the records and pass that value to waitForStateChange(), so that a change in between
 * ends the wait at once. The block size calculation stands apart and uses no table state.
 */
#include "clcache/clients/client_table.h"

#include <span>
#include <thread>

#include "clcache/files/format/fcr_format.h"
#include "clcache/support/messages/memory_tags.h"
#include "clcache/support/pools/pool_api.h"
#include "core/vq_sync.h"

namespace {
constexpr uint64_t kBlockLimit = (uint64_t(1) << 32) - 16;
constexpr uint32_t kYieldRounds = 64;

// a + b * c, failing once any step reaches the block limit.
bool addProduct(uint64_t* total, uint64_t count, uint64_t size) {
  // Dividing first keeps the product from wrapping in 64 bits. With a count of 16 the quotient is
  // 268435455: a size of 268435456 fails here, while 268435455 passes and is refused below,
  // because its product equals the limit.
  if (count != 0 && size >= kBlockLimit / count + 1) return false;
  const uint64_t product = count * size;
  if (product >= kBlockLimit || *total + product >= kBlockLimit) return false;
  *total += product;
  return true;
}
}  // namespace

// *size is written on success alone; after a return of 1 it keeps its old value.
int VcdeSizeClientFileTable(const VcdeTableBlockSizes& parts, uint32_t* size) {
  uint64_t total = 0;
  const uint64_t extraAreas = ((parts.extraFeatureA || parts.extraFeatureB) ? 1 : 0) + (parts.extraFeatureC ? 1 : 0);
  // Must come before the + 2 below, which could wrap a huge slot count round to a small one.
  if (parts.backgroundSlots >= kBlockLimit) return 1;
  if (!addProduct(&total, 1, parts.headSize) ||
      !addProduct(&total, parts.backgroundSlots + 2, parts.backgroundRecordSize) ||
      !addProduct(&total, extraAreas, parts.extraAreaSize) ||
      !addProduct(&total, parts.clientBuckets, sizeof(VcdeClient*)) ||
      !addProduct(&total, parts.fileBuckets, sizeof(void*)))
    return 1;
  *size = uint32_t(total);
  return 0;
}

void VcdeClearClientTable(VcdeClient** buckets, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) buckets[i] = nullptr;
}

// Reads exactly 16 bytes, and bucketCount must not be 0. The result can index the buckets
// directly.
uint32_t VcdeClientBucket(const uint8_t* identity, uint32_t bucketCount) {
  return clcache::format::crc32(std::span<const uint8_t>(identity, 16)) % bucketCount;
}

VcdeClients::VcdeClients(VcdeEngineState& engineState, EngineClock& engineClock, VcdeMemoryTags* memoryTags,
                         uint32_t count, uint32_t poolCapacity)
    : engine(engineState), clock(engineClock), tags(memoryTags), capacity(poolCapacity < kVcdeClientCapacity ? poolCapacity : kVcdeClientCapacity), bucketCount(count), buckets(count, nullptr) {
  VcdeClearClientTable(buckets.data(), count);
  // Zero means unset: the default of 64 is written back into the engine's own state.
  if (engine.deadlockDepthLimit == 0) engine.deadlockDepthLimit = kVcdeDeadlockDepth;
  if (tags != nullptr) memoryTag = tags->registerTag("Clients");
  CVQHandlePool* made = nullptr;
  if (HandlePoolCreate(1, sizeof(VcdeClient), "vcde::Client pool", &made) == 0) {
    // The table counts its records against the capacity itself; the handle limit keeps
    // every client number within 16 bits however the pool grows.
    if (PoolSetGrowth(made, 2) == 0 && HandlePoolSetFirstHandle(made, 0) == 0 &&
        HandlePoolSetHandleLimit(made, kVcdeClientCapacity + 1) == 0) {
      // The pool is kept once all three settings have succeeded; otherwise it is destroyed and the
      // member stays null, which ready() reports.
      pool = made;
    } else {
      PoolDestroy(made);
    }
  }
  VQMutexCreate("vcde::ClientList.Mutex", 0, &listMutex);
  VQMutexCreate("vcde::InternalWaitingFor List Mutex", 0, &waitingForMutex);
  VQMutexCreate("vcde::Background mutex", 0, &backgroundMutex);
}

VcdeClients::~VcdeClients() {
  if (pool != nullptr) PoolDestroy(pool);
  VQMutexDestroy(listMutex);
  VQMutexDestroy(waitingForMutex);
  VQMutexDestroy(backgroundMutex);
}

void VcdeClients::lockList() { VQMutexAcquire(listMutex); }
void VcdeClients::unlockList() { VQMutexRelease(listMutex); }

void VcdeClients::noteStateChange() {
  {
    // The count changes under the mutex, so a waiter cannot test the old value and then sleep
    // through the notification.
    std::lock_guard<std::mutex> lock(stateMutex_);
    ++generation_;
  }
  stateChanged_.notify_all();
}

uint64_t VcdeClients::stateGeneration() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return generation_;
}

void VcdeClients::waitForStateChange(uint32_t round, uint64_t generation) {
  // Rounds 0 to 63 yield and return whether or not anything changed, so the caller must look at
  // the record again after each call.
  if (round < kYieldRounds) {
    std::this_thread::yield();
    return;
  }
  std::unique_lock<std::mutex> lock(stateMutex_);
  stateChanged_.wait(lock, [&] { return generation_ != generation; });
}
