// The fixture component library of the activation tests (see fixture_component.h).
#include "core/testing/fixture_component.h"

#include <atomic>
#include <cstring>
#include <mutex>

// C linkage keeps the exported name unmangled and default visibility keeps it in the dynamic
// symbol table, so that GetProcAddress can find it by its plain name.
#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

namespace vq::core::testing {
namespace {

// Counters are plain atomics: trivially destructible, so they stay readable while the
// process exits after the library's static objects are gone.
std::atomic<int32_t> class_object_requests{0};
std::atomic<int32_t> factories_alive{0};
std::atomic<int32_t> factory_references{0};
std::atomic<int32_t> instances_created{0};
std::atomic<int32_t> instances_alive{0};
std::atomic<FixtureActivator> activator{nullptr};

// A bytewise comparison is enough because a GUID has no padding.
bool same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

class Instance final : public IFixtureObject {
 public:
  // The increment answers the new value, so the first object gets 1. The created count never goes
  // down, so a number is not used again after its object dies.
  Instance() : serial_(++instances_created) { ++instances_alive; }

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    if (same(iid, IID_IUnknown) || same(iid, IID_IFixtureObject)) {
      AddRef();
      *object = static_cast<IFixtureObject*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    // The decision rests on this local copy: once the count is lowered, another thread may delete
    // the object, and after the delete below refs_ is gone as well.
    uint32_t left = --refs_;
    if (left == 0) {
      --instances_alive;
      delete this;
    }
    return left;
  }
  int32_t Serial() override { return serial_; }

 private:
  std::atomic<uint32_t> refs_{1};
  int32_t serial_;
};

class Factory final : public IComClassFactory {
 public:
  Factory() {
    ++factories_alive;
    // Counts the reference that refs_ starts with, so that the total matches the sum over the live
    // factories.
    ++factory_references;
  }

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    if (same(iid, IID_IUnknown) || same(iid, IID_IClassFactory)) {
      AddRef();
      *object = static_cast<IComClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override {
    ++factory_references;
    return ++refs_;
  }
  // Reads nothing but the factory and the counters: the last Release may come from
  // the core after this library's static objects are destroyed.
  uint32_t Release() override {
    --factory_references;
    uint32_t left = --refs_;
    if (left == 0) {
      --factories_alive;
      delete this;
    }
    return left;
  }
  HRESULT CreateInstance(IComUnknown* outer, const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* instance = new Instance;
    HRESULT r = instance->QueryInterface(iid, object);
    // Drops the reference the object was born with. After a successful query the count goes 1, 2,
    // 1 and the caller owns what is left; after a refused one it goes 1, 0 and the object is
    // deleted, though its serial number is spent.
    instance->Release();
    return r;
  }
  HRESULT LockServer(int16_t) override { return S_OK; }

 private:
  std::atomic<uint32_t> refs_{1};
};

// The library's class table: the first reference of each factory, dropped at unload.
struct Module {
  std::mutex lock;
  Factory* counter = nullptr;  // guarded by lock
  Factory* nested = nullptr;   // guarded by lock

  ~Module() {
    if (counter) counter->Release();
    if (nested) nested->Release();
  }
};
Module module;

}  // namespace
}  // namespace vq::core::testing

using namespace vq::core::testing;

FIXTURE_EXPORT HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** object) {
  // Counted before any check, so refused requests show in the statistics too.
  ++class_object_requests;
  if (!object) return E_POINTER;
  *object = nullptr;
  Factory** slot = nullptr;
  if (same(*clsid, CLSID_FixtureCounter)) {
    slot = &module.counter;
  } else if (same(*clsid, CLSID_FixtureNested)) {
    // Runs before the lock is taken: the activator may come back into this function on the same
    // thread, and a std::mutex cannot be locked twice by one thread.
    if (FixtureActivator activate = activator.load()) {
      if (HRESULT r = activate(); r < 0) return r;
    }
    slot = &module.nested;
  } else {
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  std::lock_guard guard(module.lock);
  // Made once, under the lock, and kept in the slot with its first reference. The query below adds
  // the caller's, so a first successful request leaves the count at 2.
  if (!*slot) *slot = new Factory;
  return (*slot)->QueryInterface(*iid, object);
}

// Each counter is loaded on its own, so the figures fit together only while no other thread is
// using the library.
FIXTURE_EXPORT void fixture_stats(FixtureStats* stats) {
  stats->class_object_requests = class_object_requests.load();
  stats->factories_alive = factories_alive.load();
  stats->factory_references = factory_references.load();
  stats->instances_created = instances_created.load();
  stats->instances_alive = instances_alive.load();
}

// Null removes the activator, and nested requests then go straight to the factory.
FIXTURE_EXPORT void fixture_set_activator(FixtureActivator activate) { activator.store(activate); }
