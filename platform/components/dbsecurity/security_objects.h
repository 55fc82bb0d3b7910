// The objects behind dbsecurity.h: the proxy creator, its context objects and the
// security manager with its second interface.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "classlib/object.h"
#include "platform/components/dbsecurity/dbsecurity.h"
#include "platform/components/dbsecurity/security_script.h"

namespace velqor::dbsecurity {

// The second interface of the manager: nothing of it is called.
struct IDbCsiManagerSecond : IVQUnknown {
  // Takes the first place after the inherited IVQUnknown methods; Manager answers it with
  // E_NOTIMPL.
  virtual HRESULT Reserved3() = 0;

 protected:
  // Protected, so code that holds just this interface cannot delete the object and has to let go
  // of it by Release.
  ~IDbCsiManagerSecond() = default;
};

// The properties of a context, reached by the proxy creator that made it.
struct ICsiContext : IVQUnknown {
  // Both strings are std::u16string, which cannot be built from a null pointer: a caller that
  // starts from raw char16_t pointers must deal with null before it gets here.
  virtual void SetProperty(const std::u16string& name, const std::u16string& value) = 0;
  // Returns a copy, so the caller's string stays valid when a later SetProperty replaces the
  // stored one.
  virtual std::u16string Property(const std::u16string& name) = 0;

 protected:
  ~ICsiContext() = default;
};

class CsiContext : public vq::Object, public ICsiContext {
 public:
  VQ_DECLARE_INTERFACE_MAP()
  void SetProperty(const std::u16string& name, const std::u16string& value) override;
  std::u16string Property(const std::u16string& name) override;

 private:
  // Not mutable, so a const method could not lock it; this is why Property is declared without
  // const.
  std::mutex mutex_;
  std::map<std::u16string, std::u16string> properties_;  // guarded by mutex_
};

class ProxyCreator : public vq::Object, public IDbCsiProxyCreator {
 public:
  VQ_DECLARE_INTERFACE_MAP()
  HRESULT CreateContext(IVQUnknown** context) override;
  // The reserved methods answer a failure code, so a caller that reaches one does not take the
  // work for done.
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT SetContextProperty(IVQUnknown* context, const char16_t* name, const char16_t* value) override;
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT CreateComponent(const char16_t* progId, int32_t zero, const IID* iid, void** out,
                          IVQUnknown* context) override;
  static const char16_t* progID() { return kProxyCreatorProgId; }
  static const char16_t* description() { return u"Velqor database security proxy creator"; }
};

// Each of the two interfaces brings a vtable pointer of its own, so their pointers into one
// Manager differ in address. Convert with static_cast or QueryInterface; a reinterpret_cast
// between them would call through the wrong table.
class Manager : public vq::Object, public IDbCsiManager, public IDbCsiManagerSecond {
 public:
  Manager();
  VQ_DECLARE_INTERFACE_MAP()
  HRESULT Login(const char16_t* database, const char16_t* user, const char16_t* password, int32_t a, int32_t b,
                int32_t c, uint64_t* handle) override;
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Logout(uint64_t handle) override;
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT CheckAccess(uint64_t handle, int32_t kind, int32_t objectId, int32_t itemId, uint32_t mode) override;
  HRESULT Reserved3() override { return E_NOTIMPL; }
  static const char16_t* progID() { return kManagerProgId; }
  static const char16_t* description() { return u"Velqor database security manager"; }

  // Stays true unless the script has a no-second-interface line, as the flag starts out false.
  bool hasSecondInterface() const { return !script_.noSecondInterface; }

 private:
  // What is remembered of a login: there is no field for the password, so it cannot be read back
  // from here.
  struct LoggedIn {
    std::string database;
    std::string user;
  };
  // Const, so it is set once in the constructor and can be read without mutex_ afterwards.
  const SecurityScript script_;
  std::mutex mutex_;
  std::map<uint64_t, LoggedIn> logins_;  // guarded by mutex_
  // Counts from 1, which keeps a zeroed handle variable from naming the first login.
  uint64_t nextHandle_ = 1;           // guarded by mutex_
};

}  // namespace velqor::dbsecurity
