// HashSet: a set stored as the keys of its own HashMap (capacity 101, load factor
// 0.75, default comparators). Every entry's value is one process-wide marker object,
// made once on first use. Owns its map; not thread-safe; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/collections/abstract_collection.h"
#include "classlib/collections/hash_map.h"
#include "classlib/reference.h"
#include "classlib/vqcl_api.h"

namespace vq::collections::pcom {

class VQCL_API HashSet : public AbstractSet {
 public:
  HashSet();
  ~HashSet() override;

  bool add(const IVQUnknown* element) override;
  bool remove(const IVQUnknown* element) override;
  bool contains(const IVQUnknown* element) const override;
  void clear() override;
  int32_t getSize() const override { return m_map->getSize(); }
  Reference<Iterator> createIterator() override;
  Reference<ConstIterator> createConstIterator() const override;

  // Against another HashSet only (else vq::CastFailedException, also from equals).
  int32_t compareTo(const Object* other) const override;
  bool equals(const Object* other) const override;
  uint32_t hashCode() const override { return m_map->hashCode(); }

 private:
  Reference<HashMap> m_map;
};

}  // namespace vq::collections::pcom
