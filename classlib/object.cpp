#include "classlib/object.h"

#include <cxxabi.h>

#include <typeinfo>

#include "classlib/class.h"
#include "classlib/class_registry.h"
#include "classlib/com_barrier.h"
#include "classlib/exceptions.h"
#include "classlib/string.h"

namespace vq {

namespace {

int32_t compareAddresses(const void* a, const void* b) {
  auto x = reinterpret_cast<uintptr_t>(a);
  auto y = reinterpret_cast<uintptr_t>(b);
  return x > y ? 1 : (x < y ? -1 : 0);
}

}  // namespace

Object::~Object() = default;

VQ_BEGIN_INTERFACE_MAP(Object)
  VQ_INTERFACE_ENTRY(IVQComparable, IID_IVQComparable)
VQ_END_INTERFACE_MAP()

Object* Object::clone() const {
  // Only a plain object is known to copy correctly; a subclass says so by overriding.
  if (typeid(*this) != typeid(Object)) throw CloneNotSupportedException();
  return new Object();
}

int32_t Object::compareTo(const Object* other) const { return compareAddresses(this, other); }

bool Object::equals(const Object* other) const { return this == other; }

Class* Object::getClass() const { return ClassRegistry::forType(typeid(*this)); }

uint32_t Object::hashCode() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)); }

String Object::toString() const {
  const char16_t* name = u"Object";
  try {
    if (const char16_t* registered = getClass()->getName()) name = registered;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    // Not registered, or the library is not started: the plain prefix.
  }
  char16_t text[512];
  size_t length = 0;
  // The room keeps the '@' and eight digits; a longer registered name is cut.
  constexpr size_t kNameRoom = sizeof(text) / sizeof(text[0]) - 10;
  while (name[length] && length < kNameRoom) {
    text[length] = name[length];
    ++length;
  }
  text[length++] = u'@';
  uint32_t hash = hashCode();
  char16_t digits[8];
  int count = 0;
  do {
    digits[count++] = u"0123456789abcdef"[hash & 0xF];
    hash >>= 4;
  } while (hash);
  while (count) text[length++] = digits[--count];
  text[length] = 0;
  return String(text);
}

HRESULT Object::CompareTo(IVQUnknown* other, int32_t* result) {
  if (!result) return E_POINTER;
  *result = 0;
  return comBarrier([&] {
    // Works across modules: the run-time cast compares type names.
    if (const Object* object = other ? dynamic_cast<const Object*>(other) : nullptr) {
      *result = compareTo(object);
    } else {
      *result = compareAddresses(static_cast<const Object*>(this), other);
    }
  });
}

HRESULT Object::HashCode(uint32_t* result) {
  if (!result) return E_POINTER;
  *result = 0;
  return comBarrier([&] { *result = hashCode(); });
}

}  // namespace vq
