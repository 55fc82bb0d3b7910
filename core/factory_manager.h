// The cache of class objects of in-process components: class identifier -> the class
// object its server library gave (one reference) and that library's handle, ordered by
// the identifiers' 16 bytes. Guarded by the recursive core mutex
// "CVQFactoryManager::m_mapMutex", held across a whole look-up (library load and
// DllGetClassObject included), so two threads never load one class twice. One instance
// per process, made at start-up; destroying it releases every cached object and
// closes its library.
#pragma once

#include "core/mutex.h"

namespace vq::core {

class CVQFactoryManager {
 public:
  explicit CVQFactoryManager(CVQMutexProvider& provider);
  ~CVQFactoryManager();
  CVQFactoryManager(const CVQFactoryManager&) = delete;
  CVQFactoryManager& operator=(const CVQFactoryManager&) = delete;

  // The class object of `clsid` asked for `iid`, loading and caching it on first use.
  VQRESULT getClassObject(const CLSID& clsid, const IID& iid, void** object);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace vq::core
