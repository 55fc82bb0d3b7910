// The class-table rows of the big numbers, for the library's class table to take in.
#include <typeinfo>

#include "classlib/class_registry.h"
#include "classlib/math/big_decimal.h"
#include "classlib/math/big_integer.h"

namespace vq {

namespace {

// A new zero in the core allocator, count 0.
template <class T>
Object* createZero() {
  return new T();
}

}  // namespace

extern const ClassTableEntry kMathClassRows[] = {
    {u"CVQBigDecimal", &typeid(math::BigDecimal), &createZero<math::BigDecimal>},
    {u"CVQBigInteger", &typeid(math::BigInteger), &createZero<math::BigInteger>},
    {nullptr, nullptr, nullptr},
};

}  // namespace vq
