// vq::Object: the root class of the library's objects, a vq::ComObject that also
// answers IVQComparable.
//
// Has no state of its own. The virtual operations give identity semantics (address
// order, address hash); subclasses override them. Methods throw vq::Exception
// subclasses; the IVQComparable operations never throw (component barrier). Thread
// safety is the subclass's; a plain Object is immutable. Nothing here blocks.
//
// A subclass that adds interfaces declares its own map (classlib/pcom/interface_data.h)
// ending in a chaining row to the map of vq::Object.
#pragma once

#include <cstdint>

#include "classlib/com_object.h"
#include "classlib/comparable.h"
#include "classlib/pcom/interface_data.h"
#include "classlib/vqcl_api.h"

namespace vq {

class Class;
class String;

class VQCL_API Object : public ComObject, public IVQComparable {
 public:
  Object() = default;
  // A fresh object (count 0, no owner); nothing of the source is copied.
  Object(const Object&) : Object() {}
  Object& operator=(const Object&) { return *this; }
  ~Object() override;

  // Map: IVQComparable at its sub-object; IVQUnknown is the object itself.
  VQ_DECLARE_INTERFACE_MAP()

  // A new object (count 0) equal to this one. vq::Object copies only a plain
  // vq::Object; for any other dynamic type it throws vq::CloneNotSupportedException
  // unless the subclass overrides it.
  virtual Object* clone() const;
  // +1, -1 or 0 as this object's address is above, below or equal to `other`'s.
  virtual int32_t compareTo(const Object* other) const;
  // True only for the same object.
  virtual bool equals(const Object* other) const;
  // The registered run-time class of the dynamic type (owned by the class registry,
  // no reference added); vq::ClassNotFoundException when it is not registered.
  virtual Class* getClass() const;
  // The address cut to 32 bits.
  virtual uint32_t hashCode() const;
  // "<registered class name>@<hashCode in lower-case hex>", or "Object@<hex>" when
  // the class cannot be found.
  virtual String toString() const;

  // IVQComparable: the component face of compareTo and hashCode. A null result
  // pointer answers E_POINTER.
  HRESULT CompareTo(IVQUnknown* other, int32_t* result) override;
  HRESULT HashCode(uint32_t* result) override;
};

}  // namespace vq
