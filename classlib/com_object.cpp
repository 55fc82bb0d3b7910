/*
 * Implements the shared reference count, interface look-up and allocation of class-library
 * objects. The count also drives the owner module's: going from 0 to 1 takes one module reference,
 * and returning to 0 gives it back and deletes the object.
 */
#include "classlib/com_object.h"

#include "classlib/pcom/module.h"
#include "core/vq_core.h"

namespace vq {

ComObject::~ComObject() = default;

HRESULT ComObject::QueryInterface(const IID& iid, void** object) {
  return pcom::QueryInterfaceMap(GetComIntfMap(), this, iid, object);
}

uint32_t ComObject::AddRef() { return InternalAddRef(); }

uint32_t ComObject::Release() { return InternalRelease(); }

uint32_t ComObject::InternalAddRef() {
  int32_t count = m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
  // The owner module stays loaded while any of its objects is referenced.
  if (count == 1 && m_ownerModule) m_ownerModule->AddRef();
  return static_cast<uint32_t>(count);
}

uint32_t ComObject::InternalRelease() {
  // Release ordering publishes this thread's writes to the object, and acquire ordering makes them
  // visible to the thread that reaches 0 before it deletes.
  int32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count != 0) return static_cast<uint32_t>(count);
  if (m_ownerModule) m_ownerModule->Release();
  delete this;
  return 0;
}

const pcom::InterfaceData* ComObject::GetComIntfMap() {
  static constexpr pcom::InterfaceData map[] = {
      {&IID_IVQUnknown, pcom::kInterfaceOffset, 0},
      pcom::endOfMap(),
  };
  return map;
}

void* ComObject::operator new(std::size_t size) { return vqcore::operator new(size); }

void ComObject::operator delete(void* block) noexcept { vqcore::operator delete(block); }

}  // namespace vq
