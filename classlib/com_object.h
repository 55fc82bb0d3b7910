// vq::ComObject: the reference-counted root of every class-library object.
//
// Owns nothing but its count and a pointer to the component module that made it
// (not owned; null for objects made directly with new). The count starts at 0 and
// changes only by atomic increment and decrement, so references may be added and
// dropped from any thread; the thread whose Release reaches 0 deletes the object.
// While the count is above 0 the owner module's lock count holds one for it.
// Objects are allocated with the core's shared allocator, so an object made in one
// module may be freed from another. Nothing here blocks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "classlib/pcom/interface_data.h"
#include "classlib/unknown.h"
#include "classlib/vqcl_api.h"

namespace vq {

namespace pcom {
class Module;
}

class VQCL_API ComObject : public IVQUnknown {
 public:
  ComObject() = default;
  // A copy is a fresh object: count 0, no owner; nothing of the source is copied.
  ComObject(const ComObject&) : ComObject() {}
  ComObject& operator=(const ComObject&) { return *this; }
  virtual ~ComObject();

  HRESULT QueryInterface(const IID& iid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  // The bodies of AddRef and Release, callable without going through the interface.
  uint32_t InternalAddRef();
  uint32_t InternalRelease();

  // The map of vq::ComObject: IVQUnknown at the object itself.
  static const pcom::InterfaceData* GetComIntfMap();

  // The defaults of a class-table row's last two getters: a class that declares
  // neither has no version-independent program identifier and no object version.
  static const char16_t* GetComVersionIndependentProgID() { return nullptr; }
  static const char16_t* GetComObjectVersion() { return nullptr; }

  // Set by the class factory that makes the object, before its first reference.
  void setOwnerModule(pcom::Module* module) { m_ownerModule = module; }
  pcom::Module* getOwnerModule() const { return m_ownerModule; }
  // The current count; for diagnostics and tests.
  int32_t getRefCount() const { return m_refCount.load(std::memory_order_acquire); }

  // Every object lives in the core's shared allocator.
  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;
  static void* operator new(std::size_t, void* place) noexcept { return place; }
  static void operator delete(void*, void*) noexcept {}

 private:
  std::atomic<int32_t> m_refCount{0};
  pcom::Module* m_ownerModule = nullptr;
};

}  // namespace vq
