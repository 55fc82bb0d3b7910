#include "core/factory_manager.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/com_interfaces.h"
#include "core/core_error.h"
#include "core/vq_com.h"
#include "core/vq_library.h"
#include "core/vq_registry.h"

namespace vq::core {
namespace {

// One cached class object with the library it came from. The library is closed only
// after the object's last reference from here is released, since Release runs its code.
class CVQFactoryData : public CVQCoreRefCounted {
 public:
  CVQFactoryData(IComUnknown* object, VQHANDLE library) : object_(object), library_(library) {}
  VQ_CALLS_COMPONENTS ~CVQFactoryData() override {
    object_->Release();
    VQLibClose(library_);
  }
  IComUnknown* object() const { return object_; }

 private:
  IComUnknown* object_;  // one reference, ours
  VQHANDLE library_;     // one open, ours
};

// Identifiers in the order of their 16 bytes compared as unsigned bytes (memcmp).
struct ClsidLess {
  bool operator()(const CLSID& a, const CLSID& b) const { return std::memcmp(&a, &b, sizeof(CLSID)) < 0; }
};
static_assert(sizeof(CLSID) == 16);

// "C:\..." or "Z:\...": the only server paths loaded. A bare name would be searched
// for in folders the registry's writer does not choose.
bool absolute_windows_path(const char16_t* path) {
  char16_t drive = path[0];
  bool letter = (drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z');
  return letter && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/');
}

// The server library registered for the class, or false when there is none usable.
bool server_path(const CLSID& clsid, std::vector<char16_t>& path) {
  char16_t text[VQ_GUID_BUFFER_SIZE];
  if (VQComStringFromGUID(&clsid, text, VQ_GUID_BUFFER_SIZE) < 0) return false;
  std::u16string key = u"CLSID\\";
  key += text;
  key += u"\\InprocServer32";
  // Host paths (build trees among them) may be longer than Windows' 260 characters.
  constexpr size_t kUnits = 4096 + 1;
  path.assign(kUnits, 0);
  uint32_t size = static_cast<uint32_t>(kUnits * sizeof(char16_t));
  uint32_t type = 0;
  if (VQRegistryGetValue(VQ_REG_CLASSES_ROOT, key.c_str(), u"", &type, path.data(), &size) < 0) return false;
  if (type != VQ_REG_TEXT) return false;
  path[kUnits - 1] = 0;
  return absolute_windows_path(path.data());
}

}  // namespace

struct CVQFactoryManager::Impl {
  CVQMutex* mutex = nullptr;                              // "CVQFactoryManager::m_mapMutex"
  std::map<CLSID, CVQFactoryData*, ClsidLess> factories;  // one reference each; guarded by mutex
};

CVQFactoryManager::CVQFactoryManager(CVQMutexProvider& provider) : impl_(new Impl) {
  VQRESULT r = provider.create("CVQFactoryManager::m_mapMutex", 0, &impl_->mutex);
  if (r < 0) {
    delete impl_;
    throw EVQCoreException(r);
  }
}

CVQFactoryManager::~CVQFactoryManager() {
  impl_->mutex->dropReference();
  for (auto& [clsid, data] : impl_->factories) data->dropReference();
  delete impl_;
}

VQ_CALLS_COMPONENTS VQRESULT CVQFactoryManager::getClassObject(const CLSID& clsid, const IID& iid, void** object) {
  *object = nullptr;
  // Held across the load and DllGetClassObject so that one class is loaded once; it is
  // recursive, so a component that activates another while it starts does not block.
  MutexLock lock(impl_->mutex);

  auto found = impl_->factories.find(clsid);
  if (found != impl_->factories.end()) return found->second->object()->QueryInterface(iid, object);

  std::vector<char16_t> path;
  if (!server_path(clsid, path)) return REGDB_E_CLASSNOTREG;

  VQHANDLE library = VQ_NO_HANDLE;
  if (VQRESULT r = VQLibOpen(path.data(), &library); r < 0) return r;
  void* entry = nullptr;
  VQRESULT r = VQLibGetSymbol(library, u"DllGetClassObject", &entry);
  void* given = nullptr;
  if (r >= 0) r = reinterpret_cast<DllGetClassObjectFunction>(entry)(&clsid, &iid, &given);
  // A component that reports success without an object gave nothing to cache.
  if (r >= 0 && !given) r = E_NOINTERFACE;
  if (r < 0) {
    VQLibClose(library);
    return r;
  }

  auto* factory = static_cast<IComUnknown*>(given);
  CVQFactoryData* data;
  try {
    data = new CVQFactoryData(factory, library);
  } catch (...) {
    factory->Release();
    VQLibClose(library);
    throw;
  }
  try {
    // A component that activated its own class while it started made an entry
    // meanwhile; the newer one replaces it.
    auto [at, inserted] = impl_->factories.try_emplace(clsid, data);
    if (!inserted) {
      CVQFactoryData* older = at->second;
      at->second = data;
      older->dropReference();
    }
  } catch (...) {
    data->dropReference();
    throw;
  }
  factory->AddRef();  // the caller's reference; the cache keeps the one it was given
  *object = factory;
  return 0;
}

}  // namespace vq::core
