#include "classlib/class.h"

#include "classlib/exceptions.h"

namespace vq {

Class::Class(const char16_t* name, const std::type_info& type, Creator creator)
    : m_name(name), m_type(&type), m_creator(creator) {}

Class::~Class() = default;

const char16_t* Class::getName() const { return m_name; }

bool Class::isInstance(const Object* object) const { return object && typeid(*object) == *m_type; }

Object* Class::newInstance() const {
  if (!m_creator) throw IllegalAccessException();
  return m_creator();
}

}  // namespace vq
