#include "classlib/collections/hash_set.h"

#include "classlib/exceptions.h"

namespace vq::collections::pcom {

namespace {

// The value of every entry of every set: made once even under racing first calls. The
// module's exit drops this reference; sets still alive keep the marker by their own.
const IVQUnknown* marker() {
  static const Reference<Object> shared(new Object());
  return asElement(shared.get());
}

}  // namespace

HashSet::HashSet() : m_map(new HashMap(101, 0.75f)) {}

HashSet::~HashSet() = default;

bool HashSet::add(const IVQUnknown* element) { return !m_map->put(element, marker()); }
bool HashSet::remove(const IVQUnknown* element) { return static_cast<bool>(m_map->remove(element)); }
bool HashSet::contains(const IVQUnknown* element) const { return m_map->containsKey(element); }
void HashSet::clear() { m_map->clear(); }

Reference<Iterator> HashSet::createIterator() {
  return Reference<Iterator>(new HashMapIterator(m_map.get(), HashMapIterator::kKeys));
}

Reference<ConstIterator> HashSet::createConstIterator() const {
  return Reference<ConstIterator>(new HashMapIterator(m_map.get(), HashMapIterator::kKeys));
}

int32_t HashSet::compareTo(const Object* other) const {
  if (other == this) return 0;
  const auto* set = dynamic_cast<const HashSet*>(other);
  if (!set) throw CastFailedException();
  return m_map->orderAgainst(*set->m_map);
}

bool HashSet::equals(const Object* other) const { return compareTo(other) == 0; }

}  // namespace vq::collections::pcom
