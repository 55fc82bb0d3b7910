/*
 * Answers equality, order and hash questions about container elements. Compare and Hash ask the
 * first element for IVQComparable and fall back to its address when it is null or has none.
 * compareWith and hashWith wrap these calls and turn a failing HRESULT into an exception, while
 * getDefaultComparator hands out one shared instance. The separate compare and hash methods take
 * Object references and go straight to the object's own compareTo and hashCode.
 */
#include "classlib/collections/comparator.h"

#include <typeinfo>

#include "classlib/comparable.h"
#include "classlib/exceptions.h"
#include "classlib/result_exception.h"

namespace vq::util {

Comparator::~Comparator() = default;

VQ_BEGIN_INTERFACE_MAP(Comparator)
VQ_INTERFACE_ENTRY(IVQComparator, IID_IVQComparator)
VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

namespace {

// Compares instead of subtracting, because the distance between two 64-bit addresses may not fit
// the int32_t result.
int32_t orderAddresses(const void* a, const void* b) {
  auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x > y ? 1 : (x < y ? -1 : 0);
}

// The element's IVQComparable (one reference), or null.
IVQComparable* comparableOf(const IVQUnknown* element) {
  if (!element) return nullptr;
  void* found = nullptr;
  if (const_cast<IVQUnknown*>(element)->QueryInterface(IID_IVQComparable, &found) < 0) return nullptr;
  return static_cast<IVQComparable*>(found);
}

}  // namespace

// Only a is asked for IVQComparable, so a null a is ordered by address even if b could compare
// itself. Two nulls give 0.
HRESULT Comparator::Compare(const IVQUnknown* a, const IVQUnknown* b, int32_t* result) {
  if (!result) return E_POINTER;
  *result = 0;
  if (IVQComparable* comparable = comparableOf(a)) {
    HRESULT hr = comparable->CompareTo(const_cast<IVQUnknown*>(b), result);
    // comparableOf passed on the reference QueryInterface took, so it is released whether or not
    // CompareTo succeeded.
    comparable->Release();
    return hr;
  }
  *result = orderAddresses(a, b);
  return S_OK;
}

HRESULT Comparator::Hash(const IVQUnknown* a, uint32_t* result) {
  if (!result) return E_POINTER;
  *result = 0;
  if (IVQComparable* comparable = comparableOf(a)) {
    HRESULT hr = comparable->HashCode(result);
    comparable->Release();
    return hr;
  }
  *result = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a));
  // Keeps the low 32 bits: 0x100000010 and 0x10 both hash to 0x10, and Compare then tells them
  // apart.
  return S_OK;
}

Object* Comparator::clone() const {
  if (typeid(*this) != typeid(Comparator)) throw CloneNotSupportedException();
  return new Comparator();
}

int32_t Comparator::compareTo(const Object* other) const {
  if (equals(other)) return 0;
  throw CastFailedException();
}

bool Comparator::equals(const Object* other) const { return other && typeid(*other) == typeid(*this); }

int32_t Comparator::compare(const Reference<Object>& a, const Reference<Object>& b) const {
  return a->compareTo(b.get());
}

uint32_t Comparator::hash(const Reference<Object>& a) const { return a->hashCode(); }

}  // namespace vq::util

vq::Reference<IVQComparator> vq::collections::pcom::Collections::getDefaultComparator() {
  // Made once even when first calls race. The module's exit drops this reference;
  // containers that still hold the comparator keep it alive by their own.
  static const vq::Reference<IVQComparator> shared(static_cast<IVQComparator*>(new vq::util::Comparator()));
  return vq::Reference<IVQComparator>(shared);
}

int32_t vq::collections::pcom::compareWith(IVQComparator* comparator, const IVQUnknown* a, const IVQUnknown* b) {
  int32_t result = 0;
  check(comparator->Compare(a, b, &result));
  return result;
}

uint32_t vq::collections::pcom::hashWith(IVQComparator* comparator, const IVQUnknown* a) {
  uint32_t result = 0;
  check(comparator->Hash(a, &result));
  return result;
}
