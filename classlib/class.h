// vq::Class: the run-time class of a registered type: its registered name, its
// run-time type identity and the creator that makes a new instance by name.
//
// Made only by vq::ClassRegistry::registerClass and kept alive by the registry until
// library shut-down; lookups hand it out without a reference. The name text is not
// copied and must live as long as the module that registered it. Immutable, so any
// thread may use it; nothing here blocks.
#pragma once

#include <typeinfo>

#include "classlib/object.h"
#include "classlib/vqcl_api.h"

namespace vq {

class VQCL_API Class : public Object {
 public:
  // A new instance with count 0 (or null when the allocator answered null).
  using Creator = Object* (*)();

  Class(const char16_t* name, const std::type_info& type, Creator creator);
  ~Class() override;

  virtual const char16_t* getName() const;
  // True only when the dynamic type of `object` is exactly this class's type: an
  // instance of a subclass is not an instance. False for null.
  virtual bool isInstance(const Object* object) const;
  // The creator's result; vq::IllegalAccessException for a class without creator.
  virtual Object* newInstance() const;

  const std::type_info& getType() const { return *m_type; }
  Creator getCreator() const { return m_creator; }

 private:
  const char16_t* m_name;
  const std::type_info* m_type;
  Creator m_creator;
};

}  // namespace vq
