// TObject, the root of the class library, and its lifecycle: New, Free, FreeAndNil,
// Scoped.
//
// An object is made in two steps, as the framework makes it. `New<T>(args...)` first
// runs `new T`, whose C++ constructors hold no logic (every member has a default
// member initialiser, so a fresh object is all zero, nil or empty); then
// `p->Create(args...)`, an ordinary method that runs the class's own steps and calls
// `inherited::Create(...)` where the class wants it; then `AfterConstruction`. The
// object is complete before Create runs, so virtual calls from Create and from
// Destroy reach the most derived override. A Create that raises runs Destroy on the
// half-made object (its fields are still nil where Create did not get to them), frees
// it and lets the exception go on.
//
// `Free(p)` (nil allowed) runs `BeforeDestruction`, the virtual `Destroy` (a class's
// steps, then `inherited::Destroy()`) and deletes the object; C++ destructors only
// release members. `Scoped<T>` frees on leaving a scope (the framework's
// try/finally Free).
//
// ClassName is the unqualified C++ class name. Not synchronised: an object belongs to
// one thread at a time unless its class says otherwise.
#pragma once

#include <memory>
#include <utility>

#include "platform/vcl/rtl/types.h"

namespace vcl {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject();

  void Create() {}
  virtual void Destroy() {}
  virtual void AfterConstruction() {}
  virtual void BeforeDestruction() {}

  String ClassName() const;
};

template <class T, class... Args>
T* New(Args&&... args) {
  T* p = new T;
  try {
    p->Create(std::forward<Args>(args)...);
    p->AfterConstruction();
  } catch (...) {
    p->Destroy();
    delete p;
    throw;
  }
  return p;
}

void Free(TObject* object);

template <class T>
void FreeAndNil(T*& object) {
  T* doomed = object;
  object = nullptr;
  Free(doomed);
}

struct FreeObject {
  void operator()(TObject* object) const { Free(object); }
};

template <class T>
using Scoped = std::unique_ptr<T, FreeObject>;

template <class T, class... Args>
Scoped<T> NewScoped(Args&&... args) {
  return Scoped<T>(New<T>(std::forward<Args>(args)...));
}

}  // namespace vcl
