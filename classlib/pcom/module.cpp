/*
 * Hands out class factories from a static table that ends at a row with a null clsid, and writes
 * or deletes the registry keys of its rows. A request walks the table to the matching row, which
 * has its factory made on first use and afterwards answers from the cached pointer. The table
 * keeps one reference of its own to each cached factory until the module is destroyed. Registry
 * work goes row by row through virtual methods, so a derived module can add keys for each class.
 */
#include "classlib/pcom/module.h"

#include <vector>

#include "classlib/com_barrier.h"
#include "classlib/pcom/class_factory_interface.h"
#include "classlib/pcom/class_keys.h"
#include "classlib/pcom/interface_data.h"
#include "classlib/string.h"
#include "classlib/sync/scoped_lock.h"
#include "classlib/sync/thread.h"
#include "classlib/util/registry_key.h"
#include "core/vq_registry.h"
#include "platform/win32/library.h"

namespace vq::pcom {

namespace {

// Host paths (build trees among them) are longer than Windows' 260 characters: the
// limit is the host's PATH_MAX.
constexpr DWORD kModulePathUnits = 4096;

// The getter's text; a missing getter or an empty text is none.
const char16_t* textOf(TextGetter getter) {
  const char16_t* text = getter ? getter() : nullptr;
  return text && *text ? text : nullptr;
}

void setDefault(const util::RegistryKey& key, const String& text) { key.setString(String(), text); }

}  // namespace

Module::Module(ClassData* classTable) : m_classTable(classTable), m_lock("vq::pcom::Module::m_lock", 0) {}

Module::~Module() {
  if (!m_classTable) return;
  for (ClassData* row = m_classTable; row->clsid; ++row) {
    // The exchange leaves null behind, so a later module over the same static table makes a fresh
    // factory instead of finding a released pointer.
    if (IVQUnknown* factory = row->cachedFactory.exchange(nullptr, std::memory_order_acq_rel)) factory->Release();
  }
}

HRESULT Module::CanUnloadNow() {
  return getLockCount() != 0 || exec::Thread::getLiveCount() > 0 ? S_FALSE : S_OK;
}

HRESULT Module::GetClassObject(const CLSID& clsid, const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!m_classTable) return CLASS_E_CLASSNOTAVAILABLE;
  // The row that serves the class answers, also with a failure: asking on would turn
  // "no such interface" into "no such class".
  for (ClassData* row = m_classTable; row->clsid; ++row) {
    HRESULT result = GetClassObjectFromEntry(clsid, iid, object, row);
    if (result != CLASS_E_CLASSNOTAVAILABLE) return result;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT Module::GetClassObjectFromEntry(const CLSID& clsid, const IID& iid, void** object, ClassData* row) {
  // The class is compared before the out pointer is checked: a foreign clsid with a null object
  // gives CLASS_E_CLASSNOTAVAILABLE here, not E_POINTER.
  if (!row || !row->clsid || !sameIID(clsid, *row->clsid)) return CLASS_E_CLASSNOTAVAILABLE;
  if (!object) return E_POINTER;
  *object = nullptr;
  // This acquire pairs with the release store below: a thread that sees the pointer also sees the
  // finished factory, and needs no lock.
  IVQUnknown* factory = row->cachedFactory.load(std::memory_order_acquire);
  if (!factory) {
    HRESULT made = comBarrier([&]() -> HRESULT {
      // Held across the creator call, so two threads that both found the cache empty make one
      // factory: the second waits, then finds the pointer in the check below.
      sync::ScopedLock hold(&m_lock);
      if (row->cachedFactory.load(std::memory_order_relaxed)) return S_OK;  // made meanwhile
      if (!row->factoryCreator) return CLASS_E_CLASSNOTAVAILABLE;
      void* fresh = nullptr;
      // Asks for IVQUnknown whatever the caller wanted, since that is the type cached. A request
      // for an interface the factory lacks therefore still leaves a cached factory behind.
      HRESULT result = row->factoryCreator(this, row->instanceCreator, IID_IVQUnknown, &fresh);
      if (result < 0) return result;
      // Success without a factory gives nothing to cache.
      if (!fresh) return CLASS_E_CLASSNOTAVAILABLE;
      // The reference the creator returned becomes the table's own; the destructor releases it.
      row->cachedFactory.store(static_cast<IVQUnknown*>(fresh), std::memory_order_release);
      return result;
    });
    factory = row->cachedFactory.load(std::memory_order_acquire);
    // A failed creation stores nothing, so the next request runs the creator again.
    if (!factory) return made < 0 ? made : CLASS_E_CLASSNOTAVAILABLE;
  }
  return factory->QueryInterface(iid, object);
}

HRESULT Module::RegisterServer(const char16_t* modulePath) {
  if (!modulePath) return E_POINTER;
  if (!m_classTable) return S_OK;
  for (const ClassData* row = m_classTable; row->clsid; ++row) {
    if (HRESULT result = RegisterClass(row, modulePath); result < 0) return result;
  }
  return S_OK;
}

HRESULT Module::UnregisterServer() {
  if (!m_classTable) return S_OK;
  for (const ClassData* row = m_classTable; row->clsid; ++row) {
    if (HRESULT result = UnregisterClass(row); result < 0) return result;
  }
  return S_OK;
}

HRESULT Module::RegisterClass(const ClassData* row, const char16_t* modulePath) {
  if (!row || !modulePath) return E_POINTER;
  if (!row->clsid) return E_INVALIDARG;
  return comBarrier([&] {
    String clsid = detail::classIdText(*row->clsid);
    const char16_t* progID = textOf(row->progIDGetter);
    // Read without textOf because a description is written even when there is none: a missing
    // getter, a null and an empty text all become the empty default value.
    const char16_t* given = row->descriptionGetter ? row->descriptionGetter() : nullptr;
    String description = given ? String(given) : String();
    String progIDText = progID ? String(progID) : String();
    if (progID) {
      util::RegistryKey progIDKey(VQ_REG_CLASSES_ROOT, progIDText);
      setDefault(progIDKey, description);
      setDefault(progIDKey.getSubKey(String(u"CLSID")), clsid);
    }
    util::RegistryKey classKey = detail::classKey(*row->clsid);
    // Without a program identifier the class key still gets a default value, the empty text.
    setDefault(classKey, progIDText);
    if (progID) setDefault(classKey.getSubKey(String(u"ProgID")), progIDText);
    if (const char16_t* vip = textOf(row->versionIndependentProgIDGetter)) {
      util::RegistryKey vipKey(VQ_REG_CLASSES_ROOT, String(vip));
      setDefault(vipKey, description);
      setDefault(vipKey.getSubKey(String(u"CLSID")), clsid);
      setDefault(vipKey.getSubKey(String(u"CurVer")), progIDText);
      setDefault(classKey.getSubKey(String(u"VersionIndependentProgID")), String(vip));
    }
  });
}

HRESULT Module::UnregisterClass(const ClassData* row) {
  if (!row) return E_POINTER;
  if (!row->clsid) return E_INVALIDARG;
  return comBarrier([&] {
    if (const char16_t* progID = textOf(row->progIDGetter)) {
      // The order is progid, class key, vip. When this first deletion fails, the other two keys
      // stay.
      util::RegistryKey(VQ_REG_CLASSES_ROOT, String(progID)).deleteKey();
    }
    detail::classKey(*row->clsid).deleteKey();
    if (const char16_t* vip = textOf(row->versionIndependentProgIDGetter)) {
      util::RegistryKey(VQ_REG_CLASSES_ROOT, String(vip)).deleteKey();
    }
  });
}

HRESULT Module::RegisterServer(HMODULE module) {
  return comBarrier([&] {
    std::vector<char16_t> path(kModulePathUnits, 0);
    DWORD length = GetModuleFileNameW(module, path.data(), kModulePathUnits);
    // A name cut short (the answer is the buffer's size) is no name.
    if (length == 0 || length >= kModulePathUnits) return E_FAIL;
    // The char16_t pointer selects the virtual overload, so a DllModule also writes its
    // InprocServer32 keys on this way.
    return RegisterServer(path.data());
  });
}

}  // namespace vq::pcom
